/*
 * Decides whether the server may listen on a host, and checks and dresses each request once it
 * does. networkRefusal runs before the server starts and gives a reason or nothing. After that the
 * Host check comes first: the value allowedHost returns is what the origin check compares against
 * and what the content policy names for the WebSocket. An empty value stands for a refused request
 * throughout.
 */
#include "server/request_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "platform/host_header.h"

namespace velmora::server {
namespace {

// True for an address that stands for every interface at once, in any form
// the resolver takes it: "0.0.0.0", "0", "0x0", "::", "[::]", "0:0::0", or
// nothing at all.
bool meansEveryInterface(std::string_view host) {
  std::string bare(host);
  // inet_pton takes no brackets, so "[::]" is tried as "::"; "[]" becomes empty and counts as
  // every interface.
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (bare.empty()) return true;
  in_addr v4{};
  // inet_aton also reads short and hexadecimal forms, so "0" and "0x0" both give address 0 here.
  if (::inet_aton(bare.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
  in6_addr v6{};
  return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

const std::string* header(const platform::ServerRequest& request, std::string_view name) {
  return platform::findHeader(request.headers, name);
}

}  // namespace

std::optional<std::string> networkRefusal(std::string_view host, bool lockSet, bool tls) {
  if (isLoopbackHost(host)) return std::nullopt;
  if (meansEveryInterface(host)) {
    // The caller puts this after "Refusing to listen on ...: " and adds the full stop, so the
    // reasons end without one.
    return "it means every network at once; give the one address or name the other device will use, "
           "such as 192.168.1.20";
  }
  if (lockSet && tls) return std::nullopt;
  std::string missing;
  if (!lockSet) missing = "the lock switched on (a passcode or passkey, in the settings)";
  if (!tls) {
    if (!missing.empty()) missing += " and ";
    missing += "TLS (--tls-cert with --tls-key, or --tls-self-signed)";
  }
  return "other devices on the network could reach the conversation, which needs " + missing +
         "; without them it listens on this computer only (127.0.0.1, ::1 or localhost)";
}

RequestGuard::RequestGuard(std::string host, bool tls) : host_(std::move(host)), tls_(tls) {}

std::string RequestGuard::allowedHost(const platform::ServerRequest& request) const {
  const std::string* value = header(request, "Host");
  if (!value || !platform::hostHeaderNamesServer(*value, host_)) return {};
  return *value;
}

bool RequestGuard::comesFromOwnOrigin(const platform::ServerRequest& request, std::string_view host) const {
  const std::string* origin = header(request, "Origin");
  return origin && !host.empty() &&
         platform::equalsIgnoringCase(*origin, (tls_ ? "https://" : "http://") + std::string(host));
}

void RequestGuard::addSecurityHeaders(platform::ServerResponse& response, std::string_view host) const {
  // The page's own origin for everything; its WebSocket named as well, since
  // not every browser counts ws: or wss: under 'self'.
  std::string connect = "connect-src 'self'";
  if (!host.empty()) connect += (tls_ ? " wss://" : " ws://") + std::string(host);
  // Headers are appended, not replaced, so call this once per response. base-uri, form-action and
  // frame-ancestors do not fall back to default-src and must be spelled out.
  response.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
      "media-src 'self' blob:; font-src 'self'; " + connect +
          "; worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
          "frame-ancestors 'none'");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
  response.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
}

}  // namespace velmora::server
