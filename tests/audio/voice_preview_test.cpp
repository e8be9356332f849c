/*
 * Drives the voice preview with doubles for audio output, sample making and the speech gateway,
 * and reads the outcome from recorded commands, the log and the stored "voiceID" preference. A
 * voice on the gender's list is stored and the audio session set up; a usable address is then
 * streamed, or a sample maker asked when the voice has no address. The last test runs the
 * gateway-backed maker against a recording server, whose reply comes back through a task queue
 * that the test runs by hand.
 */
#include "audio/voice_preview.h"
#include "audio/gateway_voice_samples.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/paths.h"
#include "recording_audio_output.h"
#include "support/recording_server.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace velmora::audio {
namespace {

using Commands = std::vector<std::string>;

class VoicePreviewTest : public ::testing::Test {
 protected:
  VoicePreviewTest()
      : preview_(output_, *base_.prefs, base_.log,
                 VoicePreviewAddresses{{"FeJtVBW106P4mvgGebAg", "https://samples.example/emma-1.mp3"},
                                       {"HDo5iQ6P262Vi5s030TC", "https://samples.example/emma-2.mp3"},
                                       {"TC0Zp7WVFzhA8zpTlRqV", "not an address"}}) {}

  // preview_ stays last: members are built in declaration order, and its constructor is handed
  // output_, base_.prefs and base_.log.
  velmora::testing::TestPlatform base_;
  RecordingAudioOutput output_;
  VoicePreview preview_;
};

TEST_F(VoicePreviewTest, TheSecondEmmaPlaysHerOwnSample) {
  preview_.playPreview("HDo5iQ6P262Vi5s030TC", "female");
  EXPECT_EQ(output_.commands, (Commands{"session solo", "stream https://samples.example/emma-2.mp3"}));
  EXPECT_EQ(base_.prefs->textValue("voiceID", ""), "HDo5iQ6P262Vi5s030TC");
}

// The first voice has an entry that is not an address; the second has no entry, and the fixture
// passes no sample maker. The gender follows the voice because a voice outside the gender's list
// would not be stored.
TEST_F(VoicePreviewTest, AVoiceWithoutAUsableSampleIsStoredButPlaysNothing) {
  for (const char* voice : {"TC0Zp7WVFzhA8zpTlRqV", "bAFkvitDGeDMmqo9gJzO"}) {
    const char* gender = voice[0] == 'T' ? "female" : "male";
    // The output keeps adding to one list, so without this the second voice would be compared with
    // two session commands.
    output_.commands.clear();
    preview_.playPreview(voice, gender);
    EXPECT_EQ(output_.commands, Commands{"session solo"}) << voice;
    EXPECT_EQ(base_.prefs->textValue("voiceID", ""), voice);
  }
}

TEST_F(VoicePreviewTest, AVoiceOutsideTheGendersListOrAFailedSessionPlaysNothing) {
  preview_.playPreview("HDo5iQ6P262Vi5s030TC", "Female");  // not "female": the male list
  EXPECT_TRUE(output_.commands.empty());
  EXPECT_EQ(base_.prefs->textValue("voiceID", ""), "");

  output_.sessionError = "no output device";
  preview_.playPreview("FeJtVBW106P4mvgGebAg", "female");
  EXPECT_EQ(output_.commands, Commands{"session solo"});
  EXPECT_TRUE(base_.log.contains("Failed to set audio session category: no output device"));
  EXPECT_EQ(base_.prefs->textValue("voiceID", ""), "FeJtVBW106P4mvgGebAg");
}

TEST(VoicePreviewAddressesTest, LoadsAnObjectOfAddressesAndToleratesAMissingFile) {
  velmora::testing::TempDir dir;
  EXPECT_TRUE(loadVoicePreviewAddresses(dir.file("absent.json")).value().empty());
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before it is loaded.
  std::ofstream(dir.file("good.json")) << R"({"HDo5iQ6P262Vi5s030TC": "https://samples.example/emma-2.mp3"})";
  const auto good = loadVoicePreviewAddresses(dir.file("good.json"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value().at("HDo5iQ6P262Vi5s030TC"), "https://samples.example/emma-2.mp3");
  std::ofstream(dir.file("bad.json")) << R"({"HDo5iQ6P262Vi5s030TC": 3})";
  EXPECT_FALSE(loadVoicePreviewAddresses(dir.file("bad.json")).ok());
  std::ofstream(dir.file("list.json")) << "[1, 2]";
  EXPECT_FALSE(loadVoicePreviewAddresses(dir.file("list.json")).ok());
}

// Keeps each request for the test to answer.
struct HeldSampleMaker final : VoiceSampleMaker {
  // voiceID is a view, so it is copied into a string that outlives the call; the callback is moved
  // in for a test to run later.
  void makeSample(std::string_view voiceID, std::function<void(platform::Result<std::string>)> done) override {
    requests.emplace_back(std::string(voiceID), std::move(done));
  }
  std::vector<std::pair<std::string, std::function<void(platform::Result<std::string>)>>> requests;
};

TEST_F(VoicePreviewTest, AVoiceWithoutAnAddressPlaysAMadeSampleUnlessAnotherWasChosenMeanwhile) {
  HeldSampleMaker maker;
  // A preview of its own, because the fixture's has no maker. The maker is declared first so that
  // it outlives the preview it is passed to.
  VoicePreview preview(output_, *base_.prefs, base_.log, {{"TC0Zp7WVFzhA8zpTlRqV", "not an address"}}, &maker);
  preview.playPreview("TC0Zp7WVFzhA8zpTlRqV", "female");
  EXPECT_TRUE(maker.requests.empty()) << "an address that is not valid plays nothing";

  preview.playPreview("eVItLK1UvXctxuaRV2Oq", "female");
  preview.playPreview("PB6BdkFkZLbI39GHdnbQ", "female");
  ASSERT_EQ(maker.requests.size(), 2u);
  EXPECT_EQ(maker.requests[0].first, "eVItLK1UvXctxuaRV2Oq");
  // Drops the session commands of the choices so far, leaving just what the two answers cause. The
  // older request is answered first to show that it is ignored after the newer choice.
  output_.commands.clear();
  maker.requests[0].second(std::string("/audio/audrey-sample.mp3"));
  EXPECT_TRUE(output_.commands.empty()) << "a later choice replaced it";
  maker.requests[1].second(std::string("/audio/natasha-sample.mp3"));
  EXPECT_EQ(output_.commands, Commands{"stream /audio/natasha-sample.mp3"});

  preview.playPreview("EXAVITQu4vr4xnSDxMaL", "female");
  maker.requests.back().second(platform::Error::own("the speech gateway is down"));
  EXPECT_TRUE(base_.log.contains("Error: the speech gateway is down"));
  EXPECT_EQ(base_.prefs->textValue("voiceID", ""), "EXAVITQu4vr4xnSDxMaL") << "stored regardless";
}

TEST(GatewayVoiceSamples, SpeaksTheSampleWithTheVoiceOnceAndKeepsItInDocuments) {
  velmora::testing::TestPlatform base({.draws = {0.5}});
  const platform::Platform platform = base.platform();
  velmora::testing::RecordingServer gateway;
  gateway.enqueue({200, {{"Content-Type", "audio/mpeg"}}, "ID3 sample"});
  services::ElevenLabsText2SpeechAPI speech(gateway.url(), platform, platform::makeCurlHttpClient());
  // The prefix is joined with the file name to form the address handed to the callback, while the
  // bytes go to a file of the same name in the documents folder.
  GatewayVoiceSamples samples(platform, speech, "/audio/");

  std::vector<std::string> addresses;
  const auto collect = [&addresses](platform::Result<std::string> address) {
    addresses.push_back(address.ok() ? address.value() : "error " + address.error().description);
  };
  samples.makeSample("pSfivq1mIHnYTVwluxnz", collect);
  // The gateway's answer arrives as a queued task, which runPending carries out on this thread.
  // The repeat further down needs neither call, as the kept file answers inside makeSample.
  ASSERT_TRUE(base.queue.waitForTask(std::chrono::seconds(20)));
  base.queue.runPending();
  ASSERT_EQ(addresses, (std::vector<std::string>{"/audio/voice-sample-pSfivq1mIHnYTVwluxnz.mp3"}));
  const platform::ServerRequest request = gateway.lastRequest();
  EXPECT_EQ(*platform::findHeader(request.headers, "X-Voice-ID"), "pSfivq1mIHnYTVwluxnz");
  EXPECT_EQ(request.body, kVoiceSampleText);
  std::ifstream kept(base.paths.documents() / "voice-sample-pSfivq1mIHnYTVwluxnz.mp3");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "ID3 sample");

  samples.makeSample("pSfivq1mIHnYTVwluxnz", collect);
  EXPECT_EQ(addresses.size(), 2u) << "a kept sample answers at once";
  EXPECT_EQ(gateway.requestCount(), 1u);
}

}  // namespace
}  // namespace velmora::audio
