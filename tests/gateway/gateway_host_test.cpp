#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gateway/embedded_gateway.h"
#include "gateway/gateway_server.h"
#include "gateway_client.h"
#include "platform/io_loops.h"
#include "support/raw_connection.h"
#include "support/recording_server.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;

const std::string kChatBody = R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"Hello"}]})";

// A gateway on 127.0.0.1 whose chat and OpenAI speech go to one recording
// upstream, so a test sees whether a request was forwarded.
struct ForwardingGateway {
  // Declared before server so that it is destroyed after it; the gateway never outlives the
  // upstream it forwards to.
  testing::RecordingServer upstream;
  std::unique_ptr<GatewayServer> server;

  // A constructor cannot use gtest's ASSERT macros, so a failed start is only recorded and leaves
  // server null. Each test therefore asserts server before using it.
  explicit ForwardingGateway(GatewayServerOptions options = {}) {
    // The path tells speech from chat, so one upstream can answer both listeners with a suitable
    // body.
    upstream.setHandler([](const platform::ServerRequest& request) {
      if (request.target.ends_with("/audio/speech")) return platform::ServerResponse{200, {}, "ID3 audio"};
      return platform::ServerResponse{200, {{"Content-Type", "application/json"}}, R"({"choices":[]})"};
    });
    const Environment environment{{"OPENAI_API_KEY", "sk-configured"}, {"OPENAI_BASE_URL", upstream.url() + "v1"}};
    auto started = GatewayServer::start(loadGatewayConfig(environment).value(), environment, std::move(options));
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().description);
    if (started.ok()) server = std::move(started).value();
  }

  static std::uint16_t portOf(const std::string& url) {
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
};

// One of the gateway's two endpoints, with the headers and body that make a valid request there,
// so that only the Host line decides the outcome.
struct Listener {
  const char* name;
  std::uint16_t port;
  std::string headers;  // service headers, each line ending in CRLF
  std::string body;
};

// One request over a fresh connection, with exactly the Host line given
// (none when nullopt).
std::optional<testing::RawConnection::Response> sendWithHost(const Listener& listener,
                                                             const std::optional<std::string>& host,
                                                             const std::string& body) {
  testing::RawConnection connection(listener.port);
  if (!connection.connected()) return std::nullopt;
  std::string request = "POST / HTTP/1.1\r\n";
  // An empty string still sends a Host line without a value, whereas nullopt sends no line at all;
  // both forms are among the cases below.
  if (host) request += "Host: " + *host + "\r\n";
  // Content-Length is computed from the body, and Connection: close asks the server to end the
  // connection after its one answer.
  request += listener.headers + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  connection.send(request);
  return connection.readResponse();
}

TEST(GatewayHost, BothListenersAnswerOnlyToLoopbackNamesAndForwardNothingElse) {
  ForwardingGateway gateway;
  ASSERT_TRUE(gateway.server);
  const Listener listeners[] = {
      {"model", ForwardingGateway::portOf(gateway.server->modelUrl()),
       "X-API-Service: openai-gpt\r\nContent-Type: application/json\r\n", kChatBody},
      {"speech", ForwardingGateway::portOf(gateway.server->speechUrl()),
       "X-API-Service: openai-tts\r\nX-Model: tts-1\r\nX-Voice: nova\r\n", "Hello there"},
  };
  // The port has to be well formed but need not be the listener's own, as both listeners accept
  // 8080. Names are compared without regard to case and as a whole: 127.0.0.1.rebound.example
  // begins like a loopback address but is a foreign name. A bracket left open or a port such as
  // 80x is refused, not repaired.
  const struct {
    std::optional<std::string> host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", true},
      {"127.0.0.1", true},
      {"localhost:8080", true},
      {"LocalHost", true},
      {"127.0.0.2:8081", true},
      {"[::1]:8080", true},
      {"[::1]", true},
      {"rebound.example:8080", false},
      {"rebound.example", false},
      {"127.0.0.1.rebound.example:8080", false},
      {"localhost.rebound.example", false},
      {"192.168.1.20:8080", false},
      {"[::2]:8080", false},
      {"[::1", false},
      {"127.0.0.1:80x", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Listener& listener : listeners) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(listener.name) + " endpoint, Host " + c.host.value_or("(none)"));
      // The upstream is shared by all cases, so each one measures the change in its count from
      // here.
      const std::size_t forwardedBefore = gateway.upstream.requestCount();
      const auto response = sendWithHost(listener, c.host, listener.body);
      ASSERT_TRUE(response.has_value());
      if (c.allowed) {
        EXPECT_EQ(response->status, 200) << response->body;
        // A 200 alone could come from the gateway itself; the count proves that the request
        // reached the upstream.
        EXPECT_EQ(gateway.upstream.requestCount(), forwardedBefore + 1);
        continue;
      }
      EXPECT_EQ(response->status, 403) << response->body;
      const json error = json::parse(response->body, nullptr, false);
      EXPECT_EQ(error["error"]["type"], "forbidden") << response->body;
      EXPECT_EQ(gateway.upstream.requestCount(), forwardedBefore) << "a refused request was forwarded";
    }
  }
  // Seven allowed hosts on two listeners make 14 forwarded requests, and each must carry the
  // configured key.
  for (const auto& request : gateway.upstream.requests()) {
    EXPECT_EQ(*platform::findHeader(request.headers, "Authorization"), "Bearer sk-configured");
  }
}

