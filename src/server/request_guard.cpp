/*
 * Decides whether the server may listen on a host, whether a request's headers name this server,
 * and which headers confine the page in the browser. For a request, allowedHost() comes first: its
 * result is the host that comesFromOwnOrigin() and addSecurityHeaders() take. An empty result
 * stands for a refused host, and no origin matches it. Hosts and origins are compared in lower
 * case.
 */
#include "server/request_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace velmora::server {
namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can become.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Empty text is not digits, which is how "name:" with no port and an address with an empty part
// are turned down.
bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An IPv4 address of 127.0.0.0/8 in dotted decimal.
bool isLoopbackIPv4(std::string_view host) {
  int parts = 0;
  std::size_t begin = 0;
  while (begin <= host.size()) {
    const std::size_t end = std::min(host.find('.', begin), host.size());
    const std::string_view part = host.substr(begin, end - begin);
    // The length is tested before std::stoi, which would throw on a run of digits too long for an
    // int.
    if (!isDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    begin = end + 1;
  }
  return parts == 4;
}

// The host part of a Host header ("name", "name:port", "[v6]:port"), or
// empty when the header is malformed.
std::string hostPart(std::string_view header) {
  if (header.starts_with('[')) {
    const std::size_t close = header.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && isDigits(rest.substr(1)))) return {};
    // The brackets stay in the result: "[::1]:8080" gives "[::1]".
    return std::string(header.substr(0, close + 1));
  }
  const std::size_t colon = header.find(':');
  // An IPv6 address without brackets ends here: in "::1" the text after the first colon is ":1",
  // which is not a port.
  if (colon != std::string_view::npos && !isDigits(header.substr(colon + 1))) return {};
  return std::string(header.substr(0, colon));
}

// True for an address that stands for every interface at once, in any form
// the resolver takes it: "0.0.0.0", "0", "0x0", "::", "[::]", "0:0::0", or
// nothing at all.
bool meansEveryInterface(std::string_view host) {
  std::string bare(host);
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (bare.empty()) return true;
  in_addr v4{};
  // inet_aton takes the short and hexadecimal forms that inet_pton does not, so IPv4 is tried with
  // it first.
  if (::inet_aton(bare.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
  in6_addr v6{};
  return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

const std::string* header(const platform::ServerRequest& request, std::string_view name) {
  return platform::findHeader(request.headers, name);
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  const std::string lower = lowerAscii(host);
  return lower == "localhost" || lower == "::1" || lower == "[::1]" || isLoopbackIPv4(lower);
}

std::optional<std::string> networkRefusal(std::string_view host, bool lockSet, bool tls) {
  if (isLoopbackHost(host)) return std::nullopt;
  // Tested before the lock and TLS, so that no combination of the two permits such an address.
  if (meansEveryInterface(host)) {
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

RequestGuard::RequestGuard(std::string host, bool tls) : host_(lowerAscii(host)), tls_(tls) {}

std::string RequestGuard::allowedHost(const platform::ServerRequest& request) const {
  const std::string* value = header(request, "Host");
  if (!value) return {};
  const std::string host = lowerAscii(hostPart(*value));
  if (host.empty()) return {};
  // A server started with a bare IPv6 address finds it bracketed in the Host header; taking size
  // minus 2 characters from index 1 drops both brackets.
  const bool bracketedMatch = host.starts_with('[') && host.substr(1, host.size() - 2) == host_;
  if (!isLoopbackHost(host) && host != host_ && !bracketedMatch) return {};
  // Returned as received, port included, because the Origin comparison needs the port as well.
  return *value;
}

bool RequestGuard::comesFromOwnOrigin(const platform::ServerRequest& request, std::string_view host) const {
  const std::string* origin = header(request, "Origin");
  return origin && !host.empty() && lowerAscii(*origin) == (tls_ ? "https://" : "http://") + lowerAscii(host);
}

void RequestGuard::addSecurityHeaders(platform::ServerResponse& response, std::string_view host) const {
  // The page's own origin for everything; its WebSocket named as well, since
  // not every browser counts ws: or wss: under 'self'.
  std::string connect = "connect-src 'self'";
  if (!host.empty()) connect += (tls_ ? " wss://" : " ws://") + std::string(host);
  // Headers are appended, not replaced, so a second call on the same response would repeat them.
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
