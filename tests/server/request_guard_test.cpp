/*
 * Checks the rules by which the server decides whom it answers and where it may listen.
 * RequestGuard is built from the configured host and a TLS flag; allowedHost vets the Host header,
 * and its result is the kind of value that comesFromOwnOrigin and addSecurityHeaders take as the
 * app's own address. networkRefusal stands apart from it and judges a listening address before any
 * request exists. Each test builds its own guard, so none depends on another.
 */
#include "server/request_guard.h"

#include <gtest/gtest.h>

namespace velmora::server {
namespace {

// Gives a request in which only the headers vary, since the guard's answers are tested through
// Host and Origin alone.
platform::ServerRequest withHeaders(platform::HttpHeaders headers) {
  platform::ServerRequest request;
  request.method = "GET";
  request.target = "/";
  request.headers = std::move(headers);
  return request;
}

TEST(RequestGuardTest, OnlyLoopbackNamesAndTheConfiguredHostAreAllowed) {
  const RequestGuard guard("127.0.0.1", /*tls=*/false);
  const struct {
    std::string host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8765", true},
      {"127.0.0.1", true},
      {"localhost:8765", true},
      {"LOCALHOST:8765", true},
      {"127.1.2.3:80", true},
      {"[::1]:8765", true},
      {"evil.example:8765", false},
      {"127.0.0.1.evil.example:8765", false},
      {"localhost.evil.example", false},
      {"128.0.0.1:8765", false},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"127.0.0.1:80x", false},
      {"[::1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string allowed = guard.allowedHost(withHeaders({{"Host", c.host}}));
    EXPECT_EQ(!allowed.empty(), c.allowed) << c.host;
    if (c.allowed) {
      // The result is the header as it came, with port and letter case, so "LOCALHOST:8765" is not
      // lowered.
      EXPECT_EQ(allowed, c.host);
    }
  }
  EXPECT_TRUE(guard.allowedHost(withHeaders({})).empty()) << "no Host header";
}

TEST(RequestGuardTest, OriginMustBeTheAppsOwnWithItsScheme) {
  const struct {
    bool tls;
    std::optional<std::string> origin;
    bool own;
  } cases[] = {
      {false, "http://127.0.0.1:8765", true},
      {false, "HTTP://127.0.0.1:8765", true},
      {false, "http://127.0.0.1:9999", false},
      {false, "https://127.0.0.1:8765", false},
      {false, "http://evil.example", false},
      {false, "null", false},
      {false, std::nullopt, false},
      {true, "https://127.0.0.1:8765", true},
      {true, "http://127.0.0.1:8765", false},
      {true, "https://evil.example", false},
  };
  for (const auto& c : cases) {
    const RequestGuard guard("127.0.0.1", c.tls);
    platform::HttpHeaders headers{{"Host", "127.0.0.1:8765"}};
    // A missing Origin is tested by leaving the header out, which differs from the literal "null"
    // that browsers send for opaque origins.
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    EXPECT_EQ(guard.comesFromOwnOrigin(withHeaders(headers), "127.0.0.1:8765"), c.own)
        << c.origin.value_or("(none)") << (c.tls ? " under TLS" : "");
  }
}

// Loopback needs neither lock nor TLS, other addresses need both. An address that means every
// interface is refused even with both, in each spelling listed, such as "0", "0x0" and "0:0::0".
TEST(RequestGuardTest, ANetworkAddressNeedsTheLockAndTls) {
  const struct {
    std::string host;
    bool lockSet;
    bool tls;
    bool refused;
    std::string says;
  } cases[] = {
      {"127.0.0.1", false, false, false, ""},
      {"localhost", false, true, false, ""},
      {"::1", true, false, false, ""},
      {"192.168.1.20", true, true, false, ""},
      {"velmora.local", true, true, false, ""},
      {"192.168.1.20", false, true, true, "the lock switched on"},
      {"192.168.1.20", true, false, true, "TLS (--tls-cert with --tls-key, or --tls-self-signed)"},
      {"192.168.1.20", false, false, true, "the lock switched on (a passcode or passkey, in the settings) and TLS"},
      {"0.0.0.0", true, true, true, "every network at once"},
      {"::", true, true, true, "every network at once"},
      {"[::]", true, true, true, "every network at once"},
      {"0", true, true, true, "every network at once"},
      {"0x0", true, true, true, "every network at once"},
      {"000.000.000.000", true, true, true, "every network at once"},
      {"0:0::0", true, true, true, "every network at once"},
      {"", true, true, true, "every network at once"},
      {"127.0.0.2", false, false, false, ""},
      {"10.0.0.1", false, false, true, "the lock switched on"},
      {"fe80::1", true, false, true, "TLS (--tls-cert"},
  };
  for (const auto& c : cases) {
    const auto refusal = networkRefusal(c.host, c.lockSet, c.tls);
    // The text is looked at only after a refusal, so the empty `says` of the allowed rows is never
    // searched for.
    ASSERT_EQ(refusal.has_value(), c.refused) << c.host << " lock " << c.lockSet << " tls " << c.tls;
    if (refusal) {
      EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
    }
  }
  // With the lock set and TLS off, the message must not mention the lock, or the user would look
  // for a setting that is already on.
  EXPECT_EQ(networkRefusal("192.168.1.20", true, false).value().find("lock"), std::string::npos)
      << "names only what is missing";
}

TEST(RequestGuardTest, EveryAnswerLimitsItselfToTheOwnOrigin) {
  platform::ServerResponse response;
  RequestGuard("127.0.0.1", /*tls=*/false).addSecurityHeaders(response, "127.0.0.1:8765");
  const std::string* policy = platform::findHeader(response.headers, "Content-Security-Policy");
  ASSERT_TRUE(policy);
  EXPECT_TRUE(policy->starts_with("default-src 'self';"));
  // The WebSocket address is written out with the port from the host argument, beside 'self' for
  // plain requests.
  EXPECT_NE(policy->find("connect-src 'self' ws://127.0.0.1:8765;"), std::string::npos);
  EXPECT_NE(policy->find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(platform::findHeader(response.headers, "X-Content-Type-Options"), nullptr);
  for (const auto& [name, value] : response.headers) {
    // An Access-Control header would let scripts of other origins read answers, so none may
    // appear, whatever its value.
    EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    EXPECT_NE(name, "Set-Cookie");
  }
}

TEST(RequestGuardTest, UnderTlsThePageMayConnectOnlyToItsOwnSecureWebSocket) {
  platform::ServerResponse response;
  RequestGuard("192.168.1.20", /*tls=*/true).addSecurityHeaders(response, "192.168.1.20:8765");
  const std::string* policy = platform::findHeader(response.headers, "Content-Security-Policy");
  ASSERT_TRUE(policy);
  EXPECT_NE(policy->find("connect-src 'self' wss://192.168.1.20:8765;"), std::string::npos) << *policy;
  EXPECT_EQ(policy->find("ws://"), std::string::npos) << *policy;
}

}  // namespace
}  // namespace velmora::server
