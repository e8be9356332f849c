// Loopback round trips through an HTTP client and the Beast server: the
// fixed cost every gateway call pays before any model or speech work, for
// a chat-sized request and answers from a chat reply to a spoken reply. The
// second argument picks the client: 0 curl on its own thread, 1 the loops'
// own client (what the gateway uses for http:// upstreams) on one loop.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/http_client.h"
#include "platform/http_server.h"
#include "platform/io_loops.h"

namespace velmora::platform {
namespace {

// A server answering every request with `answerBytes` bytes, and a client.
struct Loopback {
  Loopback(std::size_t answerBytes, std::int64_t clientKind, int threads = 1) {
    client = clientKind == 0 ? makeCurlHttpClient() : makeLoopHttpClient(clientLoops);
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
  std::shared_ptr<IoLoops> clientLoops = std::make_shared<IoLoops>(1);
  std::unique_ptr<HttpClient> client;
  HttpRequest request;
};

void BM_HttpRoundTrip(benchmark::State& state) {
  Loopback loopback(static_cast<std::size_t>(state.range(0)), state.range(1));
  for (auto _ : state) loopback.exchange(1);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HttpRoundTrip)->ArgsProduct({{1 << 10, 256 << 10, 4 << 20}, {0, 1}})->UseRealTime();

void BM_HttpConcurrentRequests(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  Loopback loopback(1 << 10, state.range(1), 2);
  for (auto _ : state) loopback.exchange(inFlight);
  state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_HttpConcurrentRequests)->ArgsProduct({{8, 32}, {0, 1}})->UseRealTime();

}  // namespace
}  // namespace velmora::platform

BENCHMARK_MAIN();
