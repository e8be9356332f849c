/*
 * Checks from one table which Host values count as naming a server: a loopback name or the
 * server's own host, in any letter case, with or without a numeric port.
 */
#include "platform/host_header.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

TEST(HostHeaderTest, NamesTheServerOnlyByALoopbackNameOrItsOwnHost) {
  const struct {
    std::string serverHost;
    std::string hostHeader;
    bool names;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:8080", true},
      {"127.0.0.1", "localhost", true},
      {"127.0.0.1", "[::1]:8080", true},
      {"127.0.0.1", "192.168.1.20:8080", false},
      {"192.168.1.20", "192.168.1.20:8080", true},
      {"192.168.1.20", "192.168.1.20", true},
      {"192.168.1.20", "localhost:8080", true},
      {"192.168.1.20", "192.168.1.21:8080", false},
      {"192.168.1.20", "192.168.1.20.rebound.example", false},
      {"192.168.1.20", "192.168.1.20:http", false},
      {"gateway.lan", "Gateway.LAN:8080", true},
      {"Gateway.LAN", "gateway.lan", true},
      {"gateway.lan", "gateway.lan.rebound.example", false},
      {"gateway.lan", "lan", false},
      {"fe80::1", "[fe80::1]:8080", true},
      {"fe80::1", "[FE80::1]", true},
      {"fe80::1", "fe80::1", false},  // a Host field brackets an IPv6 address
      {"[fe80::1]", "[fe80::1]:8080", true},
      {"fe80::1", "[fe80::2]:8080", false},
      {"0.0.0.0", "192.168.1.20:8080", false},
      {"", "", false},
      {"", ":8080", false},
  };
  for (const auto& c : cases) {
    // The call takes the header first, while the table lists the server's host first. Both are
    // strings, so a swap would still compile.
    EXPECT_EQ(hostHeaderNamesServer(c.hostHeader, c.serverHost), c.names)
        << "Host " << c.hostHeader << " at a server on " << c.serverHost;
  }
}

}  // namespace
}  // namespace velmora::platform
