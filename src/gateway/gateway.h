// Gateway: turns one request at the model or speech endpoint into one
// response, through the route table.
//
// Checks, in order: path "/" (else 404), method POST (else 405), a known
// "X-API-Service" that this endpoint takes (else 400), the body limit (else
// 413), a configured provider (else 503); then the provider answers. Every
// failure, and any exception a provider lets slip, becomes a JSON error
// {"error":{"message","type"}} with its status. Exactly one access-log line
// is written per request: endpoint, service, status, duration and the sizes
// of request and response bodies. Keys and bodies are never logged.
//
// handle() is called on the listeners' I/O threads, concurrently; it never
// blocks. The Gateway is immutable after construction; the Log it writes to
// must outlive it and every request it is serving.
#pragma once

#include <cstddef>

#include "gateway/route_table.h"
#include "platform/http_server.h"
#include "platform/log.h"

namespace velmora::gateway {

struct GatewayLimits {
  std::size_t modelBodyLimit = std::size_t{4} << 20;   // prompts carry memories and chat logs
  std::size_t speechBodyLimit = std::size_t{64} << 10;  // one spoken reply, at most 500 characters
};

class Gateway {
 public:
  // `accessLog` may be null: no access lines are written.
  Gateway(RouteTable routes, GatewayLimits limits, platform::Log* accessLog);

  void handle(Endpoint endpoint, platform::ServerRequest request, platform::Responder respond) const;
  // The answer, in the gateway's error form and with its access line, to a
  // request the HTTP server refused before reading it whole (see OwnAnswer).
  platform::ServerResponse answerUnread(Endpoint endpoint, int status, std::string message,
                                        const platform::ServerRequest& head) const;

  std::size_t bodyLimit(Endpoint endpoint) const;

 private:
  RouteTable routes_;
  GatewayLimits limits_;
  platform::Log* accessLog_;
};

}  // namespace velmora::gateway
