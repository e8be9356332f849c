#include "server/request_guard.h"

#include <gtest/gtest.h>

namespace velmora::server {
namespace {

platform::ServerRequest withHeaders(platform::HttpHeaders headers) {
  platform::ServerRequest request;
  request.method = "GET";
  request.target = "/";
  request.headers = std::move(headers);
  return request;
}

TEST(RequestGuardTest, OnlyLoopbackNamesAndTheConfiguredHostAreAllowed) {
  const RequestGuard guard("127.0.0.1");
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
      EXPECT_EQ(allowed, c.host);
    }
  }
  EXPECT_TRUE(guard.allowedHost(withHeaders({})).empty()) << "no Host header";
}

TEST(RequestGuardTest, OriginMustBeTheAppsOwn) {
  const struct {
    std::optional<std::string> origin;
    bool own;
  } cases[] = {
      {"http://127.0.0.1:8765", true},
      {"HTTP://127.0.0.1:8765", true},
      {"http://127.0.0.1:9999", false},
      {"https://127.0.0.1:8765", false},
      {"http://evil.example", false},
      {"null", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    platform::HttpHeaders headers{{"Host", "127.0.0.1:8765"}};
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    EXPECT_EQ(RequestGuard::comesFromOwnOrigin(withHeaders(headers), "127.0.0.1:8765"), c.own)
        << c.origin.value_or("(none)");
  }
}

TEST(RequestGuardTest, EveryAnswerLimitsItselfToTheOwnOrigin) {
  platform::ServerResponse response;
  RequestGuard::addSecurityHeaders(response, "127.0.0.1:8765");
  const std::string* policy = platform::findHeader(response.headers, "Content-Security-Policy");
  ASSERT_TRUE(policy);
  EXPECT_TRUE(policy->starts_with("default-src 'self';"));
  EXPECT_NE(policy->find("connect-src 'self' ws://127.0.0.1:8765;"), std::string::npos);
  EXPECT_NE(policy->find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(platform::findHeader(response.headers, "X-Content-Type-Options"), nullptr);
  for (const auto& [name, value] : response.headers) {
    EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    EXPECT_NE(name, "Set-Cookie");
  }
}

}  // namespace
}  // namespace velmora::server
