// A streamed reply against a model that writes at a real model's pace: the
// offline gateway with VELMORA_OFFLINE_PACE=300,30, the app's chat client
// asking streamed and whole. Reported per reply: when the first piece of
// text reached the main queue, and when the whole answer did. Streamed, the
// first piece should come at about the first token's time, and the whole
// answer when the last token is due either way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "companion/companion_prompts.h"
#include "gateway/gateway_server.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "services/openai_gpt_api.h"

namespace velmora::services {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<gateway::GatewayServer> pacedGateway() {
  const gateway::Environment environment{{"VELMORA_OFFLINE_PACE", "300,30"}};
  auto config = gateway::loadGatewayConfig(environment);
  gateway::GatewayServerOptions options;
  options.offline = true;
  return std::move(gateway::GatewayServer::start(std::move(config).value(), environment, options)).value();
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_PacedReply(benchmark::State& state) {
  const bool streamed = state.range(0) != 0;
  auto gateway = pacedGateway();
  platform::CapturingLog log;
  platform::ManualQueue queue;
  auto http = platform::makeCurlHttpClient();
  OpenAIGPTAPI client(gateway->modelUrl(), *http, queue, log);
  const std::string prompt = companion::replyPrompt("tell me about your day");
  double firstPiece = 0;
  double whole = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::optional<double> first;
    bool answered = false;
    std::string text;
    const auto done = [&](std::string answer) {
      whole += millisecondsSince(start);
      text = std::move(answer);
      answered = true;
    };
    if (streamed) {
      client.requestStreamedChatCompletion(
          prompt, "gpt-3.5-turbo", std::nullopt, 1.0, true, LLMModel::mistral,
          [&](std::string) {
            if (!first) first = millisecondsSince(start);
          },
          done);
    } else {
      client.requestChatCompletion(prompt, "gpt-3.5-turbo", std::nullopt, 1.0, true, LLMModel::mistral, done);
    }
    while (!answered && queue.waitForTask(std::chrono::seconds(20))) queue.runPending();
    firstPiece += first.value_or(millisecondsSince(start));
    if (text.empty()) state.SkipWithError("no answer");
    words = 0;
    for (std::size_t at = 0; (at = text.find_first_not_of(' ', at)) != std::string::npos; at = text.find(' ', at)) ++words;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_piece_ms"] = firstPiece / runs;
  state.counters["whole_ms"] = whole / runs;
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_PacedReply)->ArgName("streamed")->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::services

BENCHMARK_MAIN();
