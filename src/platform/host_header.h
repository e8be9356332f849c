// The Host check every listener of ours makes before it serves a request.
// A page of another site that has its name resolve to our address (DNS
// rebinding) still sends its own name in Host, so a listener answers only to
// a loopback name or the host it was started with. A missing or malformed
// Host names nothing (HTTP/1.1 requires the field).
//
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace velmora::platform {

// "localhost", an address of 127.0.0.0/8, or "::1" (bracketed or not), in
// any letter case.
bool isLoopbackHost(std::string_view host);

// True when the Host header value `hostHeader` ("name", "name:port",
// "[v6]" or "[v6]:port") names a loopback host or `serverHost`, the name or
// address the server was started with (letter case aside; an IPv6 address
// with or without its brackets).
bool hostHeaderNamesServer(std::string_view hostHeader, std::string_view serverHost);

}  // namespace velmora::platform
