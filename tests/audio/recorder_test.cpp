/*
 * Drives an AudioRecorder from the start of a recording to the delivered text, with a clock the
 * test moves by hand, audio the test pushes in and a recogniser whose answers it scripts. Sound
 * enters through deliver() and time through queue_.advance(), so timer ticks, the automatic stop
 * and the delayed transcription fall at exact moments. After a stop, the clock has to pass the
 * transcription delay before recognition_.tasks gains an entry, and an answer reaches transcripts_
 * once the queue runs again. The last two tests use PocketSphinxRecognition instead of the script,
 * and the first of them waits in real time for its text.
 */
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include "audio/audio_fixtures.h"
#include "audio/recognition_locale.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/scripted_recognition.h"
#include "audio/speech_corpus.h"
#include "audio/word_accuracy.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using namespace std::chrono_literals;
using settings::Language;

class AudioRecorderTest : public ::testing::Test {
 protected:
  // The language has to be set here: with none, a stopped recording is never handed to a
  // recogniser, and the tests that expect a task would find an empty list.
  AudioRecorderTest() {
    microphone_.connect(AudioInputFormat::pcm(AudioInputFormat::Encoding::pcmS16le, 16'000, 1));
    recorder_->transcriptionCallback = [this](const std::string& text) { transcripts_.push_back(text); };
    recorder_->currentLanguage = Language::English;
  }

  // Records `ticks` timer ticks of a tone, as the page would stream it.
  void record(int ticks) {
    recorder_->startRecording();
    for (int i = 0; i < ticks; ++i) {
      // Each tick's audio is delivered before the clock moves, so the tick finds its sound already
      // there. One tick is 0.2 s, or 3,200 samples at 16 kHz. The recording is still running on
      // return, and the caller has to stop or cancel it.
      microphone_.deliver(velmora::testing::tonePcm<std::int16_t>(16'000, 1, 0.2));
      queue_.advance(AudioRecorder::kTimerInterval);
    }
  }

  velmora::testing::TempDir dir_;
  platform::Paths paths_ = platform::Paths::under(dir_.path()).value();
  platform::ManualQueue queue_;
  platform::CapturingLog log_;
  LiveAudioSource microphone_;
  ScriptedRecognition recognition_;
  // Built from the five members before it, so it must stay declared below them: members are
  // initialised in declaration order and destroyed in reverse.
  std::shared_ptr<AudioRecorder> recorder_ =
      AudioRecorder::create({queue_, log_, paths_, microphone_, recognition_});
  std::vector<std::string> transcripts_;
};

TEST_F(AudioRecorderTest, ShortRecordingsAreRejectedAndLongerOnesTranscribedAfterADelay) {
  struct Case {
    int ticks;
    bool transcribed;
  };
  // Three and four ticks straddle the minimum length: 0.6 s is rejected and 0.8 s is accepted.
  for (const Case& c : {Case{2, false}, Case{3, false}, Case{4, true}, Case{25, true}}) {
    SCOPED_TRACE(c.ticks);
    // The cases share one recorder, log and recogniser. Without clearing, a "Recording too short"
    // line or a task left by an earlier case would be counted for this one.
    log_.clear();
    recognition_.tasks.clear();
    record(c.ticks);
    EXPECT_TRUE(recorder_->isRecording().get());
    EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), c.ticks * 0.2);

    recorder_->stopRecording();
    EXPECT_FALSE(recorder_->isRecording().get());
    EXPECT_TRUE(log_.contains("Stopping recording..."));
    EXPECT_EQ(recorder_->invalidRecording().get(), !c.transcribed);
    EXPECT_EQ(log_.contains("Recording too short"), !c.transcribed);
    // A rejected attempt keeps its progress; an accepted one starts again from zero.
    EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), c.transcribed ? 0.0 : c.ticks * 0.2);

    // Pins the delay from both sides: nothing has started 99 ms after the stop, and the task
    // exists at 100 ms. A rejected recording has none at either moment.
    queue_.advance(99ms);
    EXPECT_TRUE(recognition_.tasks.empty());
    queue_.advance(1ms);
    ASSERT_EQ(recognition_.tasks.size(), c.transcribed ? 1u : 0u);
    if (c.transcribed) {
      EXPECT_EQ(recognition_.tasks[0]->file, paths_.documents() / "recording.m4a");
      EXPECT_TRUE(log_.contains("Starting transcription for locale: en-US"));
      EXPECT_TRUE(std::filesystem::exists(paths_.documents() / "recording.m4a"));
    }
  }
}

