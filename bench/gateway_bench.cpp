// What the gateway adds to a model call, and what its offline providers
// cost. A loopback upstream answers every chat request at once with a fixed
// completion; the same load runs once through the gateway (OpenAI-compatible
// provider) and once straight at the upstream, so the difference is the
// gateway's own share: one more HTTP hop, JSON rewriting, routing, logging.
// Each iteration sends a burst of requests at once (each on its own
// connection once warm) and waits for all answers; p50 and p99 are over
// every request of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion/offline_companion.h"
#include "engine/reply_prompts.h"
#include "gateway/gateway_server.h"
#include "gateway/offline_embedding.h"
#include "platform/http_client.h"
#include "platform/http_server.h"

namespace velmora::gateway {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps nothing: the access lines are formatted as in production, not kept.
class DiscardLog final : public platform::Log {
 public:
  void line(std::string_view text) override { benchmark::DoNotOptimize(text.size()); }
};

std::string completionBody() {
  return nlohmann::json{{"id", "chatcmpl-1"},
                        {"object", "chat.completion"},
                        {"created", 1700000000},
                        {"model", "gpt-3.5-turbo"},
                        {"choices",
                         {{{"index", 0},
                           {"message",
                            {{"role", "assistant"},
                             {"content", "(smiles) \"Hi there! I missed you.\" (waves) \"How was your day?\""}}},
                           {"finish_reason", "stop"}}}},
                        {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 20}, {"total_tokens", 920}}}}
      .dump();
}

// A chat request of the size the engine sends: a 4 KB prompt.
std::string chatRequestBody() {
  return nlohmann::json{{"model", "gpt-3.5-turbo"},
                        {"messages", {{{"role", "user"}, {"content", std::string(4096, 'p')}}}},
                        {"temperature", 1.0},
                        {"allowNSFW", true},
                        {"NSFWMode", "mistral"}}
      .dump();
}

struct Bench {
  Bench() {
    platform::HttpServerOptions upstreamOptions;
    upstreamOptions.threads = 2;
    upstream = platform::startHttpServer(upstreamOptions, [answer = completionBody()](platform::ServerRequest,
                                                                                     platform::Responder respond) {
                 respond({200, {{"Content-Type", "application/json"}}, answer});
               }).value();
    const std::string upstreamUrl = "http://127.0.0.1:" + std::to_string(upstream->port()) + "/";
    const Environment environment{{"OPENAI_BASE_URL", upstreamUrl + "v1"}, {"OPENAI_API_KEY", "sk-bench"}};
    GatewayServerOptions options;
    options.threads = 2;
    options.accessLog = &log;
    gateway = GatewayServer::start(loadGatewayConfig(environment).value(), environment, options).value();
    throughGateway = {gateway->modelUrl(), "POST", {{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}},
                      chatRequestBody()};
    direct = {upstreamUrl + "v1/chat/completions", "POST",
              {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}}, chatRequestBody()};
  }

  // Sends `count` copies of `request` at once; records each one's latency.
  void burst(const platform::HttpRequest& request, int count, std::vector<double>& latencies) {
    std::mutex mutex;
    std::condition_variable done;
    int left = count;
    for (int i = 0; i < count; ++i) {
      client->send(request, [&, start = Clock::now()](platform::HttpResult result) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::lock_guard lock(mutex);
        if (!result.ok() || result.value().status != 200) ++failures;
        latencies.push_back(ms);
        if (--left == 0) done.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return left == 0; });
  }

  DiscardLog log;
  std::unique_ptr<platform::HttpServer> upstream;
  std::unique_ptr<GatewayServer> gateway;
  std::unique_ptr<platform::HttpClient> client = platform::makeCurlHttpClient();
  platform::HttpRequest throughGateway;
  platform::HttpRequest direct;
  int failures = 0;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

void runLoad(benchmark::State& state, bool viaGateway) {
  const int concurrency = static_cast<int>(state.range(0));
  Bench bench;
  const platform::HttpRequest& request = viaGateway ? bench.throughGateway : bench.direct;
  std::vector<double> latencies;
  bench.burst(request, concurrency, latencies);  // opens the connections
  latencies.clear();
  for (auto _ : state) bench.burst(request, concurrency, latencies);
  state.SetItemsProcessed(state.iterations() * concurrency);
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
  state.counters["failures"] = bench.failures;
}

void BM_ChatThroughGateway(benchmark::State& state) { runLoad(state, true); }
void BM_ChatDirectToUpstream(benchmark::State& state) { runLoad(state, false); }
BENCHMARK(BM_ChatDirectToUpstream)->Arg(1)->Arg(32)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ChatThroughGateway)->Arg(1)->Arg(32)->UseRealTime()->MinTime(3);

// The offline companion's answer to a full reply prompt.
void BM_OfflineCompanionReply(benchmark::State& state) {
  engine::Persona persona{"Velmora", "Cheerful, adorable, full of vitality.", "The part-time intern", "", "Sam", "", "",
                          "English", true};
  engine::ReplyPromptInput input;
  input.recentMemories = "Date: Jan 5, 2024 at 3:04:05 PM, Sam and Velmora talked about chemistry.";
  input.chatLog = std::string(2000, 'x');
  input.userInput = "I failed my chemistry exam today";
  const std::string prompt = engine::replyPrompt(persona, input);
  for (auto _ : state) benchmark::DoNotOptimize(companion::offlineCompanionAnswer(prompt));
}
BENCHMARK(BM_OfflineCompanionReply);

// One offline embedding of a memory-sized text (about 40 words).
void BM_OfflineEmbedding(benchmark::State& state) {
  const std::string text =
      "Date: Jan 5, 2024 at 3:04:05 PM, Sam and Velmora talked about chemistry, the exam and being nervous. Sam was "
      "feeling down, and Velmora comforted them and promised to help him study for the next one.";
  for (auto _ : state) benchmark::DoNotOptimize(offlineEmbedding(text));
}
BENCHMARK(BM_OfflineEmbedding);

}  // namespace
}  // namespace velmora::gateway

BENCHMARK_MAIN();
