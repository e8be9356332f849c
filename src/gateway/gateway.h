// Gateway: turns one request at the model or speech endpoint into one
// response, through the route table.
//
// Checks, in order: a Host header naming this gateway, a loopback name or
// the host it listens on (else 403: a page of another site that had its name
// resolve here must not spend the configured keys), path "/" (else 404),
// method POST (else 405), a known "X-API-Service" that this endpoint takes
// (else 400), the service's body limit (else 413), a configured provider
// (else 503), and for the model endpoint a body that is a JSON object nested
// at most kMaxJsonDepth deep (else 400); then the provider answers. Every
// failure, and any exception a provider lets slip, becomes a JSON error
// {"error":{"message","type"}} with its status. Exactly one access-log line
// is written per request: endpoint, service, status, duration and the sizes
// of request and response bodies. Keys and bodies are never logged.
//
// handle() is called on the listeners' I/O threads, concurrently; it never
// blocks. A body over `inlineBodyLimit` is checked and served on the
// gateway's own worker thread instead, so one large request cannot stall a
// listener; at most `largeBodyQueue` of them wait (more: 503). The Gateway
// is immutable after construction except for stop(); the Log it writes to
// must outlive it and every request it is serving.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "gateway/route_table.h"
#include "platform/bounded_worker.h"
#include "platform/http_server.h"
#include "platform/log.h"

namespace velmora::gateway {

struct GatewayLimits {
  std::size_t modelBodyLimit = std::size_t{4} << 20;   // prompts carry memories and chat logs
  std::size_t speechBodyLimit = std::size_t{64} << 10;  // one spoken reply, at most 500 characters
  std::size_t recordingBodyLimit = std::size_t{4} << 20;  // a 60-second recording to transcribe
  std::size_t inlineBodyLimit = std::size_t{64} << 10;  // larger bodies go to the worker thread
  std::size_t largeBodyQueue = 16;
};

class Gateway {
 public:
  // `host`: the name or address the listeners were started with.
  // `accessLog` may be null: no access lines are written.
  Gateway(RouteTable routes, GatewayLimits limits, std::string host, platform::Log* accessLog);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  void handle(Endpoint endpoint, platform::ServerRequest request, platform::Responder respond) const;
  // The answer, in the gateway's error form and with its access line, to a
  // request the HTTP server refused before reading it whole (see OwnAnswer);
  // a body over the limit from a foreign Host is refused with 403 instead.
  platform::ServerResponse answerUnread(Endpoint endpoint, int status, std::string message,
                                        const platform::ServerRequest& head) const;

  // The largest body any service of the endpoint takes.
  std::size_t bodyLimit(Endpoint endpoint) const;
  std::size_t bodyLimit(const ServiceInfo& service) const;

  // Ends the worker thread: requests still waiting for it are answered 503.
  // REQUIRES: no handle() is running or will run (the listeners stopped),
  // and the providers are still alive. Idempotent.
  void stop();

 private:
  bool namesThisGateway(const platform::ServerRequest& request) const;

  RouteTable routes_;
  GatewayLimits limits_;
  std::string host_;
  platform::Log* accessLog_;
  std::unique_ptr<platform::BoundedWorker> largeBodies_;
};

}  // namespace velmora::gateway
