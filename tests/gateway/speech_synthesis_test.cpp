#include "gateway/speech_synthesis.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/ffprobe.h"
#include "support/temp_dir.h"

namespace velmora::gateway {
namespace {

class SpeechSynthesisTest : public ::testing::Test {
 protected:
  // The MP3 of `text` as ffprobe reads it.
  velmora::testing::AudioProbe synthesize(const std::string& text, SynthesisVoice voice = {}) {
    auto mp3 = synthesizeMp3(text, voice);
    // error() is read only when there is an error; a successful result passes an empty message.
    EXPECT_TRUE(mp3.ok()) << (mp3.ok() ? "" : mp3.error().description);
    // The expectation above does not end the function, so this return keeps value() from being
    // read on a failed result.
    if (!mp3.ok()) return {};
    const auto file = dir_.file("speech" + std::to_string(++count_) + ".mp3");
    std::ofstream(file, std::ios::binary) << mp3.value();
    const auto probe = velmora::testing::probeAudio(file);
    EXPECT_TRUE(probe.has_value()) << text;
    return probe.value_or(velmora::testing::AudioProbe{});
  }

  velmora::testing::TempDir dir_;
  // Numbers the files, so that several calls in one test do not overwrite each other.
  int count_ = 0;
};

TEST_F(SpeechSynthesisTest, ProducesAnMp3ThatLastsAsLongAsTheTextNeeds) {
  const auto short_ = synthesize("Hello there, how was your day?");
  const auto long_ = synthesize(
      "I kept thinking about what you told me yesterday, about the little cafe by the river where the owner "
      "plays old records and forgets to charge for the second cup of coffee.");
  EXPECT_EQ(short_.codec, "mp3");
  EXPECT_EQ(long_.codec, "mp3");
  // About 150-200 words a minute: six words take a couple of seconds, thirty
  // words several times that.
  EXPECT_GT(short_.durationSeconds, 1.0);
  EXPECT_LT(short_.durationSeconds, 5.0);
  // The ratio holds even if the speaking rate changes. At the rates above, six words take 1.8 to
  // 2.4 seconds and the 32 words here 9.6 to 12.8.
  EXPECT_GT(long_.durationSeconds, 2.5 * short_.durationSeconds);
  EXPECT_LT(long_.durationSeconds, 20.0);
}

TEST_F(SpeechSynthesisTest, EveryLanguageAndGenderGivesAudioEvenForEmptyOrMarkupText) {
  // Empty text must still give a playable file, not an error.
  const std::pair<std::string, SynthesisVoice> cases[] = {
      {"Guten Abend, wie geht es dir?", {"de", SynthesisGender::male}},
      {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", {"th", SynthesisGender::female}},
      {"Hello", {"tlh", SynthesisGender::female}},  // unknown to espeak-ng: English
      {"<speak><audio src='x'/></speak> & more", {}},
      {"", {}},
  };
  for (const auto& [text, voice] : cases) {
    const auto probe = synthesize(text, voice);
    EXPECT_EQ(probe.codec, "mp3") << text;
    EXPECT_GT(probe.durationSeconds, 0.05) << text;
  }
}

// What an English text front end must expand or skip (numbers, money,
// times, abbreviations, a word far longer than any, control characters,
// ill-formed UTF-8, emoji) is read, in both English voices, into audio that
// lasts as long as the words need.
TEST_F(SpeechSynthesisTest, EnglishTextOfEveryShapeIsSpokenInBothVoices) {
  const std::string cases[] = {
      "It costs $1,299.99, or 15% less on 3/4/2027 at 10:45pm.",
      "Dr. Smith & Mrs. O'Neil met at St. James's, i.e. the U.S.A. office.",
      "I said \"no\" -- well... maybe (just once)!",
      std::string(400, 'a') + " and then some",
      "tab\there\x01\x7f and a bell\a",
      "ill-formed \xC3\x28 and \xFF\xFE bytes",
      "so happy \xF0\x9F\x98\x8A today \xE2\x9D\xA4",
      "12345678901234567890123456789",
  };
  for (const SynthesisGender gender : {SynthesisGender::female, SynthesisGender::male}) {
    for (const std::string& text : cases) {
      SCOPED_TRACE(text);
      const auto probe = synthesize(text, {"en-us", gender});
      EXPECT_EQ(probe.codec, "mp3");
      EXPECT_GT(probe.durationSeconds, 1.0);
      EXPECT_LT(probe.durationSeconds, 60.0);
    }
  }
}

// espeak-ng reads a second language's dictionary after freeing it when a
// word in another script sends a voice to that language and the word's
// reading there switches once more. Each of these did so under
// AddressSanitizer; each must now be spoken, not silenced.
TEST_F(SpeechSynthesisTest, WordsInAnotherScriptAreSpokenWithoutReachingFreedMemory) {
  const std::pair<std::string, SynthesisVoice> cases[] = {
      {"\xD5\x8F" "B", {"ja", SynthesisGender::female}},    // an Armenian capital and a Latin one
      {"\xD5\xBF\xD5\xA2", {"ja", SynthesisGender::male}},  // two Armenian small letters
      {"\xD5\x8F\xD4\xB2", {"de", SynthesisGender::female}},
      {"\xD5\x8F\xD4\xB2", {"ru", SynthesisGender::female}},
      {"\xD5\x8F\xD4\xB2", {"el", SynthesisGender::male}},
      {"Hallo \xD5\x8F\xD4\xB2 und \xD5\xBF\xD5\xA2!", {"de", SynthesisGender::female}},
      {"\xD0\xB6\xD0\xB4", {"lv", SynthesisGender::female}},  // Cyrillic in Latvian
      {"\xCE\x94", {"jbo", SynthesisGender::female}},          // Greek in Lojban
      {"\xD5\x8F\xD4\xB2", {"hyw", SynthesisGender::female}},  // Western Armenian hands them to Armenian
  };

  for (const auto& [text, voice] : cases) {
    SCOPED_TRACE(voice.language + " " + text);
    const auto probe = synthesize(text, voice);
    EXPECT_EQ(probe.codec, "mp3");
    // More than the trailing pause alone: the letters were read.
    EXPECT_GT(probe.durationSeconds, 0.4);
  }
}

}  // namespace
}  // namespace velmora::gateway
