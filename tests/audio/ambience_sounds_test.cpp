/*
 * Checks that each offered ambience sound exists for both genders as an mp3 under 500 KiB and over
 * ten seconds long, and how a sound's name becomes a file name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_player_manager.h"
#include "support/ffprobe.h"

namespace velmora::audio {
namespace {

TEST(AmbienceSoundsTest, EveryChoiceHasASmallLoopableMp3) {
  const auto directory = defaultSoundsDirectory();
  for (const auto& sound : kAmbienceSounds) {
    for (const char* gender : {"female", "male"}) {
      const auto file = directory / ambienceFileName(sound.value, gender);
      // Stops the test here, because file_size below would throw for a missing file.
      ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
      EXPECT_LT(std::filesystem::file_size(file), 500u * 1024u) << file;
      const auto reading = velmora::testing::probeAudio(file);
      ASSERT_TRUE(reading.has_value()) << file;
      EXPECT_EQ(reading->codec, "mp3") << file;
      EXPECT_GT(reading->durationSeconds, 10.0) << file;
    }
  }
}

TEST(AmbienceSoundsTest, BreathResolvesByGenderAndOtherNamesAreFileNames) {
  EXPECT_EQ(ambienceFileName("breath", "female"), "female-breath.mp3");
  // The match is exact: anything but lowercase "female", even "Female" or an empty gender, gets
  // the male file.
  EXPECT_EQ(ambienceFileName("breath", "Female"), "male-breath.mp3");
  EXPECT_EQ(ambienceFileName("breath", ""), "male-breath.mp3");
  EXPECT_EQ(ambienceFileName("convinent-store.mp3", "female"), "convinent-store.mp3");
}

}  // namespace
}  // namespace velmora::audio
