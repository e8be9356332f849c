/*
 * Decides from text alone, without resolving names, whether a Host header names this server.
 * hostPart strips the port and turns a malformed value into an empty one, which is refused; the
 * rest is compared with the loopback names and the server's own host.
 */
#include "platform/host_header.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/http_client.h"

namespace velmora::platform {

namespace {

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
    // The length is checked before std::stoi, so a long run of digits cannot make it throw.
    if (!isDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    begin = end + 1;
  }
  return parts == 4;
}

// The host part of a Host header ("name", "name:port", "[v6]:port"), or
// empty when the header is malformed.
std::string_view hostPart(std::string_view header) {
  if (header.starts_with('[')) {
    const std::size_t close = header.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && isDigits(rest.substr(1)))) return {};
    return header.substr(0, close + 1);
  }
  const std::size_t colon = header.find(':');
  // A bare "::1" splits at its first colon and leaves ":1", which is no port, so an IPv6 address
  // needs brackets here.
  if (colon != std::string_view::npos && !isDigits(header.substr(colon + 1))) return {};
  return header.substr(0, colon);
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  return equalsIgnoringCase(host, "localhost") || host == "::1" || host == "[::1]" || isLoopbackIPv4(host);
}

bool hostHeaderNamesServer(std::string_view hostHeader, std::string_view serverHost) {
  const std::string_view host = hostPart(hostHeader);
  if (host.empty()) return false;
  // "[::1]" becomes "::1", to match a server host given without brackets.
  const bool bracketedMatch = host.starts_with('[') && equalsIgnoringCase(host.substr(1, host.size() - 2), serverHost);
  return isLoopbackHost(host) || equalsIgnoringCase(host, serverHost) || bracketedMatch;
}

}  // namespace velmora::platform
