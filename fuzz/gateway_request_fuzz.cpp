// The gateway's request handling on any request, with the offline providers
// (no network): the first bytes pick the endpoint, method, path, Host and
// service; the rest is the body. Every request gets exactly one well-formed answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "fuzz/fuzz_check.h"
#include "gateway/gateway.h"
#include "gateway/gateway_config.h"
#include "gateway/providers.h"

using namespace velmora;

namespace {

// Turns each fuzz input into one request, passes it to a gateway shared by the whole run, and
// blocks until the callback has filled an Answer that the checks then read. The callback may run
// on another thread, so count and response are touched only under the Answer's mutex.
std::unique_ptr<gateway::Gateway> makeGateway() {
  static const gateway::Environment environment;
  static const gateway::GatewayConfig config = gateway::loadGatewayConfig(environment).value();
  const gateway::ProviderContext context{config, environment, nullptr, true};
  return std::make_unique<gateway::Gateway>(gateway::assembleRoutes(context).value(), gateway::GatewayLimits{},
                                            "127.0.0.1", nullptr);
}

// Waits for the one answer (speech answers from a worker thread).
struct Answer {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  platform::ServerResponse response;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused, so whatever state the gateway keeps carries over between
  // inputs.
  static const std::unique_ptr<gateway::Gateway> handler = makeGateway();
  // Two selector bytes are required, or size - 2 below would wrap; exactly two give an empty body.
  if (size < 2) return 0;
  const auto services = gateway::knownServices();
  const std::uint8_t pick = data[0];
  const std::uint8_t serviceByte = data[1];

  platform::ServerRequest request;
  // For example, pick 9 (bits 1 and 8) is a POST to /v1 on the speech endpoint, with the loopback
  // Host and no key.
  request.method = (pick & 1) ? "POST" : "GET";
  request.target = (pick & 2) ? "/" : "/v1";
  request.headers.push_back({"Host", (pick & 16) ? "rebound.example:8080" : "127.0.0.1:8080"});
  // Larger bytes send no service header: with 5 services, 7 names index 2 and 200 names none. An
  // empty list never reaches the modulo.
  if (serviceByte < services.size() * 16) {
    request.headers.push_back({"X-API-Service", std::string(services[serviceByte % services.size()].name)});
  }
  if (pick & 4) request.headers.push_back({"X-API-Key", "sk-" + std::string(48, 'a')});
  request.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto endpoint = (pick & 8) ? gateway::Endpoint::speech : gateway::Endpoint::model;

  // Shared with the callback, because this function can return between the callback's unlock and
  // its notify_all.
  auto answer = std::make_shared<Answer>();
  handler->handle(endpoint, std::move(request), [answer](platform::ServerResponse response) {
    {
      std::lock_guard lock(answer->mutex);
      ++answer->count;
      answer->response = std::move(response);
    }
    answer->arrived.notify_all();
  });
  // An answer given before handle returned already satisfies the predicate, so its earlier
  // notification is not missed.
  std::unique_lock lock(answer->mutex);
  FUZZ_CHECK(answer->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return answer->count > 0; }),
             "every request is answered");
  FUZZ_CHECK(answer->count == 1, "a request is answered once");
  const platform::ServerResponse& response = answer->response;
  FUZZ_CHECK(response.status >= 200 && response.status < 600, "the status is an HTTP status");
  if (response.status >= 400) {
    // With exceptions off, a malformed body parses to a discarded value, which is not an object
    // and fails the check.
    const auto error = nlohmann::json::parse(response.body, nullptr, false);
    FUZZ_CHECK(error.is_object() && error.contains("error"), "a failure has the gateway's error form");
  }
  return 0;
}
