// Voice through the web app: spoken replies the page fetches and plays, and
// the microphone's WebM/Opus streamed over the page's WebSocket into the
// recorder and the on-device recogniser.
#include <gtest/gtest.h>

#include "audio/audio_fixtures.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/speech_corpus.h"
#include "server/web_app_harness.h"

namespace velmora::server {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Narrows nextOfType to the command with this name. Callers test the result with is_object()
// before they read fields from it.
json command(testing::WebSocketClient& page, const std::string& name) {
  return nextOfType(page, "command", [&](const json& c) { return c["name"] == name; });
}

// A sentence of read English as the page's MediaRecorder sends it (WebM/Opus),
// made in `folder`; empty when the speech fixtures are missing.
std::vector<std::uint8_t> spokenWebm(const std::filesystem::path& folder) {
  // An empty result covers a failed conversion as well as missing fixtures. The emptiness test has
  // to come first, since sentences[0] must not be touched on an empty list.
  const auto sentences = testing::librivoxSentences();
  const auto webm = folder / "held.webm";
  if (sentences.empty() || !testing::makeWebmOpus(sentences[0].wav, webm)) return {};
  return testing::readBytes(webm);
}

// Follows one reply along both channels: the WebSocket brings the load and play commands, plain
// HTTP brings the sound, and the stored message has to name the same file.
TEST(WebAppVoiceTest, ASpokenReplyIsPlayedByTheActivePageFromDocuments) {
  WebAppHarness app;
  ASSERT_TRUE(app.prefs().setValue("mode", std::string("chat")).ok());
  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  EXPECT_TRUE(command(*page, "requestMicrophone").is_object());
  const json load = command(*page, "load");
  // Has to stop the test here, because the lines below index a const json and that needs an
  // object.
  ASSERT_TRUE(load.is_object());
  EXPECT_EQ(load["channel"], "message");
  const std::string url = load["url"];
  // rfind with position 0 is a prefix test: it gives 0 when the URL starts with /audio/ and npos
  // otherwise.
  ASSERT_EQ(url.rfind("/audio/", 0), 0u) << url;
  const json play = command(*page, "play");
  // play refers to the clip by the id that load gave it, so the two must agree.
  EXPECT_EQ(play["id"], load["id"]);

  const auto audio = app.request("GET", url);
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(*platform::findHeader(audio.headers, "Content-Type"), "audio/mpeg");
  EXPECT_GT(audio.body.size(), 1000u);
  // The stored message is waited for before index 0 is read.
  ASSERT_TRUE(app.waitForStoredMessages(1));
  // value_or turns a message without an audio file into a failed comparison instead of an
  // exception.
  EXPECT_EQ("/audio/" + app.storedMessages()[0].audioFilename.value_or(""), url);

  // Reports back the id from load; the ack then carries the intent's own number, 2.
  page->send(intent(2, "conversation.audioFinished", {{"id", load["id"]}, {"ok", true}}));
  EXPECT_EQ(nextOfType(*page, "ack")["id"], 2);
  EXPECT_TRUE(app.log().contains("Audio finished playing successfully."));
}

TEST(WebAppVoiceTest, HeldSpeechStreamedByThePageBecomesTheUsersMessage) {
  testing::TempDir scratch;
  const std::vector<std::uint8_t> recorded = spokenWebm(scratch.path());
  ASSERT_FALSE(recorded.empty()) << "pocketsphinx-testdata is missing";

  // Declared before the harness, which only gets a pointer to it: locals are destroyed in reverse
  // order, so the recogniser outlives the app.
  audio::PocketSphinxRecognition recognition;
  WebAppHarness app({.recognition = &recognition});
  ASSERT_TRUE(app.prefs().setValue("mode", std::string("chat")).ok());
  // With this off the user's message can be the first one stored. The checks on messages[0] and
  // messages[1] rest on that.
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  page->send(intent(2, "conversation.microphoneAnswer", {{"granted", true}}));
  // Capture starts only after one and the same state shows both the permission granted and the
  // record button enabled.
  ASSERT_TRUE(nextOfType(*page, "state", [](const json& s) {
                return s["conversation"]["hasMicrophonePermission"].get<bool>() &&
                       s["conversation"]["recordButtonEnabled"].get<bool>();
              }).is_object());

  // The page streams MediaRecorder's chunks while the finger is down.
  page->send(intent(3, "conversation.beginVoiceCapture"));
  constexpr std::size_t kChunk = 4096;
  // The last chunk takes what is left: 10000 bytes would go out as 4096, 4096 and 1808.
  for (std::size_t at = 0; at < recorded.size(); at += kChunk) {
    const std::size_t size = std::min(kChunk, recorded.size() - at);
    // The explicit size keeps zero bytes in the recording; a string built from the pointer alone
    // would end at the first one.
    page->sendBinary(std::string(reinterpret_cast<const char*>(recorded.data() + at), size));
  }
  ASSERT_TRUE(nextOfType(*page, "state", [](const json& s) {
                return s["conversation"]["recordingProgress"].get<double>() >= 1.0;
              }).is_object());
  page->send(intent(4, "conversation.endVoiceCapture"));

  // Two messages are the transcript and the reply to it. The long limit leaves room for
  // recognition on the device.
  ASSERT_TRUE(app.waitForStoredMessages(2, 180s));
  const auto messages = app.storedMessages();
  EXPECT_EQ(messages[0].role, store::MessageRole::user);
  // The wording is not compared with the read sentence, only required to be non-empty and equal to
  // what the log reports.
  EXPECT_FALSE(messages[0].content.empty());
  EXPECT_TRUE(app.log().contains("Received transcription: " + messages[0].content));
  EXPECT_EQ(messages[1].role, store::MessageRole::assistant);
  EXPECT_TRUE(std::filesystem::exists(app.paths().documents() / "recording.m4a"));
}

// A tab closed or reloaded mid-recording cannot end its recording: it is
// thrown away, so no transcript is stored and no reply requested. So is one
// whose page lost its connection and, back on a new one, asks for it while
// the server still holds the old one. Another tab closing leaves it alone.
TEST(WebAppVoiceTest, ARecordingEndsUnheardWhenThePageThatMadeItGoesAway) {
  testing::TempDir scratch;
  const std::vector<std::uint8_t> recorded = spokenWebm(scratch.path());
  ASSERT_FALSE(recorded.empty()) << "pocketsphinx-testdata is missing";
  const std::string audio(reinterpret_cast<const char*>(recorded.data()), recorded.size());

  enum class Away { recordingPageCloses, recordingPageReconnects, otherPageCloses };
  const struct {
    const char* name;
    Away away;
    // The expected outcome; it decides both which state is waited for and which checks follow.
    bool thrownAway;
  } cases[] = {
      {"the recording page closes", Away::recordingPageCloses, true},
      {"the recording page comes back on a new connection", Away::recordingPageReconnects, true},
      {"another page closes", Away::otherPageCloses, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks that something is absent from the log, the store and the folder need an app of
    // their own for each case.
    audio::PocketSphinxRecognition recognition;
    WebAppHarness app({.recognition = &recognition});
    ASSERT_TRUE(app.prefs().setValue("mode", std::string("chat")).ok());
    ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
    // Sends nothing itself; it is there so that a page other than the recording one can close.
    auto bystander = app.openPage();
    auto recording = app.openPage();
    recording->send(intent(1, "conversation.appeared"));
    recording->send(intent(2, "conversation.microphoneAnswer", {{"granted", true}}));
    recording->send(intent(3, "conversation.beginVoiceCapture"));
    recording->sendBinary(audio);
    ASSERT_TRUE(nextOfType(*recording, "state", [](const json& s) {
                  return s["conversation"]["recordingProgress"].get<double>() >= 1.0;
                }).is_object());

    // Resetting the pointer destroys that client. In the reconnect case neither page is reset, so
    // the old connection is still open when the new one asks.
    if (c.away == Away::recordingPageCloses) recording.reset();
    if (c.away == Away::otherPageCloses) bystander.reset();
    auto next = app.openPage();
    if (c.away == Away::recordingPageReconnects) next->send(intent(1, "conversation.discardVoiceCapture"));
    // Waits for isRecording to differ from thrownAway: false when the recording must go, true when
    // it must survive the other page's closing.
    const json settled = nextOfType(
        *next, "state", [&](const json& s) { return s["conversation"]["isRecording"].get<bool>() != c.thrownAway; },
        10s);
    ASSERT_TRUE(settled.is_object());
    // A discarded recording must not be shown to the user as an invalid one.
    EXPECT_FALSE(settled["conversation"]["invalidRecording"].get<bool>());

    // Ending the capture from the page now in front only stops what still runs.
    next->send(intent(2, "conversation.endVoiceCapture"));
    // The filter on id 2 matters in the reconnect case, where this page has already sent intent 1.
    EXPECT_EQ(nextOfType(*next, "ack", [](const json& a) { return a["id"] == 2; })["id"], 2);
    if (c.thrownAway) {
      // The end intent is acknowledged but must find nothing to stop, so neither the log line nor
      // the file appears.
      EXPECT_FALSE(app.log().contains("Stopping recording..."));
      EXPECT_FALSE(std::filesystem::exists(app.paths().documents() / "recording.m4a"));
      EXPECT_TRUE(app.storedMessages().empty());
    } else {
      EXPECT_TRUE(app.log().contains("Stopping recording..."));
      EXPECT_TRUE(app.waitForStoredMessages(2, 180s)) << "the recording of the page still open is transcribed";
    }
  }
}

TEST(WebAppVoiceTest, ARecordingOverItsLimitIsRefusedAndLeavesNothing) {
  // The limit is in bytes. No recogniser is passed, as nothing here should get as far as a
  // transcript.
  WebAppHarness app({.options = {.recordingLimit = 3000}});
  ASSERT_TRUE(app.prefs().setValue("mode", std::string("chat")).ok());
  ASSERT_TRUE(app.prefs().setValue("velmoraAlwaysSpeakFirst", false).ok());
  auto page = app.openPage();
  page->send(intent(1, "conversation.appeared"));
  page->send(intent(2, "conversation.microphoneAnswer", {{"granted", true}}));
  page->send(intent(3, "conversation.beginVoiceCapture"));
  ASSERT_TRUE(nextOfType(*page, "state", [](const json& s) {
                return s["conversation"]["isRecording"].get<bool>();
              }).is_object());
  // Three chunks make exactly 3000 bytes, which is not larger than the limit; the fourth brings
  // the total to 4000 and crosses it.
  for (int chunk = 0; chunk < 4; ++chunk) page->sendBinary(std::string(1000, '\x1A'));
  EXPECT_EQ(nextOfType(*page, "error")["message"], "The recording is larger than 3000 bytes; it was dropped.");
  // Recording has to stop by itself here, as the end intent has not been sent yet.
  ASSERT_TRUE(nextOfType(*page, "state", [](const json& s) {
                return !s["conversation"]["isRecording"].get<bool>();
              }).is_object());
  // An end that arrives after the drop is still acknowledged, but must bring back neither a
  // message nor a file.
  page->send(intent(4, "conversation.endVoiceCapture"));
  EXPECT_EQ(nextOfType(*page, "ack", [](const json& a) { return a["id"] == 4; })["id"], 4);
  EXPECT_TRUE(app.storedMessages().empty());
  EXPECT_FALSE(std::filesystem::exists(app.paths().documents() / "recording.m4a"));
}

}  // namespace
}  // namespace velmora::server