TEST_F(AudioRecorderTest, StopsByItselfAfterSixtySecondsAndTranscribes) {
  // 300 ticks of 0.2 s make exactly 60 s, and the recorder is still running then; the stop comes
  // with tick 301. EXPECT_DOUBLE_EQ allows a difference of 4 ULPs, so a larger rounding drift in
  // the progress would fail here.
  record(300);
  EXPECT_TRUE(recorder_->isRecording().get());
  EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), 60.0);

  queue_.advance(AudioRecorder::kTimerInterval);
  EXPECT_FALSE(recorder_->isRecording().get());
  EXPECT_FALSE(recorder_->invalidRecording().get());
  queue_.advance(AudioRecorder::kTranscriptionDelay);
  ASSERT_EQ(recognition_.tasks.size(), 1u);
  // The timer is gone: more time adds nothing.
  queue_.advance(10s);
  // The automatic stop counts as an accepted one, so the progress is back at zero, and a timer
  // still running would have raised it during the ten seconds.
  EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), 0.0);
  EXPECT_EQ(recognition_.tasks.size(), 1u);
}

TEST_F(AudioRecorderTest, StoppingTwiceOnlyMarksTheSecondStopTooShort) {
  record(5);
  recorder_->stopRecording();
  EXPECT_FALSE(recorder_->invalidRecording().get());
  // The second stop has no running recording to end, so it is reported like one that was too
  // short, although the first was accepted at 1.0 s.
  recorder_->stopRecording();
  EXPECT_TRUE(recorder_->invalidRecording().get());
  EXPECT_TRUE(log_.contains("Recording too short"));
  queue_.advance(1s);
  // The transcription scheduled by the first stop survives the second: it is neither dropped nor
  // started twice.
  EXPECT_EQ(recognition_.tasks.size(), 1u);
}

TEST_F(AudioRecorderTest, ACancelledRecordingIsNeitherKeptNorTranscribed) {
  record(10);
  recorder_->cancelRecording();
  EXPECT_FALSE(recorder_->isRecording().get());
  EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), 0.0);
  EXPECT_FALSE(std::filesystem::exists(paths_.documents() / "recording.m4a"));
  // Ten seconds would be 50 ticks, so a timer that survived the cancel would show up as progress.
  queue_.advance(10s);
  EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), 0.0);
  // A stop after the cancel finds nothing to transcribe.
  recorder_->stopRecording();
  queue_.advance(1s);
  EXPECT_TRUE(recognition_.tasks.empty());
  EXPECT_TRUE(transcripts_.empty());
}

TEST_F(AudioRecorderTest, WithoutALanguageNothingIsTranscribed) {
  recorder_->currentLanguage.reset();
  record(5);
  recorder_->stopRecording();
  queue_.advance(1s);
  // The recorder gives up before it even asks for a recogniser. The log is searched by prefix
  // because the rest of that line depends on the locale.
  EXPECT_TRUE(recognition_.askedLocales.empty());
  EXPECT_FALSE(log_.containsPrefix("Starting transcription"));
  EXPECT_TRUE(transcripts_.empty());
}

TEST_F(AudioRecorderTest, AsksForTheLocaleOfTheConversationLanguage) {
  const std::vector<std::pair<Language, std::string>> cases = {{Language::English, "en-US"},
                                                               {Language::Thai, "th-TH"},
                                                               {Language::ClassicArabic, "ar-SA"},
                                                               {Language::Filipino, "fil-PH"},
                                                               {Language::TraditionChinese, "zh-Hant-TW"}};
  for (const auto& [language, locale] : cases) {
    recorder_->currentLanguage = language;
    record(5);
    recorder_->stopRecording();
    queue_.advance(1s);
    // askedLocales grows over the whole loop, so the last entry is the one this case added.
    EXPECT_EQ(recognition_.askedLocales.back(), locale);
    EXPECT_TRUE(log_.contains("Starting transcription for locale: " + locale));
  }
}

