#include <gtest/gtest.h>

#include <fstream>

#include "app/run_velmora.h"
#include "audio/speech_corpus.h"
#include "audio/word_accuracy.h"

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
  EXPECT_TRUE(std::filesystem::exists(velmora.dataDir.path() / "Documents" / "recording.m4a"));
}

TEST(TranscribeCommandTest, RefusesWhatItCannotTranscribe) {
  VelmoraRunner velmora;
  const auto wav = testing::librivoxSentences().at(0).wav.string();
  const auto notAudio = velmora.dataDir.path() / "note.txt";
  std::ofstream(notAudio) << "not audio";

  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"transcribe", "--language", "German", wav}, 1,
       "transcribe: Speech recognition not available for locale: de-DE\n"},
      {{"transcribe", "--language", "Klingon", wav}, 2, "transcribe: unknown language: Klingon\n"},
      {{"transcribe", notAudio.string()}, 1, "transcribe: "},
  };
  for (const Case& c : cases) {
    const CommandRun run = velmora.run(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments[1];
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace velmora::app
