// Loopback round trips through the curl client and the Beast server: the
// fixed cost every gateway call pays before any model or speech work, for
// a chat-sized request and answers from a chat reply to a spoken reply.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/http_client.h"
#include "platform/http_server.h"

namespace velmora::platform {
namespace {

// A server answering every request with `answerBytes` bytes, and a client.
struct Loopback {
  explicit Loopback(std::size_t answerBytes, int threads = 1) {
    HttpServerOptions options;
    options.threads = threads;
    const std::string answer(answerBytes, 'a');
    server = std::move(startHttpServer(options, [answer](ServerRequest, Responder respond) {
                         respond({200, {{"Content-Type", "application/json"}}, answer});
                       }))
                 .value();
    request.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    request.headers = {{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}};
    request.body = std::string(2048, 'p');
  }

  // Sends `count` requests at once and waits for every completion.
  void exchange(int count) {
    std::mutex mutex;
    std::condition_variable done;
    int left = count;
    for (int i = 0; i < count; ++i) {
      client->send(request, [&](HttpResult result) {
        benchmark::DoNotOptimize(result);
        std::lock_guard lock(mutex);
        if (--left == 0) done.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return left == 0; });
  }

  std::unique_ptr<HttpServer> server;
  std::unique_ptr<HttpClient> client = makeCurlHttpClient();
  HttpRequest request;
};

void BM_HttpRoundTrip(benchmark::State& state) {
  Loopback loopback(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) loopback.exchange(1);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HttpRoundTrip)->Arg(1 << 10)->Arg(256 << 10)->Arg(4 << 20)->UseRealTime();

void BM_HttpConcurrentRequests(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  Loopback loopback(1 << 10, 2);
  for (auto _ : state) loopback.exchange(inFlight);
  state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_HttpConcurrentRequests)->Arg(8)->Arg(32)->UseRealTime();

}  // namespace
}  // namespace velmora::platform

BENCHMARK_MAIN();