// A recording heard while it was made is transcribed from its listener when
// the language at the stop is the one it started in, and from its file
// otherwise; the listener of a rejected or cancelled recording is dropped
// unfinished. No listener outlives its recording's transcription.
TEST_F(AudioRecorderTest, ARecordingHeardWhileMadeIsFinishedFromItsListener) {
  // Off by default in ScriptedRecognition, which is why the other scripted tests get their tasks
  // from the file alone.
  recognition_.listens = true;
  struct Case {
    const char* name;
    int ticks;
    std::optional<Language> stopLanguage;  // none: cancelled
    bool transcribed;
    bool fromListener;
  };
  const Case cases[] = {{"same language", 5, Language::English, true, true},
                        {"language changed", 5, Language::Thai, true, false},
                        {"too short", 2, Language::English, false, false},
                        {"cancelled", 5, std::nullopt, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case expects exactly one listener and at most one task of its own, so the entries of
    // the case before have to go.
    recognition_.tasks.clear();
    recognition_.listeners.clear();
    // Set again for each case, since an earlier one may have left Thai or another stop language
    // behind. The listener is created for the language in force when recording starts.
    recorder_->currentLanguage = Language::English;
    record(c.ticks);
    if (c.stopLanguage) {
      recorder_->currentLanguage = c.stopLanguage;
      recorder_->stopRecording();
    } else {
      recorder_->cancelRecording();
    }
    queue_.advance(1s);

    ASSERT_EQ(recognition_.listeners.size(), 1u);
    // The script keeps listeners as weak pointers, and a finished listener's task does not hold on
    // to it, so an expired pointer shows that the recorder has let go as well.
    EXPECT_TRUE(recognition_.listeners[0].expired());
    ASSERT_EQ(recognition_.tasks.size(), c.transcribed ? 1u : 0u);
    if (!c.transcribed) continue;
    EXPECT_EQ(recognition_.tasks[0]->file, paths_.documents() / "recording.m4a");
    // heardSamples is filled in by Listener::finish() and left empty by recognitionTask(), so it
    // tells which of the two routes produced the task.
    ASSERT_EQ(recognition_.tasks[0]->heardSamples.has_value(), c.fromListener);
    // Five ticks of 0.2 seconds at the 16 kHz the listener hears.
    if (c.fromListener) {
      // A margin of 64 samples is 4 ms at 16 kHz, so anything from 15,936 to 16,064 passes.
      EXPECT_NEAR(static_cast<double>(*recognition_.tasks[0]->heardSamples), 16'000.0, 64.0);
    }
  }
}

TEST_F(AudioRecorderTest, OnlyAFinalNonEmptyTextReachesTheCallbackOnTheMainQueue) {
  struct Case {
    const char* name;
    RecognitionAnswer answer;
    std::vector<std::string> lines;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"error", {std::nullopt, platform::Error::own("decoder failed")}, {"Transcription error: decoder failed"}, false},
      {"empty text", finalText(""), {"Final transcription: ", "Empty transcription"}, false},
      {"partial result", {RecognitionResult{"hello", false}, std::nullopt}, {}, false},
      {"neither", {}, {"No transcription result"}, false},
      {"final text", finalText("hello there"), {"Final transcription: hello there"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    transcripts_.clear();
    record(5);
    recorder_->stopRecording();
    queue_.advance(1s);
    ASSERT_FALSE(recognition_.tasks.empty());

    // Calls the recorder's handler directly on the test's thread. The log lines are expected at
    // once, while the text has to wait for the queue, hence the empty transcripts_ before
    // runPending() and the comparison after it.
    recognition_.tasks.back()->answer(c.answer);
    for (const auto& line : c.lines) EXPECT_TRUE(log_.contains(line)) << line;
    EXPECT_TRUE(transcripts_.empty());
    queue_.runPending();
    EXPECT_EQ(transcripts_, c.delivered ? std::vector<std::string>{"hello there"} : std::vector<std::string>{});
  }
}

TEST_F(AudioRecorderTest, ANewTranscriptionCancelsTheOneBefore) {
  record(5);
  recorder_->stopRecording();
  queue_.advance(1s);
  record(5);
  recorder_->stopRecording();
  queue_.advance(1s);
  ASSERT_EQ(recognition_.tasks.size(), 2u);
  // Cancelling a scripted task sets a flag and nothing more, so the test can still make it answer
  // below and check that the recorder itself turns the late text away.
  EXPECT_TRUE(recognition_.tasks[0]->cancelled);
  EXPECT_FALSE(recognition_.tasks[1]->cancelled);

  // The first answered anyway (it was already on its way): it is ignored.
  recognition_.tasks[0]->answer(finalText("first"));
  recognition_.tasks[1]->answer(finalText("second"));
  // A task counts for one answer. Both reach the recorder before the queue runs, and the callback
  // still gets just "second".
  recognition_.tasks[1]->answer(finalText("second again"));
  queue_.runPending();
  EXPECT_EQ(transcripts_, std::vector<std::string>{"second"});
}

TEST_F(AudioRecorderTest, WithoutAMicrophoneNothingStartsAndStoppingIsHarmless) {
  microphone_.disconnect();
  recorder_->startRecording();
  EXPECT_TRUE(log_.contains("Could not start recording: No microphone connected"));
  EXPECT_FALSE(recorder_->isRecording().get());
  // Two seconds would be ten ticks, so a timer started despite the failed start would move the
  // progress off zero.
  queue_.advance(2s);
  EXPECT_DOUBLE_EQ(recorder_->recordingProgress().get(), 0.0);

  recorder_->stopRecording();
  EXPECT_TRUE(recorder_->invalidRecording().get());
  queue_.advance(1s);
  EXPECT_TRUE(recognition_.tasks.empty());
}

TEST_F(AudioRecorderTest, TimerAndDelayedStepsEndQuietlyOnceTheRecorderIsGone) {
  record(5);
  recorder_->stopRecording();  // a transcription is now due in 0.1 s
  // Drops the recorder while its delayed step is still in the queue. When that step comes due it
  // has to notice that its recorder no longer exists.
  recorder_.reset();
  auto second = AudioRecorder::create({queue_, log_, paths_, microphone_, recognition_});
  second->currentLanguage = Language::English;
  second->startRecording();  // its timer is now running
  microphone_.deliver(velmora::testing::tonePcm<std::int16_t>(16'000, 1, 0.5));
  second.reset();

  // Long enough for both leftovers to come due: the first recorder's transcription after 0.1 s and
  // several timer ticks of the second. An empty queue afterwards means that neither scheduled
  // itself again.
  queue_.advance(2s);
  EXPECT_TRUE(recognition_.tasks.empty());
  EXPECT_EQ(queue_.pendingCount(), 0u);
  // The unfinished recording is discarded and the microphone is free again.
  EXPECT_FALSE(std::filesystem::exists(paths_.documents() / "recording.m4a"));
  EXPECT_TRUE(microphone_.start([](std::span<const std::uint8_t>) {}).ok());
}

// The whole path: streamed speech, the recording file, the device recogniser
// and the callback.
TEST_F(AudioRecorderTest, TranscribesSpokenEnglishIntoTheCallback) {
  PocketSphinxRecognition recognition;
  auto recorder = AudioRecorder::create({queue_, log_, paths_, microphone_, recognition});
  recorder->currentLanguage = Language::English;
  std::vector<std::string> texts;
  recorder->transcriptionCallback = [&](const std::string& text) { texts.push_back(text); };

  const auto sentence = velmora::testing::librivoxSentences().at(1);
  // Replaces the raw PCM format of the fixture, because the bytes delivered below are a complete
  // WAV file with its own header.
  microphone_.connect(AudioInputFormat::container());
  recorder->startRecording();
  microphone_.deliver(velmora::testing::readBytes(sentence.wav));
  // The whole file arrives in one call, so the recording's time has to be moved on separately.
  // Three seconds are 15 ticks, well above the four that the shortest accepted recording needs.
  queue_.advance(3s);
  recorder->stopRecording();
  // This starts the recognition, but its answer comes from real decoding work that the manual
  // clock cannot hurry. The loop below therefore blocks for up to 120 s at a time until a task
  // arrives.
  queue_.advance(AudioRecorder::kTranscriptionDelay);
  while (texts.empty() && queue_.waitForTask(120s)) queue_.runPending();

  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(log_.lines());
  velmora::testing::WordScore score;
  score.add(sentence.transcript, texts[0]);
  // Speech recognition need not be word-perfect, so a score of 0.6 against the known transcript is
  // enough.
  EXPECT_GE(score.accuracy(), 0.6) << texts[0];
}

TEST_F(AudioRecorderTest, LocalesWithoutARecognizerReportUnavailable) {
  PocketSphinxRecognition recognition;
  auto recorder = AudioRecorder::create({queue_, log_, paths_, microphone_, recognition});
  recorder->currentLanguage = Language::German;
  bool called = false;
  recorder->transcriptionCallback = [&](const std::string&) { called = true; };
  recorder->startRecording();
  microphone_.deliver(velmora::testing::tonePcm<std::int16_t>(16'000, 1, 1.0));
  queue_.advance(1s);
  // One second of recording is long enough to be accepted, so the missing text is due to the
  // locale and not to the length.
  recorder->stopRecording();
  queue_.advance(1s);
  EXPECT_TRUE(log_.contains("Speech recognition not available for locale: de-DE"));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velmora::audio
