#include "audio/voice_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/paths.h"
#include "recording_audio_output.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using Commands = std::vector<std::string>;

class VoicePreviewTest : public ::testing::Test {
 protected:
  VoicePreviewTest()
      : paths_(platform::Paths::under(dir_.path()).value()),
        prefs_(platform::openSqlitePreferenceStore(paths_.preferences()).value()),
        preview_(output_, *prefs_, log_,
                 VoicePreviewAddresses{{"FeJtVBW106P4mvgGebAg", "https://samples.example/emma-1.mp3"},
                                       {"HDo5iQ6P262Vi5s030TC", "https://samples.example/emma-2.mp3"},
                                       {"TC0Zp7WVFzhA8zpTlRqV", "not an address"}}) {}

  velmora::testing::TempDir dir_;
  platform::Paths paths_;
  std::unique_ptr<platform::PreferenceStore> prefs_;
  platform::CapturingLog log_;
  RecordingAudioOutput output_;
  VoicePreview preview_;
};

TEST_F(VoicePreviewTest, TheSecondEmmaPlaysHerOwnSample) {
  preview_.playPreview("HDo5iQ6P262Vi5s030TC", "female");
  EXPECT_EQ(output_.commands, (Commands{"session solo", "stream https://samples.example/emma-2.mp3"}));
  EXPECT_EQ(prefs_->textValue("voiceID", ""), "HDo5iQ6P262Vi5s030TC");
}

TEST_F(VoicePreviewTest, AVoiceWithoutAUsableSampleIsStoredButPlaysNothing) {
  for (const char* voice : {"TC0Zp7WVFzhA8zpTlRqV", "bAFkvitDGeDMmqo9gJzO"}) {
    const char* gender = voice[0] == 'T' ? "female" : "male";
    output_.commands.clear();
    preview_.playPreview(voice, gender);
    EXPECT_EQ(output_.commands, Commands{"session solo"}) << voice;
    EXPECT_EQ(prefs_->textValue("voiceID", ""), voice);
  }
}

TEST_F(VoicePreviewTest, AVoiceOutsideTheGendersListOrAFailedSessionPlaysNothing) {
  preview_.playPreview("HDo5iQ6P262Vi5s030TC", "Female");  // not "female": the male list
  EXPECT_TRUE(output_.commands.empty());
  EXPECT_EQ(prefs_->textValue("voiceID", ""), "");

  output_.sessionError = "no output device";
  preview_.playPreview("FeJtVBW106P4mvgGebAg", "female");
  EXPECT_EQ(output_.commands, Commands{"session solo"});
  EXPECT_TRUE(log_.contains("Failed to set audio session category: no output device"));
  EXPECT_EQ(prefs_->textValue("voiceID", ""), "FeJtVBW106P4mvgGebAg");
}

TEST(VoicePreviewAddressesTest, LoadsAnObjectOfAddressesAndToleratesAMissingFile) {
  velmora::testing::TempDir dir;
  EXPECT_TRUE(loadVoicePreviewAddresses(dir.file("absent.json")).value().empty());
  std::ofstream(dir.file("good.json")) << R"({"HDo5iQ6P262Vi5s030TC": "https://samples.example/emma-2.mp3"})";
  const auto good = loadVoicePreviewAddresses(dir.file("good.json"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value().at("HDo5iQ6P262Vi5s030TC"), "https://samples.example/emma-2.mp3");
  std::ofstream(dir.file("bad.json")) << R"({"HDo5iQ6P262Vi5s030TC": 3})";
  EXPECT_FALSE(loadVoicePreviewAddresses(dir.file("bad.json")).ok());
  std::ofstream(dir.file("list.json")) << "[1, 2]";
  EXPECT_FALSE(loadVoicePreviewAddresses(dir.file("list.json")).ok());
}

}  // namespace
}  // namespace velmora::audio
