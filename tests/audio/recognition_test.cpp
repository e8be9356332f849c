#include "audio/recognition_pocketsphinx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>

#include "audio/audio_fixtures.h"
#include "audio/recognition_of_file.h"
#include "audio/speech_corpus.h"
#include "audio/word_accuracy.h"
#include "gateway/speech_synthesis.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using namespace std::chrono_literals;

// Waits for the one answer of the transcription `start` begins with a
// handler. The long wait only guards against a hang; nothing here measures time.
RecognitionAnswer awaitAnswer(
    const std::function<std::shared_ptr<RecognitionTask>(SpeechRecognizer::AnswerHandler)>& start) {
  auto answer = std::make_shared<std::promise<RecognitionAnswer>>();
  auto future = answer->get_future();
  auto task = start([answer](RecognitionAnswer a) { answer->set_value(std::move(a)); });
  if (future.wait_for(120s) != std::future_status::ready) return {std::nullopt, platform::Error::own("no answer")};
  return future.get();
}

RecognitionAnswer transcribe(SpeechRecognizer& recognizer, const std::filesystem::path& file) {
  return awaitAnswer([&](auto handler) { return recognizer.recognitionTask(file, false, std::move(handler)); });
}

RecognitionAnswer finishListening(RecordingListener& listener) {
  return awaitAnswer([&](auto handler) { return listener.finish(std::move(handler)); });
}

std::string textOf(const RecognitionAnswer& answer) {
  return answer.result ? answer.result->bestTranscription : "(error: " + answer.error.value_or(platform::Error{}).description + ")";
}

class PocketSphinxTest : public ::testing::Test {
 protected:
  // One recogniser for the whole suite: the model takes a while to load.
  static void SetUpTestSuite() { recognition_ = new PocketSphinxRecognition(); }
  static void TearDownTestSuite() {
    delete recognition_;
    recognition_ = nullptr;
  }
  static PocketSphinxRecognition* recognition_;
  velmora::testing::TempDir dir_;
};
PocketSphinxRecognition* PocketSphinxTest::recognition_ = nullptr;

TEST_F(PocketSphinxTest, RecognisesReadEnglishFromTheRecordingFile) {
  auto recognizer = recognition_->recognizerFor("en-US");
  ASSERT_NE(recognizer, nullptr);
  ASSERT_TRUE(recognizer->isAvailable());
  velmora::testing::WordScore score;
  for (const auto& sentence : velmora::testing::librivoxSentences()) {
    const auto recording = dir_.path() / "recording.m4a";
    ASSERT_TRUE(recordAudioFile(sentence.wav, recording).ok());
    auto answer = transcribe(*recognizer, recording);
    ASSERT_TRUE(answer.result.has_value()) << textOf(answer);
    EXPECT_TRUE(answer.result->isFinal);
    score.add(sentence.transcript, answer.result->bestTranscription);
  }
  ASSERT_EQ(score.words, 71u);
  EXPECT_GE(score.accuracy(), 0.65) << score.errors << " errors in " << score.words << " words";
}

// Scored over the whole corpus: one sentence alone swings with every decoder
// setting. Two lossy codecs in a row (Opus, then AAC) can cost words (the
// corpus scores 0.62 to 0.75 here, with encoder settings), so the bar sits
// below the direct path's and still fails on garbled or missing audio.
TEST_F(PocketSphinxTest, BrowserWebmOpusFileGoesThroughTheWholePath) {
  velmora::testing::WordScore score;
  for (const auto& sentence : velmora::testing::librivoxSentences()) {
    const auto webm = dir_.path() / "browser.webm";
    ASSERT_TRUE(velmora::testing::makeWebmOpus(sentence.wav, webm));
    auto text = transcribeAudioFile(webm, dir_.path() / "recording.m4a", "en-US", *recognition_);
    ASSERT_TRUE(text.ok()) << text.error().description;
    score.add(sentence.transcript, text.value());
  }
  ASSERT_EQ(score.words, 71u);
  EXPECT_GE(score.accuracy(), 0.5) << score.errors << " errors in " << score.words << " words";
}

// Heard while it is made, a recording is recognised as its file is when read
// afterwards. Two recognisers of their own, fed in the same order: the decoder
// carries its estimate of the speaker's average spectrum from one utterance to
// the next, so a shared one would hear each sentence after a different past.
TEST(PocketSphinxListeningTest, ARecordingHeardWhileMadeGetsTheTextItsFileGets) {
  PocketSphinxRecognition listening;
  PocketSphinxRecognition reading;
  auto listener = listening.recognizerFor("en-US");
  auto reader = reading.recognizerFor("en-US");
  velmora::testing::TempDir dir;
  velmora::testing::WordScore score;
  for (const auto& sentence : velmora::testing::librivoxSentences()) {
    const auto recording = dir.path() / "recording.m4a";
    auto heard = listener->listenTo(recording);
    ASSERT_NE(heard, nullptr);
    ASSERT_TRUE(recordAudioFile(sentence.wav, recording, heard).ok());
    auto answer = finishListening(*heard);
    ASSERT_TRUE(answer.result.has_value()) << textOf(answer);
    EXPECT_EQ(answer.result->bestTranscription, textOf(transcribe(*reader, recording))) << sentence.wav;
    score.add(sentence.transcript, answer.result->bestTranscription);
  }
  ASSERT_EQ(score.words, 71u);
  EXPECT_GE(score.accuracy(), 0.65) << score.errors << " errors in " << score.words << " words";
}

