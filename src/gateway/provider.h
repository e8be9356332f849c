// Provider: what serves one gateway service ("openai-gpt", "openai-tts", ...).
//
// The gateway has already checked the path, the method, the service name and
// the body size when it calls serve(). A provider answers exactly once by
// calling `reply`, at once or later and from any thread, with the response
// to send or a GatewayFailure. It must not block the calling I/O thread on
// the network (use platform::HttpClient) and must not throw; the gateway
// still turns a stray exception into a 500 so nothing escapes a handler.
//
// Providers are shared between both listeners' I/O threads: serve() may run
// concurrently and must guard any state of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "gateway/gateway_failure.h"
#include "platform/http_client.h"
#include "platform/http_server.h"

namespace velmora::gateway {

struct ProviderRequest {
  std::string service;            // the "X-API-Service" value, one of the known services
  platform::HttpHeaders headers;  // every request header, as received
  std::string body;
  // The caller's own key from "X-API-Key"; it replaces the provider's key for
  // this call. Never logged.
  std::optional<std::string> apiKey;
};

using ProviderOutcome = std::variant<platform::ServerResponse, GatewayFailure>;
using ProviderReply = std::function<void(ProviderOutcome)>;

class Provider {
 public:
  virtual ~Provider() = default;
  virtual void serve(ProviderRequest request, ProviderReply reply) = 0;
};

}  // namespace velmora::gateway
