// RequestGuard: the rules every request to the web app passes before it is
// served. The app listens on a loopback address only (until it offers TLS),
// and a page of another site must not reach it through the browser:
//   - the Host header must name this server: a loopback name or the host it
//     was started with (a DNS-rebinding page sends its own name);
//   - a WebSocket upgrade or a POST must come from the app's own origin
//     ("http://" + the Host it was sent to); browsers always send Origin
//     with both;
//   - every response carries a Content-Security-Policy that allows only the
//     app's own origin, and no CORS header ever.
//
// Pure functions and an immutable object; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_server.h"

namespace velmora::server {

// "localhost", an address of 127.0.0.0/8, or "::1" (bracketed or not).
bool isLoopbackHost(std::string_view host);

class RequestGuard {
 public:
  // `host`: the name or address the server was started with.
  explicit RequestGuard(std::string host);

  // The Host header's value when it names this server, else empty.
  std::string allowedHost(const platform::ServerRequest& request) const;
  // True when the request's Origin is exactly "http://" + `host`.
  static bool comesFromOwnOrigin(const platform::ServerRequest& request, std::string_view host);

  // The headers every answer carries; `host` is the allowed Host header of
  // the request (empty when the request was refused).
  static void addSecurityHeaders(platform::ServerResponse& response, std::string_view host);

 private:
  std::string host_;
};

}  // namespace velmora::server
