// Offline speech: what the built-in voice costs for one spoken reply (a
// 30-word reply: espeak-ng, LAME, the file write), and what preparing a reply
// for speech costs (emoji removal and the spoken-text extraction, on the
// longest reply that is still spoken).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "gateway/speech_synthesis.h"
#include "services/spoken_text.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

constexpr const char* kThirtyWordReply =
    "I kept thinking about what you told me yesterday, about the little cafe by the river where the owner "
    "plays old records and forgets to charge for the second cup.";

void BM_OfflineSynthesisToMp3File(benchmark::State& state) {
  testing::TempDir dir;
  const auto file = dir.file("reply.mp3");
  const gateway::SynthesisVoice voice{"en-us", state.range(0) == 0 ? gateway::SynthesisGender::female
                                                                   : gateway::SynthesisGender::male};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto mp3 = gateway::synthesizeMp3(kThirtyWordReply, voice);
    if (!mp3.ok()) {
      state.SkipWithError(mp3.error().description.c_str());
      return;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << mp3.value();
    bytes = mp3.value().size();
  }
  state.counters["mp3_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OfflineSynthesisToMp3File)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PrepareSpokenText(benchmark::State& state) {
  std::string reply;
  while (reply.size() < 480) reply += "(smiles) \"You came back \xF0\x9F\x98\x8A I saved 2 seats.\" ";
  for (auto _ : state) benchmark::DoNotOptimize(services::extractSpokenText(services::removeEmoji(reply)));
}
BENCHMARK(BM_PrepareSpokenText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