TEST(GatewayHost, AnOversizedBodyFromAForeignHostIsRefusedForItsHostAndGarbageStaysA400) {
  GatewayServerOptions options;
  // Small enough that the 200-byte body below breaks the limit, which gives the first request two
  // reasons to be refused.
  options.limits.modelBodyLimit = 64;
  ForwardingGateway gateway(std::move(options));
  ASSERT_TRUE(gateway.server);
  const Listener model{"model", ForwardingGateway::portOf(gateway.server->modelUrl()),
                       "X-API-Service: openai-gpt\r\nContent-Type: application/json\r\n", ""};
  const std::string oversized(200, 'x');
  // The Host check has to win over the size check: a foreign host gets 403 and learns nothing
  // about the limit, while the same body under a loopback name gets 413.
  const auto foreign = sendWithHost(model, "rebound.example:8080", oversized);
  ASSERT_TRUE(foreign.has_value());
  EXPECT_EQ(foreign->status, 403) << foreign->body;
  const auto own = sendWithHost(model, "127.0.0.1:8080", oversized);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->status, 413) << own->body;

  // A request that is no HTTP at all stays a plain 400.
  testing::RawConnection garbage(model.port);
  ASSERT_TRUE(garbage.connected());
  garbage.send("NOT HTTP AT ALL\r\n\r\n");
  const auto malformed = garbage.readResponse();
  ASSERT_TRUE(malformed.has_value());
  EXPECT_EQ(malformed->status, 400) << malformed->body;
  // None of the three requests may reach the upstream, whichever error it was given.
  EXPECT_EQ(gateway.upstream.requestCount(), 0u);
}

TEST(GatewayHost, TheAppsOwnClientsKeepReachingIt) {
  ForwardingGateway gateway;
  ASSERT_TRUE(gateway.server);
  const platform::HttpHeaders headers{{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}};
  // The loop client runs on these IoLoops and shares ownership of them, so they stay alive as long
  // as it needs them.
  auto loops = std::make_shared<platform::IoLoops>(1);
  std::unique_ptr<platform::HttpClient> clients[] = {platform::makeCurlHttpClient(),
                                                     platform::makeLoopHttpClient(loops)};
  const std::string modelPort = std::to_string(ForwardingGateway::portOf(gateway.server->modelUrl()));
  for (const auto& client : clients) {
    // Clients derive the Host header from the URL, so the two URLs exercise both the numeric
    // address and the name localhost.
    for (const std::string& url : {gateway.server->modelUrl(), "http://localhost:" + modelPort + "/"}) {
      SCOPED_TRACE(url);
      EXPECT_EQ(postTo(*client, url, headers, kChatBody).status, 200);
    }
  }
  // A client that names another site (as a rebinding page's browser does) is
  // refused whatever it connects to.
  EXPECT_EQ(postTo(*clients[0], gateway.server->modelUrl(), {{"Host", "rebound.example"}, headers[1]}, kChatBody).status,
            403);
  // Two clients times two URLs make four; the refused request must not add a fifth.
  EXPECT_EQ(gateway.upstream.requestCount(), 4u);
}

TEST(GatewayHost, AGatewayOnIpv6LoopbackTakesItsBracketedAddress) {
  GatewayServerOptions options;
  options.host = "::1";
  options.offline = true;
  auto server = GatewayServer::start(GatewayConfig{}, Environment{}, options);
  // A machine without IPv6 cannot bind ::1, which says nothing about the Host check, so the test
  // is skipped there instead of failing.
  if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << server.error().description;
  // An IPv6 address needs brackets in a URL, or its colons could not be told from the one before
  // the port.
  EXPECT_TRUE(server.value()->modelUrl().starts_with("http://[::1]:"));
  auto http = platform::makeCurlHttpClient();
  const platform::HttpHeaders headers{{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}};
  EXPECT_EQ(postTo(*http, server.value()->modelUrl(), headers, kChatBody).status, 200);
  // fe80::1 is a link-local address, not loopback, so it is refused although its brackets and port
  // are well formed. headers[1] carries the service header over.
  EXPECT_EQ(postTo(*http, server.value()->modelUrl(), {{"Host", "[fe80::1]:8080"}, headers[1]}, kChatBody).status, 403);
}

// EmbeddedGateway is started through its own entry point, so the check is repeated for both its
// listeners. It runs offline here, which shows that the check does not depend on forwarding.
TEST(GatewayHost, TheEmbeddedGatewayChecksHostToo) {
  auto gateway = EmbeddedGateway::start(Environment{});
  ASSERT_TRUE(gateway.ok()) << gateway.error().description;
  auto http = platform::makeCurlHttpClient();
  const platform::HttpHeaders chat{{"Content-Type", "application/json"}, {"X-API-Service", "openai-gpt"}};
  EXPECT_EQ(postTo(*http, gateway.value()->modelUrl(), chat, kChatBody).status, 200);
  EXPECT_EQ(postTo(*http, gateway.value()->modelUrl(), {{"Host", "rebound.example"}, chat[1]}, kChatBody).status, 403);
  EXPECT_EQ(postTo(*http, gateway.value()->speechUrl(), {{"Host", "rebound.example"}, {"X-API-Service", "openai-tts"}},
                   "Hello")
                .status,
            403);
}

}  // namespace
}  // namespace velmora::gateway
