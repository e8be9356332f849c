/*
 * Runs a real gateway against local recording servers that play the upstreams, and checks both
 * what the gateway sends on and what the client gets back. A test usually builds a Forwarding,
 * queues an upstream answer, posts through the gateway, and then inspects the recorded request or
 * the returned status. The answer has to be queued before the post, because the post waits for the
 * whole round trip. Tables of cases mostly build a new Forwarding per case, so that request counts
 * and queued answers do not carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "gateway/gateway_server.h"
#include "gateway_client.h"
#include "support/recording_server.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;
using platform::HttpHeaders;
using testing::RecordingServer;

// The three keys differ, so the Authorization header alone shows which one the gateway chose, and
// the log test can search for each of them.
const std::string kConfiguredKey = "sk-configured-0123456789";
const std::string kUserKey = "sk-user-abcdefghijklmnop";
const std::string kCapybaraKey = "sk-capybara-zyxwvu";

// With "content_filter" as the finish reason this is still a 200 answer from the upstream, but the
// gateway is expected to turn it into a 418.
std::string chatCompletion(const std::string& finishReason = "stop") {
  return json{{"id", "x"},
              {"object", "chat.completion"},
              {"choices",
               {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "Hi!"}}}, {"finish_reason", finishReason}}}}}
      .dump();
}

// The last two fields are meant for the gateway alone. They steer the choice of model and must be
// gone from the body that reaches the upstream.
std::string chatRequest(bool allowNsfw, const std::string& mode) {
  return json{{"model", "gpt-4"},
              {"messages", {{{"role", "user"}, {"content", "Hello"}}}},
              {"temperature", 0.5},
              {"allowNSFW", allowNsfw},
              {"NSFWMode", mode}}
      .dump();
}

// An empty ownKey leaves the X-API-Key header out altogether instead of sending it empty, which is
// the case where the configured key applies.
HttpHeaders headersFor(const std::string& service, const std::string& ownKey = "") {
  HttpHeaders headers{{"Content-Type", "application/json"}, {"X-API-Service", service}};
  if (!ownKey.empty()) headers.emplace_back("X-API-Key", ownKey);
  return headers;
}

// A gateway whose model services forward to `upstream` (and, for the
// "capybara" adult-content choice, to `capybara`).
struct Forwarding {
  // Members are destroyed in reverse order, so the gateway goes before the log it holds a pointer
  // to and before the servers it forwards to. Keep the gateway declared after them.
  RecordingServer upstream;
  RecordingServer capybara;
  platform::CapturingLog log;
  std::unique_ptr<GatewayServer> gateway;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();

  // An empty key gives a gateway without upstream credentials, and a short timeout lets a test
  // provoke the 504 without a long wait.
  explicit Forwarding(std::string key = kConfiguredKey, double timeoutSeconds = 10) {
    // This base URL ends in a slash and the capybara one below does not. The forwarding test
    // expects the path /v1/chat/completions, with no doubled slash.
    const Environment environment{{"OPENAI_BASE_URL", upstream.url() + "v1/"}, {"OPENAI_API_KEY", key}};
    // The mistral choice names only a model, so it keeps the service's upstream and key. The
    // capybara choice replaces the upstream, the key and the model together.
    const json file = {{"upstreamTimeoutSeconds", timeoutSeconds},
                       {"nsfwModels",
                        {{"mistral", {{"model", "mistral-7b-instruct"}}},
                         {"capybara", {{"baseUrl", capybara.url() + "v1"}, {"apiKey", kCapybaraKey}, {"model", "capybara-34b"}}}}}};
    auto config = loadGatewayConfig(environment, file.dump());
    EXPECT_TRUE(config.ok());
    GatewayServerOptions options;
    options.accessLog = &log;
    auto started = GatewayServer::start(std::move(config).value(), environment, options);
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().description);
    gateway = std::move(started).value();
  }

  // Reads the model URL at each call, so a test may replace the gateway after construction and
  // still post to the current one.
  platform::HttpResponse post(const std::string& service, std::string body, const std::string& ownKey = "") {
    return postTo(*http, gateway->modelUrl(), headersFor(service, ownKey), std::move(body));
  }
};

TEST(OpenAiForwarding, ForwardsChatWithTheKeyAndWithoutAppOnlyFields) {
  Forwarding forwarding;
  forwarding.upstream.enqueue({200, {{"Content-Type", "application/json"}}, chatCompletion()});
  const platform::HttpResponse response = forwarding.post("openai-gpt", chatRequest(false, "mistral"));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(json::parse(response.body), json::parse(chatCompletion()));
  const platform::ServerRequest sent = forwarding.upstream.lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  ASSERT_NE(platform::findHeader(sent.headers, "Authorization"), nullptr);
  EXPECT_EQ(*platform::findHeader(sent.headers, "Authorization"), "Bearer " + kConfiguredKey);
  EXPECT_EQ(*platform::findHeader(sent.headers, "Content-Type"), "application/json");
  EXPECT_EQ(platform::findHeader(sent.headers, "X-API-Service"), nullptr);
  EXPECT_EQ(platform::findHeader(sent.headers, "X-API-Key"), nullptr);
  // The expected body is the client's own request minus the two app-only fields, so other fields
  // such as temperature must survive. Comparing parsed JSON ignores key order and spacing.
  json expected = json::parse(chatRequest(false, "mistral"));
  expected.erase("allowNSFW");
  expected.erase("NSFWMode");
  EXPECT_EQ(json::parse(sent.body), expected);
}

TEST(OpenAiForwarding, OwnKeyReplacesTheConfiguredOneAndEmbeddingsPassUnchanged) {
  Forwarding forwarding;
  // The uneven spacing is deliberate: parsing and writing the body again would change it, and the
  // exact string comparison below would then fail.
  const std::string embeddingRequest = R"({"model":"text-embedding-ada-002", "input":"  two words "})";
  const std::string embeddingAnswer =
      R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[0.5,-0.25]}],)"
      R"("model":"text-embedding-ada-002","usage":{"prompt_tokens":2,"total_tokens":2}})";
  forwarding.upstream.enqueue({200, {{"Content-Type", "application/json"}}, embeddingAnswer});
  const platform::HttpResponse response = forwarding.post("openai-embedding", embeddingRequest, kUserKey);

  EXPECT_EQ(json::parse(response.body), json::parse(embeddingAnswer));
  const platform::ServerRequest sent = forwarding.upstream.lastRequest();
  EXPECT_EQ(sent.target, "/v1/embeddings");
  EXPECT_EQ(sent.body, embeddingRequest);
  EXPECT_EQ(*platform::findHeader(sent.headers, "Authorization"), "Bearer " + kUserKey);
}

TEST(OpenAiForwarding, AdultContentChoicePicksTheConfiguredModel) {
  struct Case {
    const char* name;
    bool allowNsfw;
    const char* mode;
    std::string ownKey;
    bool toCapybara;
    const char* model;
    std::string key;
  };
  // An own key rules out the adult-content choice: the last case asks for capybara but stays on
  // the service's upstream with gpt-4, so the user's key is not sent to the other server. A
  // disallowed or unknown choice also leaves the model as requested.
  const Case cases[] = {
      {"mistral", true, "mistral", "", false, "mistral-7b-instruct", kConfiguredKey},
      {"capybara on its own upstream", true, "capybara", "", true, "capybara-34b", kCapybaraKey},
      {"not allowed", false, "capybara", "", false, "gpt-4", kConfiguredKey},
      {"no such choice", true, "llama", "", false, "gpt-4", kConfiguredKey},
      {"own key stays with the service's upstream", true, "capybara", kUserKey, false, "gpt-4", kUserKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forwarding forwarding;
    // Only the server that should be contacted gets an answer queued.
    RecordingServer& expected = c.toCapybara ? forwarding.capybara : forwarding.upstream;
    expected.enqueue({200, {}, chatCompletion()});
    EXPECT_EQ(forwarding.post("openai-gpt", chatRequest(c.allowNsfw, c.mode), c.ownKey).status, 200);
    // Ends the test here if the request went elsewhere, since the checks below read the last
    // recorded request.
    ASSERT_EQ(expected.requestCount(), 1u);
    EXPECT_EQ(json::parse(expected.lastRequest().body)["model"], c.model);
    EXPECT_EQ(*platform::findHeader(expected.lastRequest().headers, "Authorization"), "Bearer " + c.key);
  }
}

TEST(OpenAiForwarding, MapsUpstreamAnswersToGatewayStatuses) {
  struct Case {
    const char* name;
    int upstreamStatus;
    std::string upstreamBody;
    int status;
    // True when the client should get the upstream's body, false when the gateway should put its
    // own content_filter error in its place.
    bool passesBody;
  };
  // The status alone does not decide the mapping. A 400 becomes 418 for the two content codes but
  // stays 400 for invalid_value, and a 200 becomes 418 when its choice was cut by the filter.
  const Case cases[] = {
      {"answer", 200, chatCompletion(), 200, true},
      {"content filter error", 400, R"({"error":{"message":"no","type":"invalid_request_error","code":"content_filter"}})", 418, false},
      {"content policy error", 400, R"({"error":{"message":"no","code":"content_policy_violation"}})", 418, false},
      {"choice cut by the filter", 200, chatCompletion("content_filter"), 418, false},
      {"other bad request", 400, R"({"error":{"message":"bad","code":"invalid_value"}})", 400, true},
      {"bad key", 401, R"({"error":{"message":"Incorrect API key"}})", 401, true},
      {"upstream failure", 500, "oops", 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forwarding forwarding;
    forwarding.upstream.enqueue({c.upstreamStatus, {}, c.upstreamBody});
    const platform::HttpResponse response = forwarding.post("mixtral-8x7b-instruct", chatRequest(false, "mistral"));
    EXPECT_EQ(response.status, c.status);
    // Successful bodies are compared as JSON. Error bodies are compared as plain text, because one
    // like "oops" cannot be parsed.
    if (c.passesBody && c.upstreamStatus == 200) {
      EXPECT_EQ(json::parse(response.body), json::parse(c.upstreamBody));
    } else if (c.passesBody) {
      EXPECT_EQ(response.body, c.upstreamBody);
    } else {
      EXPECT_EQ(json::parse(response.body)["error"]["type"], "content_filter") << response.body;
    }
  }
}

TEST(OpenAiForwarding, UnreachableSlowOrKeylessUpstreamsGiveTheirStatus) {
  std::string closedPortUrl;
  {
    // Started only to obtain a local address. Leaving the block destroys the server, so
    // connections to that address should then fail.
    RecordingServer gone;
    closedPortUrl = gone.url();
  }
  struct Case {
    const char* name;
    // A factory instead of a ready object, because each case needs its own setup and is built only
    // when its turn comes.
    std::function<std::unique_ptr<Forwarding>()> make;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"down",
       [&] {
         auto forwarding = std::make_unique<Forwarding>();
         // The first gateway is dropped and a second one, pointed at the closed address, takes its
         // place. The rest of the fixture stays usable because post looks up the gateway anew.
         forwarding->gateway.reset();
         const Environment environment{{"OPENAI_BASE_URL", closedPortUrl}, {"OPENAI_API_KEY", kConfiguredKey}};
         forwarding->gateway = GatewayServer::start(loadGatewayConfig(environment).value(), environment, {}).value();
         return forwarding;
       },
       502, "upstream_unreachable"},
      {"slow",
       [] {
         auto forwarding = std::make_unique<Forwarding>(kConfiguredKey, 0.2);
         // The answer is held back for 3 seconds against a timeout of 0.2, so the gateway gives up
         // long before it arrives.
         forwarding->upstream.enqueue({200, {}, chatCompletion()}, std::chrono::seconds(3));
         return forwarding;
       },
       504, "upstream_timeout"},
      {"no key", [] { return std::make_unique<Forwarding>(""); }, 503, "missing_credentials"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto forwarding = c.make();
    const platform::HttpResponse response = forwarding->post("openai-gpt", chatRequest(false, "mistral"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(json::parse(response.body)["error"]["type"], c.type) << response.body;
  }
}

// Joins empty strings with commas, none before the first: a count of 2 gives ["",""] and a count
// of 0 gives an empty array.
std::string manyInputs(std::size_t count) {
  std::string input = "[";
  for (std::size_t i = 0; i < count; ++i) input += i == 0 ? "\"\"" : ",\"\"";
  return R"({"model":"text-embedding-ada-002","input":)" + input + "]}";
}

// Bodies that once crashed or flooded the gateway are refused before any
// upstream is contacted, and the gateway keeps serving.
TEST(OpenAiForwarding, RefusesDeepOrOversizedWorkWithoutContactingTheUpstream) {
  Forwarding forwarding;
  // The brackets balance, so this is valid JSON nested 4,000 levels deep, and only its depth can
  // be objected to.
  const std::string deep = std::string(4000, '[') + std::string(4000, ']');
  struct Case {
    const char* name;
    const char* service;
    std::string body;
  };
  // The second body hides the nesting in a field that would be removed before forwarding; it must
  // be refused all the same.
  const Case cases[] = {
      {"chat rewritten for the adult-content model", "openai-gpt",
       R"({"model":"gpt-4","allowNSFW":true,"NSFWMode":"mistral","messages":)" + deep + "}"},
      {"deep value of an app-only key", "openai-gpt", R"({"model":"gpt-4","allowNSFW":)" + deep + "}"},
      {"10,000 embedding inputs", "openai-embedding", manyInputs(10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::HttpResponse response = forwarding.post(c.service, c.body);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json::parse(response.body)["error"]["type"], "invalid_request_error") << response.body;
  }
  // Checked before the valid requests below, which do reach the upstream and would raise the
  // count.
  EXPECT_EQ(forwarding.upstream.requestCount(), 0u);

  forwarding.upstream.enqueue({200, {}, chatCompletion()});
  EXPECT_EQ(forwarding.post("openai-gpt", chatRequest(true, "mistral")).status, 200);
  const std::string embeddingAnswer = R"({"data":[{"embedding":[0.5]}]})";
  forwarding.upstream.enqueue({200, {}, embeddingAnswer});
  // 256 inputs are accepted where 10,000 were refused, so the limit lies between them. The
  // upstream's single embedding is passed on without being matched against the number of inputs.
  EXPECT_EQ(forwarding.post("openai-embedding", manyInputs(256)).status, 200);
}

TEST(OpenAiForwarding, NoKeyEverReachesALogLine) {
  Forwarding forwarding;
  // A handler answers however many requests arrive, so nothing has to be queued for the posts
  // below. Its body carries a recognisable word to look for in the log.
  forwarding.upstream.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{401, {}, R"({"error":{"message":"Incorrect API key provided: sk-user-***"}})"};
  });
  forwarding.post("openai-gpt", chatRequest(true, "mistral"));
  forwarding.post("openai-gpt", chatRequest(true, "capybara"), kUserKey);
  forwarding.post("openai-embedding", R"({"input":"x"})", kUserKey);
  forwarding.post("no-such-service", "{}", kUserKey);
  // Stopped before the log is read, so that the lines are checked once the gateway has finished
  // its work.
  forwarding.gateway->stop();

  const auto lines = forwarding.log.lines();
  // One line per post, including the one for a service that does not exist.
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) {
    for (const std::string& key : {kConfiguredKey, kUserKey, kCapybaraKey}) {
      EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
    // That word comes only from the upstream's error body, so finding it would mean a body had
    // been logged.
    EXPECT_EQ(line.find("Incorrect"), std::string::npos) << "no body in a log line: " << line;
  }
}

}  // namespace
}  // namespace velmora::gateway
