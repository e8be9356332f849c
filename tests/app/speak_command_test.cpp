/*
 * Runs the speak command with and without gateway addresses in its environment and checks the
 * "name: value" lines it prints, the audio file it leaves and its exit code. A local recording
 * server plays both gateways: its replies are set up before the command runs, and the requests it
 * saw are examined afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/run_velmora.h"
#include "support/ffprobe.h"
#include "support/recording_server.h"

namespace velmora::app {
namespace {

// The value after "NAME: " on its own line of `out`, or "".
std::string field(const std::string& out, const std::string& name) {
  const auto start = out.find(name + ": ");
  if (start == std::string::npos) return "";
  // Skips the name and the ": " after it: in "voice: echo" the value starts at 7 and runs to the
  // line break at 11.
  const auto from = start + name.size() + 2;
  // Without a final line break find gives npos, and the length is still large enough for substr to
  // take the rest.
  return out.substr(from, out.find('\n', from) - from);
}

class SpeakCommandTest : public ::testing::Test {
 protected:
  testing::RecordingServer server;
  VelmoraRunner velmora;
};

TEST_F(SpeakCommandTest, SpeaksOfflineWithNoConfiguration) {
  const CommandRun run = velmora.run({"speak", "(smiles) \"Hello there, I missed you 2 much!\""});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "diagnostics only with --verbose";
  EXPECT_EQ(field(run.out, "service"), "the offline voice (Flite), standing in for Eleven Labs");
  EXPECT_EQ(field(run.out, "voice"), "female, language en-us");
  const std::filesystem::path file = field(run.out, "file");
  EXPECT_EQ(file.parent_path(), velmora.dataDir.path() / "Caches");
  // Probes the file itself, so the offline voice must have produced real MP3 audio and not just a
  // file with a name.
  const auto probe = testing::probeAudio(file);
  ASSERT_TRUE(probe.has_value()) << file;
  EXPECT_EQ(probe->codec, "mp3");
  EXPECT_GT(probe->durationSeconds, 1.0);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SpeakCommandTest, NamesTheCatalogueVoiceAnUpstreamSpeaksWith) {
  // Must be queued before the run, which does not return until speech is done.
  server.enqueue({200, {}, "mp3 bytes"});
  const CommandRun run = velmora.run({"speak", "Hello"}, {{"VELMORA_MODEL_GATEWAY", server.url()},
                                                          {"VELMORA_SPEECH_GATEWAY", server.url()}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(field(run.out, "service"), "Eleven Labs");
  EXPECT_EQ(field(run.out, "voice"), "Audrey (eVItLK1UvXctxuaRV2Oq)");
}

TEST_F(SpeakCommandTest, TheNarratorSpeaksWithTheOtherVoiceThroughTheConfiguredGateway) {
  // These settings are saved in the runner's data folder and read by the speak command below,
  // which then reports OpenAI TTS where the test above got Eleven Labs.
  for (const auto& [key, value] : {std::pair{"useHighQualitySpeech", "false"}, std::pair{"allowNSFW", "false"}}) {
    ASSERT_EQ(velmora.run({"prefs", "set", key, value}).code, 0) << key;
  }
  server.enqueue({200, {}, "mp3 bytes"});
  const CommandRun run = velmora.run({"speak", "--narrator", "SYSTEM: Many things happened."},
                                     {{"VELMORA_MODEL_GATEWAY", server.url()}, {"VELMORA_SPEECH_GATEWAY", server.url()}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(field(run.out, "service"), "OpenAI TTS");
  EXPECT_EQ(field(run.out, "voice"), "echo");
  EXPECT_EQ(field(run.out, "model"), "tts-1-hd");
  std::ifstream in(field(run.out, "file"), std::ios::binary);
  // The reply's body is saved byte for byte; it is not real audio, so the command cannot depend on
  // decoding it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mp3 bytes");
  EXPECT_EQ(server.lastRequest().body, "SYSTEM: Many things happened.");
}

TEST_F(SpeakCommandTest, DeclinedOrFailedSpeechExitsWithOne) {
  // No gateway is given here, so this run adds nothing to the request count checked at the end.
  const CommandRun tooLong = velmora.run({"speak", std::string(501, 'a')});
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_NE(tooLong.err.find("not spoken"), std::string::npos) << tooLong.err;

  // A handler answers every request, unlike a single queued reply, so each repeated attempt fails
  // as well.
  server.setHandler([](const platform::ServerRequest&) { return platform::ServerResponse{500, {}, ""}; });
  const CommandRun failed = velmora.run({"speak", "Hello"}, {{"VELMORA_MODEL_GATEWAY", server.url()},
                                                             {"VELMORA_SPEECH_GATEWAY", server.url()}});
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(field(failed.out, "file").empty());
  // Position 0 means the message has to open the error output, not merely occur in it.
  EXPECT_EQ(failed.err.find("speak: Eleven Labs through the speech gateway at " + server.url() + " made no file"), 0u)
      << failed.err;
  // One speak command accounts for all four requests, as it tries again after a 500.
  EXPECT_EQ(server.requestCount(), 4u);
}

}  // namespace
}  // namespace velmora::app
