/*
 * Checks how the gateway turns an HTTP request into a provider call and back: the Host, path,
 * method, service and body checks, the form of failures, the access log, and whether a large body
 * ties up the server's threads. The tests put small stub providers in a RouteTable, move the table
 * into a Gateway, call handle() with a request from post(), and inspect the ServerResponse given
 * to the callback. Stubs that reply inside serve() let them read the answer as soon as handle()
 * returns. The large-body test goes through a real HTTP server and client instead, with a provider
 * that waits until the test releases it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "gateway/gateway.h"
#include "platform/http_server.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;
using platform::ServerRequest;
using platform::ServerResponse;

// Answers with what it was asked, so a test sees what reached the provider.
class EchoProvider final : public Provider {
 public:
  // An absent key is echoed as an empty string, so a test can compare apiKey directly but cannot
  // tell a missing key from an empty one.
  void serve(ProviderRequest request, ProviderReply reply) override {
    const json echo = {{"service", request.service}, {"body", request.body}, {"apiKey", request.apiKey.value_or("")}};
    reply(jsonResponse(echo.dump()));
  }
};

// Throws without touching its reply. The routing test expects this to become a 500 internal_error
// answer, not an exception that leaves handle().
class ThrowingProvider final : public Provider {
 public:
  void serve(ProviderRequest, ProviderReply) override { throw std::runtime_error("boom"); }
};

// Returns without calling the reply, which is destroyed unused when serve() ends. The caller must
// still get an answer, and the routing test expects a 500.
class SilentProvider final : public Provider {
 public:
  void serve(ProviderRequest, ProviderReply) override {}
};

// The gateway is given a pointer to log, so log is declared first: members are destroyed in
// reverse order, and the log outlives the gateway that writes to it.
struct Fixture {
  platform::CapturingLog log;
  std::unique_ptr<Gateway> gateway;

  Fixture() {
    RouteTable routes;
    // The elevenlabs-text2speech service gets no provider here, which is what produces the 503
    // case. The checks are EXPECT_TRUE because gtest's ASSERT_ macros contain a return statement
    // that a constructor does not accept.
    EXPECT_TRUE(routes.set(kChatService, std::make_shared<EchoProvider>()).ok());
    EXPECT_TRUE(routes.set(kEmbeddingService, std::make_shared<ThrowingProvider>()).ok());
    EXPECT_TRUE(routes.set(kMixtralService, std::make_shared<SilentProvider>()).ok());
    EXPECT_TRUE(routes.set(kOpenAiSpeechService, std::make_shared<EchoProvider>()).ok());
    // Model bodies may have 64 bytes and speech bodies 16, so the over-limit cases send 65 and 17.
    // Any other request sent through this fixture has to fit these small limits too.
    gateway = std::make_unique<Gateway>(std::move(routes), GatewayLimits{64, 16}, "127.0.0.1", &log);
  }

  // Handlers of these providers answer before handle() returns.
  ServerResponse send(Endpoint endpoint, ServerRequest request) {
    // The callback writes to these locals by reference, so it has to run before send() returns.
    std::optional<ServerResponse> answer;
    int answers = 0;
    gateway->handle(endpoint, std::move(request), [&](ServerResponse response) {
      answer = std::move(response);
      ++answers;
    });
    // The count catches both a missing and a repeated answer. With no answer the test is marked as
    // failed and gets a default response, so it goes on without reading an empty optional.
    EXPECT_EQ(answers, 1);
    return answer.value_or(ServerResponse{});
  }
};

// Sent to a gateway on 127.0.0.1, as the app's clients address it.
ServerRequest post(std::string service, std::string body = "{}") {
  // Host has to stay the first header, because tests replace headers.front() to send another host.
  return ServerRequest{"POST",
                       "/",
                       {{"Host", "127.0.0.1:8080"},
                        {"Content-Type", "application/json"},
                        {"X-API-Service", std::move(service)}},
                       std::move(body)};
}

TEST(GatewayRouting, EveryFailureIsAJsonErrorWithItsStatus) {
  struct Case {
    const char* name;
    Endpoint endpoint;
    ServerRequest request;
    int status;
    const char* type;
  };
  ServerRequest noService{"POST", "/", {{"Host", "127.0.0.1:8080"}}, "{}"};
  ServerRequest foreignHost = post("openai-gpt");
  foreignHost.headers.front().second = "rebound.example:8080";
  ServerRequest wrongPath = post("openai-gpt");
  wrongPath.target = "/v1/chat/completions";
  ServerRequest wrongMethod = post("openai-gpt");
  wrongMethod.method = "GET";
  // The 65 x characters are not JSON either, so the 413 shows that the size check comes before the
  // JSON check. "openai-tts" has a provider in the fixture, so its 400 at the model endpoint comes
  // from the wrong endpoint and not from a missing provider. "OpenAI-GPT" pins that service names
  // are compared with their case.
  const Case cases[] = {
      {"another site's Host", Endpoint::model, foreignHost, 403, "forbidden"},
      {"missing service", Endpoint::model, noService, 400, "invalid_request_error"},
      {"unknown service", Endpoint::model, post("gpt-5"), 400, "invalid_request_error"},
      {"service names are exact", Endpoint::model, post("OpenAI-GPT"), 400, "invalid_request_error"},
      {"speech service at the model endpoint", Endpoint::model, post("openai-tts"), 400, "invalid_request_error"},
      {"model service at the speech endpoint", Endpoint::speech, post("openai-gpt"), 400, "invalid_request_error"},
      {"wrong path", Endpoint::model, wrongPath, 404, "not_found"},
      {"wrong method", Endpoint::model, wrongMethod, 405, "method_not_allowed"},
      {"model body over its limit", Endpoint::model, post("openai-gpt", std::string(65, 'x')), 413,
       "request_too_large"},
      {"speech body over its limit", Endpoint::speech, post("openai-tts", std::string(17, 'x')), 413,
       "request_too_large"},
      {"no provider configured", Endpoint::speech, post("elevenlabs-text2speech"), 503, "missing_credentials"},
      {"provider throws", Endpoint::model, post("openai-embedding"), 500, "internal_error"},
      {"provider drops its reply", Endpoint::model, post("mixtral-8x7b-instruct"), 500, "internal_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts with an empty log, so the size check below means exactly
    // one access line per request, refused ones included.
    Fixture fixture;
    const ServerResponse response = fixture.send(c.endpoint, c.request);
    EXPECT_EQ(response.status, c.status);
    // With exceptions turned off, a body that is not JSON gives a discarded value. The is_object()
    // check then fails and prints the body, where a throw would hide it.
    const json body = json::parse(response.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response.body;
    EXPECT_EQ(body["error"]["type"], c.type);
    EXPECT_TRUE(body["error"]["message"].is_string() && !body["error"]["message"].get<std::string>().empty());
    const std::string* contentType = platform::findHeader(response.headers, "Content-Type");
    ASSERT_NE(contentType, nullptr);
    EXPECT_EQ(*contentType, "application/json");
    EXPECT_EQ(fixture.log.lines().size(), 1u);
  }
}

TEST(GatewayRouting, AGatewayOnANetworkAddressAnswersToThatAddressAndLoopbackOnly) {
  RouteTable routes;
  ASSERT_TRUE(routes.set(kChatService, std::make_shared<EchoProvider>()).ok());
  // A null log is a valid argument: the gateway then has to serve requests without writing access
  // lines.
  const Gateway gateway(std::move(routes), GatewayLimits{}, "192.168.1.20", nullptr);
  const std::pair<const char*, int> cases[] = {
      {"192.168.1.20:8080", 200}, {"localhost:8080", 200},     {"127.0.0.1", 200},
      {"192.168.1.21:8080", 403}, {"gateway.lan:8080", 403}, {"192.168.1.20.rebound.example", 403},
  };
  for (const auto& [host, status] : cases) {
    ServerRequest request = post("openai-gpt");
    request.headers.front().second = host;
    std::optional<ServerResponse> answer;
    gateway.handle(Endpoint::model, std::move(request), [&](ServerResponse response) { answer = std::move(response); });
    ASSERT_TRUE(answer.has_value()) << host;
    EXPECT_EQ(answer->status, status) << host << ": " << answer->body;
  }
}

// HTTP requires a 405 answer to carry an Allow header, from which a client learns which method to
// use.
TEST(GatewayRouting, WrongMethodNamesTheAllowedOne) {
  Fixture fixture;
  ServerRequest request = post("openai-gpt");
  request.method = "PUT";
  const ServerResponse response = fixture.send(Endpoint::model, request);
  ASSERT_NE(platform::findHeader(response.headers, "Allow"), nullptr);
  EXPECT_EQ(*platform::findHeader(response.headers, "Allow"), "POST");
}

TEST(GatewayRouting, RoutesEachServiceToItsProviderWithBodyAndOwnKey) {
  Fixture fixture;
  ServerRequest request = post("openai-gpt", "{\"model\":\"gpt-4\"}");
  // The header name is in lower case here and in mixed case in the access log test, since HTTP
  // header names are compared without case.
  request.headers.emplace_back("x-api-key", "sk-user");
  const json chat = json::parse(fixture.send(Endpoint::model, request).body);
  EXPECT_EQ(chat["service"], "openai-gpt");
  EXPECT_EQ(chat["body"], "{\"model\":\"gpt-4\"}");
  EXPECT_EQ(chat["apiKey"], "sk-user");

  // This body is not JSON and still passes: only model bodies have to be JSON objects. The request
  // has no key, so the empty apiKey also shows that "sk-user" did not carry over from the request
  // before.
  const json speech = json::parse(fixture.send(Endpoint::speech, post("openai-tts", "Hello there")).body);
  EXPECT_EQ(speech["service"], "openai-tts");
  EXPECT_EQ(speech["body"], "Hello there");
  EXPECT_EQ(speech["apiKey"], "");
}

TEST(GatewayRouting, AccessLineHasServiceStatusSizesAndNeverKeyOrBody) {
  Fixture fixture;
  ServerRequest request = post("openai-gpt", "{\"secret-prompt\":1}");
  request.headers.emplace_back("X-API-Key", "sk-never-in-logs");
  const ServerResponse response = fixture.send(Endpoint::model, request);
  // The service name tries to forge a second log line and extra fields. The line break, the spaces
  // and the equals signs must each turn into a question mark, while letters, digits and hyphens
  // stay, and the "unknown:" prefix marks the name as not recognised.
  ServerRequest forged = post("evil\nservice=openai-gpt status=200");
  fixture.send(Endpoint::model, forged);

  const auto lines = fixture.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("endpoint=model service=openai-gpt status=200 duration_ms="), std::string::npos) << lines[0];
  // The body {"secret-prompt":1} is 19 bytes long, hence request_bytes=19.
  EXPECT_NE(lines[0].find(" request_bytes=19 response_bytes=" + std::to_string(response.body.size())),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].find('\n'), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("service=unknown:evil?service?openai-gpt?status?200 status=400"), std::string::npos)
      << lines[1];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("sk-never-in-logs"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-prompt"), std::string::npos) << line;
  }
}

TEST(GatewayRouting, ModelBodiesMustBeShallowJsonObjectsBeforeAnyProviderSeesThem) {
  platform::CapturingLog log;
  RouteTable routes;
  ASSERT_TRUE(routes.set(kChatService, std::make_shared<EchoProvider>()).ok());
  const Gateway gateway(std::move(routes), GatewayLimits{}, "127.0.0.1", &log);
  // Builds objects nested to the given depth, which must be at least 1: the loop opens depth - 1
  // objects and the innermost "{}" is the last level. nested(3) gives {"a":{"a":{}}}.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
  };
  const std::string deep = std::string(4000, '[') + std::string(4000, ']');
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // The limit counts the outer object, so 64 levels pass and 65 are refused. In the UTF-8 case, C3
  // opens a two-byte sequence but 28 is not a continuation byte. If that body got past the
  // gateway, EchoProvider's dump() would throw on it, and the status would not be the 400 expected
  // here.
  const Case cases[] = {
      {"4,000 nested arrays", R"({"allowNSFW":true,"NSFWMode":"mistral","messages":)" + deep + "}", 400},
      {"65 nested objects", nested(65), 400},
      {"not JSON", "{\"model\":", 400},
      {"invalid UTF-8", "{\"model\":\"\xC3\x28\"}", 400},
      {"not an object", "[1,2]", 400},
      {"nested as deep as allowed", nested(64), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ServerResponse> answer;
    gateway.handle(Endpoint::model, post("openai-gpt", c.body), [&](ServerResponse response) { answer = response; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status == 400) {
      EXPECT_EQ(json::parse(answer->body)["error"]["type"], "invalid_request_error");
    }
  }
}

// Holds every request until released, as a provider busy with a huge prompt would.
class BlockingProvider final : public Provider {
 public:
  void serve(ProviderRequest request, ProviderReply reply) override {
    released_.wait();
    reply(jsonResponse("{\"bytes\":" + std::to_string(request.body.size()) + "}"));
  }
  // May be called once only, since a promise throws when its value is set a second time. It frees
  // the waiting requests and lets later ones pass without a wait.
  void release() { release_.set_value(); }

 private:
  // Must be declared before released_, whose initializer takes its future from this promise.
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST(GatewayRouting, LargeBodiesAreServedOffTheListenerThreads) {
  auto blocking = std::make_shared<BlockingProvider>();
  RouteTable routes;
  ASSERT_TRUE(routes.set(kMixtralService, blocking).ok());
  ASSERT_TRUE(routes.set(kChatService, std::make_shared<EchoProvider>()).ok());
  GatewayLimits limits;
  // Bodies above this size must be served away from the listener threads. The large body is over 2
  // MiB, while the small one is 17 bytes and stays under the limit.
  limits.inlineBodyLimit = 1024;
  const auto gateway = std::make_shared<Gateway>(std::move(routes), limits, "127.0.0.1", nullptr);
  auto server = platform::startHttpServer({.bodyLimit = limits.modelBodyLimit, .threads = 2},
                                          [gateway](ServerRequest request, platform::Responder respond) {
                                            gateway->handle(Endpoint::model, std::move(request), std::move(respond));
                                          });
  ASSERT_TRUE(server.ok());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.value()->port()) + "/";
  auto http = platform::makeCurlHttpClient();
  // The promise is shared with the callback because the answer arrives on another thread, after
  // this lambda has returned its future.
  const auto send = [&](const std::string& service, std::string body) {
    auto answer = std::make_shared<std::promise<platform::HttpResult>>();
    http->send({url, "POST", {{"X-API-Service", service}}, std::move(body)},
               [answer](platform::HttpResult result) { answer->set_value(std::move(result)); });
    return answer->get_future();
  };
  const std::string large = R"({"messages":[{"role":"user","content":")" + std::string(2 << 20, 'a') + "\"}]}";
  auto first = send("mixtral-8x7b-instruct", large);
  auto second = send("mixtral-8x7b-instruct", large);

  // Both listener threads would be held by the two large requests if they ran there.
  auto small = send("openai-gpt", R"({"model":"gpt-4"})");
  // A time limit turns blocked listener threads into a test failure, where a plain get() would
  // hang.
  ASSERT_EQ(small.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(small.get().value().status, 200);

  // Has to come before the two get() calls below, because neither large request is answered until
  // the provider is released.
  blocking->release();
  EXPECT_EQ(first.get().value().status, 200);
  EXPECT_EQ(second.get().value().status, 200);
  gateway->stop();
}

// A refused service must also leave no entry behind, so looking it up gives null.
TEST(GatewayRouting, RouteTableRefusesUnknownServices) {
  RouteTable routes;
  EXPECT_FALSE(routes.set("gpt-5", std::make_shared<EchoProvider>()).ok());
  EXPECT_EQ(routes.provider("gpt-5"), nullptr);
}

}  // namespace
}  // namespace velmora::gateway
