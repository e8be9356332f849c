// RequestGuard: the rules every request to the web app passes before it is
// served. The app listens on a loopback address, or on one network address
// when the lock is set and it speaks TLS (networkRefusal); a page of another
// site must not reach it through the browser:
//   - the Host header must name this server: a loopback name or the host it
//     was started with (a DNS-rebinding page sends its own name);
//   - a WebSocket upgrade or a POST must come from the app's own origin
//     ("http://", or "https://" under TLS, + the Host it was sent to);
//     browsers always send Origin with both;
//   - every response carries a Content-Security-Policy that allows only the
//     app's own origin (its WebSocket as ws: or, under TLS, wss:), and no
//     CORS header ever.
//
// Pure functions and an immutable object; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host_header.h"
#include "platform/http_server.h"

namespace velmora::server {

// "localhost", an address of 127.0.0.0/8, or "::1" (bracketed or not).
using platform::isLoopbackHost;

// Why the web app must not listen on `host`, or nothing when it may. A
// loopback name or address is always fine. Any other address lets the
// network reach the conversation, the passcode and the microphone, so it
// needs the lock set (`lockSet`: switched on, with a passcode or passkey)
// and TLS (`tls`); and it must be the one address or name the other device
// uses, not every network at once ("0.0.0.0", "::"), since the Host check
// accepts only that name.
std::optional<std::string> networkRefusal(std::string_view host, bool lockSet, bool tls);

class RequestGuard {
 public:
  // `host`: the name or address the server was started with; `tls`: it
  // serves https and wss.
  RequestGuard(std::string host, bool tls);

  // The Host header's value when it names this server, else empty.
  std::string allowedHost(const platform::ServerRequest& request) const;
  // True when the request's Origin is exactly the app's scheme ("http://",
  // or "https://" under TLS) + `host`.
  bool comesFromOwnOrigin(const platform::ServerRequest& request, std::string_view host) const;

  // The headers every answer carries; `host` is the allowed Host header of
  // the request (empty when the request was refused).
  void addSecurityHeaders(platform::ServerResponse& response, std::string_view host) const;

 private:
  std::string host_;
  bool tls_;
};

}  // namespace velmora::server
