/*
 * Runs the transcribe command on recorded sentences and checks its exit code, output and error
 * text. Recognised speech is scored by word accuracy with a bar of 0.5, since a recogniser seldom
 * returns the exact transcript, while refusals and upstream answers are compared as text. The last
 * test puts a recording server behind the gateway, so it can tell whether a recording left the
 * device and what was sent.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/run_velmora.h"
#include "audio/speech_corpus.h"
#include "audio/word_accuracy.h"
#include "support/recording_server.h"

namespace velmora::app {
namespace {

TEST(TranscribeCommandTest, PrintsWhatWasSaidInAFile) {
  VelmoraRunner velmora;
  const auto sentence = testing::librivoxSentences().at(1);
  const CommandRun run = velmora.run({"transcribe", sentence.wav.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  testing::WordScore score;
  score.add(sentence.transcript, run.out);
  EXPECT_GE(score.accuracy(), 0.5) << run.out;
  // The command leaves its converted recording in the data folder, where the gateway test below
  // reads it back.
  EXPECT_TRUE(std::filesystem::exists(velmora.dataDir.path() / "Documents" / "recording.m4a"));
}

TEST(TranscribeCommandTest, RefusesWhatItCannotTranscribe) {
  VelmoraRunner velmora;
  const auto wav = testing::librivoxSentences().at(0).wav.string();
  const auto notAudio = velmora.dataDir.path() / "note.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command runs.
  std::ofstream(notAudio) << "not audio";

  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string err;
  };
  // An unknown language name is a usage error with code 2; a known language without a recogniser,
  // or a file that is not audio, fails with code 1. The last case fixes just the command's prefix,
  // leaving the reason open.
  const Case cases[] = {
      {{"transcribe", "--language", "German", wav}, 1,
       "transcribe: Speech recognition not available for locale: de-DE\n"},
      {{"transcribe", "--language", "Klingon", wav}, 2, "transcribe: unknown language: Klingon\n"},
      {{"transcribe", notAudio.string()}, 1, "transcribe: "},
  };
  for (const Case& c : cases) {
    const CommandRun run = velmora.run(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments[1];
    // Compares as many characters as the case gives, so a longer message still passes.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// The embedded gateway's recognition route, with a transcription upstream that
// records what it got.
TEST(TranscribeCommandTest, TheRecognitionSettingSendsRecordingsThroughTheGatewayOnlyWhenChosen) {
  VelmoraRunner velmora;
  const auto sentence = testing::librivoxSentences().at(1);
  velmora::testing::RecordingServer upstream;
  // Answers in German whatever it receives, so "Guten Tag" in the output proves that the words
  // came from upstream, even for the English recording.
  upstream.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{200, {{"Content-Type", "application/json"}}, R"({"text":"Guten Tag"})"};
  });
  const gateway::Environment withUpstream{{"TRANSCRIPTION_BASE_URL", upstream.url() + "v1"}};
  struct Case {
    const char* route;
    const char* language;
    gateway::Environment environment;
    int code;
    const char* out;  // null: the device's words
    bool sent;
  };
  // German has no recogniser on the device, so it succeeds just when the route allows the gateway
  // and an upstream is configured. English goes upstream under "gateway" alone, and falls back to
  // the device when there is no upstream.
  const Case cases[] = {
      {"device", "German", withUpstream, 1, "", false},
      {"gatewayForOtherLanguages", "German", withUpstream, 0, "Guten Tag\n", true},
      {"gatewayForOtherLanguages", "English", withUpstream, 0, nullptr, false},
      {"gateway", "English", withUpstream, 0, "Guten Tag\n", true},
      {"gateway", "English", {}, 0, nullptr, false},  // no upstream: the device takes over
      {"gateway", "German", {}, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.language + (c.environment.empty() ? " without upstream" : ""));
    ASSERT_EQ(velmora.run({"prefs", "set", "velmoraSpeechRecognition", c.route}).code, 0);
    // One server serves all the cases, so requests are counted relative to this case's start.
    const std::size_t before = upstream.requestCount();
    const CommandRun run = velmora.run({"transcribe", "--language", c.language, sentence.wav.string()}, c.environment);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.out != nullptr) {
      EXPECT_EQ(run.out, c.out);
    } else {
      testing::WordScore score;
      score.add(sentence.transcript, run.out);
      EXPECT_GE(score.accuracy(), 0.5) << run.out;
    }
    // Has to stop the test on a mismatch: lastRequest below would otherwise return nothing from
    // this run.
    ASSERT_EQ(upstream.requestCount(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      const platform::ServerRequest sent = upstream.lastRequest();
      EXPECT_EQ(sent.target, "/v1/audio/transcriptions");
      std::ifstream recording(velmora.dataDir.path() / "Documents" / "recording.m4a", std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(recording), std::istreambuf_iterator<char>()};
      EXPECT_FALSE(bytes.empty());
      EXPECT_NE(sent.body.find(bytes), std::string::npos) << "the recording travels whole";
      // Wrapping one side in std::string compares the characters; two char pointers would compare
      // addresses.
      const std::string language = c.language == std::string("German") ? "de" : "en";
      EXPECT_NE(sent.body.find("name=\"language\"\r\n\r\n" + language + "\r\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velmora::app