// The decoder serves one utterance at a time: a file transcription started
// while a recording is being heard takes it, and that recording's finish then
// reads its file, so both answers are right. A listener dropped unfinished
// leaves the decoder to the next one.
TEST_F(PocketSphinxTest, HearingInterruptedByAnotherTranscriptionFallsBackToTheFile) {
  auto recognizer = recognition_->recognizerFor("en-US");
  const auto sentences = velmora::testing::librivoxSentences();
  const auto otherFile = dir_.path() / "other.m4a";
  ASSERT_TRUE(recordAudioFile(sentences.at(3).wav, otherFile).ok());
  const auto recording = dir_.path() / "recording.m4a";

  auto dropped = recognizer->listenTo(recording);
  ASSERT_TRUE(recordAudioFile(sentences.at(2).wav, recording, dropped).ok());
  dropped.reset();

  auto listener = recognizer->listenTo(recording);
  ASSERT_TRUE(recordAudioFile(sentences.at(0).wav, recording, listener).ok());
  const RecognitionAnswer other = transcribe(*recognizer, otherFile);
  const RecognitionAnswer heard = finishListening(*listener);
  ASSERT_TRUE(other.result.has_value()) << textOf(other);
  ASSERT_TRUE(heard.result.has_value()) << textOf(heard);
  // Each answer is its own sentence (another sentence's text scores near 0).
  for (const auto& [sentence, text] : {std::pair{3, textOf(other)}, std::pair{0, textOf(heard)}}) {
    velmora::testing::WordScore score;
    score.add(sentences.at(sentence).transcript, text);
    EXPECT_GE(score.accuracy(), 0.5) << text;
  }
}

// The offline voice's American English, in both genders, is speech the
// recogniser understands: everyday sentences come back nearly word for word
// (0.86 and 0.98 here; espeak-ng's English voices, the voice before, 0.3 to 0.4).
TEST_F(PocketSphinxTest, TheOfflineEnglishVoiceIsUnderstoodInBothGenders) {
  const std::string sentences[] = {
      "How did the meeting with your manager go this morning?",
      "Tell me more about the book you started reading last week.",
      "We could try cooking that pasta recipe together on Saturday evening.",
      "Please remember to drink some water and take a break from the screen.",
      "Good night, sleep well, and I will talk to you again tomorrow.",
  };
  for (const auto gender : {gateway::SynthesisGender::female, gateway::SynthesisGender::male}) {
    velmora::testing::WordScore score;
    for (const std::string& sentence : sentences) {
      auto mp3 = gateway::synthesizeMp3(sentence, {"en-us", gender});
      ASSERT_TRUE(mp3.ok()) << mp3.error().description;
      const auto file = dir_.path() / "spoken.mp3";
      std::ofstream(file, std::ios::binary | std::ios::trunc) << mp3.value();
      auto text = transcribeAudioFile(file, dir_.path() / "recording.m4a", "en-US", *recognition_);
      ASSERT_TRUE(text.ok()) << text.error().description;
      std::string words;  // the sentence as the recogniser spells it: no punctuation, lower case
      for (const unsigned char c : sentence) {
        if (std::isalpha(c) || c == ' ') words += static_cast<char>(std::tolower(c));
      }
      score.add(words, text.value());
    }
    EXPECT_GE(score.accuracy(), 0.75) << (gender == gateway::SynthesisGender::female ? "female: " : "male: ")
                                      << score.errors << " errors in " << score.words << " words";
  }
}

TEST_F(PocketSphinxTest, FileInAnotherLocaleIsReportedUnavailable) {
  auto text = transcribeAudioFile(velmora::testing::librivoxSentences().at(0).wav, dir_.path() / "recording.m4a",
                                  "fr-FR", *recognition_);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().description, "Speech recognition not available for locale: fr-FR");
}

TEST_F(PocketSphinxTest, OnlyUsEnglishHasARecognizer) {
  for (const char* locale : {"th-TH", "fil-PH", "ar-SA", "zh-Hans-CN", "en-GB", "", "en-us"}) {
    EXPECT_EQ(recognition_->recognizerFor(locale), nullptr) << locale;
  }
}

TEST_F(PocketSphinxTest, UnreadableFileAnswersWithAnError) {
  const auto notAudio = dir_.path() / "recording.m4a";
  std::ofstream(notAudio) << "not audio";
  for (const auto& file : {notAudio, dir_.path() / "missing.m4a"}) {
    auto answer = transcribe(*recognition_->recognizerFor("en-US"), file);
    EXPECT_FALSE(answer.result.has_value()) << file;
    EXPECT_TRUE(answer.error.has_value()) << file;
  }
}

TEST_F(PocketSphinxTest, CancelledTaskNeverAnswers) {
  auto recognizer = recognition_->recognizerFor("en-US");
  const auto recording = dir_.path() / "recording.m4a";
  ASSERT_TRUE(recordAudioFile(velmora::testing::librivoxSentences().at(0).wav, recording).ok());
  std::atomic<int> cancelledAnswers{0};
  auto cancelled = recognizer->recognitionTask(recording, false, [&](RecognitionAnswer) { ++cancelledAnswers; });
  cancelled->cancel();
  // Tasks run in order, so once the next one has answered the first is done.
  auto next = transcribe(*recognizer, recording);
  EXPECT_TRUE(next.result.has_value());
  EXPECT_EQ(cancelledAnswers.load(), 0);
}

TEST(PocketSphinxModelTest, MissingModelMakesTheRecognizerUnavailable) {
  velmora::testing::TempDir empty;
  PocketSphinxRecognition recognition(PocketSphinxOptions{.modelDir = empty.path()});
  auto recognizer = recognition.recognizerFor("en-US");
  ASSERT_NE(recognizer, nullptr);
  EXPECT_FALSE(recognizer->isAvailable());
  auto answer = transcribe(*recognizer, velmora::testing::librivoxSentences().at(0).wav);
  EXPECT_TRUE(answer.error.has_value());
}

}  // namespace
}  // namespace velmora::audio
