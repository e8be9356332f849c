// The chat client's own cost per request, apart from the network and the
// model: the own-key check every request path makes, decoding answers from a
// one-line reply to a long story turn, and a whole request through the
// client on loopback (body, curl, decoding, the hop to the main queue).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/http_client.h"
#include "platform/http_server.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "services/gpt_response.h"
#include "services/openai_gpt_api.h"
#include "services/validation_utils.h"

namespace velmora::services {
namespace {

std::string answerBody(std::size_t contentBytes) {
  return nlohmann::json{{"id", "chatcmpl-1"},
                        {"choices", {{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", std::string(contentBytes, 'a')}}},
                                      {"finish_reason", "stop"}}}},
                        {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 60}}}}
      .dump();
}

void BM_OwnKeyCheck(benchmark::State& state) {
  const std::string key = "sk-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345";
  for (auto _ : state) benchmark::DoNotOptimize(ValidationUtils::ownKeyDecision(true, key));
}
BENCHMARK(BM_OwnKeyCheck);

void BM_DecodeChatAnswer(benchmark::State& state) {
  const std::string body = answerBody(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decodeGPTResponse(body));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodeChatAnswer)->Arg(200)->Arg(4 << 10)->Arg(64 << 10);

void BM_ChatRequestOnLoopback(benchmark::State& state) {
  const std::string body = answerBody(600);
  auto server = std::move(platform::startHttpServer({}, [body](platform::ServerRequest, platform::Responder respond) {
                            respond({200, {}, body});
                          }))
                    .value();
  platform::CapturingLog log;
  platform::ManualQueue queue;
  auto http = platform::makeCurlHttpClient();
  OpenAIGPTAPI client("http://127.0.0.1:" + std::to_string(server->port()) + "/", *http, queue, log);
  const std::string prompt(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    bool answered = false;
    client.requestChatCompletion(prompt, "gpt-3.5-turbo", std::nullopt, 1.0, true, LLMModel::mistral,
                                 [&answered](std::string text) { answered = !text.empty(); });
    while (!answered && queue.waitForTask(std::chrono::seconds(10))) queue.runPending();
  }
}
BENCHMARK(BM_ChatRequestOnLoopback)->Arg(2 << 10)->Arg(16 << 10)->UseRealTime();

}  // namespace
}  // namespace velmora::services

BENCHMARK_MAIN();
