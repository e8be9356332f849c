/*
 * Runs the gateway inside the test process and talks to it over real HTTP, checking who answers
 * each request and what the access log keeps. Without a chat key the offline providers answer;
 * with keys, requests go to a recording server that stands in for the upstream, and its request
 * count and last request show what was forwarded. That server has to exist before the gateway
 * starts, because its URL is part of the Environment the gateway is started with. The last two
 * tests start GatewayServer directly, since they need their own body limit or log.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "gateway/embedded_gateway.h"
#include "gateway/gateway_server.h"
#include "gateway/offline_embedding.h"
#include "gateway_client.h"
#include "platform/file_log.h"
#include "support/recording_server.h"
#include "support/temp_dir.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;

const std::string kChatBody = R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"Hello there"}]})";

// The X-API-Service header picks the service; the URL only picks the model or the speech listener.
platform::HttpHeaders headersFor(const std::string& service) {
  return {{"Content-Type", "application/json"}, {"X-API-Service", service}};
}

TEST(EmbeddedGateway, ServesTheOfflineProvidersOnLoopbackWithoutAKey) {
  // A base URL without a key must not switch forwarding on. If the gateway did forward to this
  // address, the chat below would not come back with the offline reply.
  auto gateway = EmbeddedGateway::start(Environment{{"OPENAI_BASE_URL", "http://127.0.0.1:9/"}});
  ASSERT_TRUE(gateway.ok()) << gateway.error().description;
  EXPECT_TRUE(gateway.value()->isOffline());
  EXPECT_TRUE(gateway.value()->modelUrl().starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(gateway.value()->modelUrl().ends_with("/"));
  // Model and speech requests have separate listeners, so the two URLs must differ.
  EXPECT_NE(gateway.value()->modelUrl(), gateway.value()->speechUrl());

  auto http = platform::makeCurlHttpClient();
  const platform::HttpResponse chat = postTo(*http, gateway.value()->modelUrl(), headersFor("openai-gpt"), kChatBody);
  EXPECT_EQ(chat.status, 200);
  EXPECT_FALSE(json::parse(chat.body)["choices"][0]["message"]["content"].get<std::string>().empty());

  const platform::HttpResponse embedding = postTo(*http, gateway.value()->modelUrl(), headersFor("openai-embedding"),
                                                  R"({"model":"text-embedding-ada-002","input":"hi"})");
  EXPECT_EQ(json::parse(embedding.body)["data"][0]["embedding"].size(), kEmbeddingDimensions);

  const platform::HttpResponse wrongMethod =
      postTo(*http, gateway.value()->modelUrl(), headersFor("openai-gpt"), "", "GET");
  EXPECT_EQ(wrongMethod.status, 405);
  // A speech service is refused at the model listener with a 400, although the gateway knows the
  // service.
  const platform::HttpResponse speechAtModel =
      postTo(*http, gateway.value()->modelUrl(), headersFor("openai-tts"), "Hello");
  EXPECT_EQ(speechAtModel.status, 400);
}

TEST(EmbeddedGateway, ForwardsToTheConfiguredUpstreamWhenAKeyIsSet) {
  testing::RecordingServer upstream;
  const std::string answer = R"({"object":"chat.completion","choices":[]})";
  // The answer is queued before the request is sent. Its empty choices list is something the
  // offline chat would not return, as the test above expects text there, so an equal body shows it
  // came from upstream.
  upstream.enqueue({200, {{"Content-Type", "application/json"}}, answer});
  auto gateway = EmbeddedGateway::start(
      Environment{{"OPENAI_API_KEY", "sk-from-environment"}, {"OPENAI_BASE_URL", upstream.url() + "v1"}});
  ASSERT_TRUE(gateway.ok()) << gateway.error().description;
  EXPECT_FALSE(gateway.value()->isOffline());

  auto http = platform::makeCurlHttpClient();
  const platform::HttpResponse chat = postTo(*http, gateway.value()->modelUrl(), headersFor("openai-gpt"), kChatBody);
  EXPECT_EQ(chat.body, answer);
  // Asserted rather than expected, because the lines below read the last request, which exists
  // only if one arrived.
  ASSERT_EQ(upstream.requestCount(), 1u);
  // The configured base ends in v1 without a slash; the gateway adds /chat/completions to it.
  EXPECT_EQ(upstream.lastRequest().target, "/v1/chat/completions");
  EXPECT_EQ(*platform::findHeader(upstream.lastRequest().headers, "Authorization"), "Bearer sk-from-environment");
}

TEST(EmbeddedGateway, EachSpeechServiceUsesItsOwnKeyWhetherOrNotAChatKeyExists) {
  // The explicit length is needed because the literal contains NUL bytes; built from the bare
  // literal, the string would stop after its first four bytes.
  const std::string mp3("ID3\x03\0\0 frames", 12);
  for (const bool chatKey : {false, true}) {
    SCOPED_TRACE(chatKey ? "with a chat key" : "without a chat key");
    testing::RecordingServer voices;
    // The handler captures mp3 by reference and serves every voice service, so the key header is
    // what tells them apart.
    voices.setHandler([&](const platform::ServerRequest&) { return platform::ServerResponse{200, {}, mp3}; });
    Environment environment{{"ELEVENLABS_API_KEY", "el-key"},
                            {"ELEVENLABS_BASE_URL", voices.url()},
                            {"AZURE_SPEECH_KEY", "az-key"},
                            {"AZURE_SPEECH_BASE_URL", voices.url()},
                            {"OPENAI_BASE_URL", voices.url() + "v1"}};
    // The OpenAI base URL is set in both rounds and only the key varies. A request wrongly
    // forwarded without a key would therefore reach this server and raise its count.
    if (chatKey) environment.emplace("OPENAI_API_KEY", "oa-key");
    auto gateway = EmbeddedGateway::start(environment);
    ASSERT_TRUE(gateway.ok()) << gateway.error().description;
    // isOffline() follows the chat key alone: in the first round it is true although both speech
    // keys are set and used.
    EXPECT_EQ(gateway.value()->isOffline(), !chatKey);

    struct Case {
      const char* service;
      platform::HttpHeaders headers;
      const char* keyHeader;  // null: answered by the offline voice
      const char* key;
    };
    // The first two services expect their own key header in both rounds. Only openai-tts depends
    // on the chat key: without one its keyHeader is null, which sends it to the offline branch
    // below.
    const Case cases[] = {
        {"elevenlabs-text2speech", {{"X-Voice-ID", "pSfivq1mIHnYTVwluxnz"}, {"X-Language", "English"}}, "xi-api-key",
         "el-key"},
        {"azure-text2speech",
         {{"X-Voice-ID", "en-US-JennyNeural"}, {"X-Region", "eastus"}, {"X-Express-Style", "chat"}},
         "Ocp-Apim-Subscription-Key", "az-key"},
        {"openai-tts", {{"X-Model", "tts-1"}, {"X-Voice", "nova"}}, chatKey ? "Authorization" : nullptr,
         "Bearer oa-key"},
    };
    auto http = platform::makeCurlHttpClient();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.service);
      platform::HttpHeaders headers = c.headers;
      headers.emplace_back("X-API-Service", c.service);
      // The recording server is shared by all cases of a round, so each case compares against the
      // count taken just before its own request.
      const std::size_t before = voices.requestCount();
      const platform::HttpResponse spoken = postTo(*http, gateway.value()->speechUrl(), headers, "Hello there");
      EXPECT_EQ(spoken.status, 200);
      if (c.keyHeader == nullptr) {
        EXPECT_EQ(voices.requestCount(), before);
        // The offline voice returns more bytes than the short upstream sample, so this also rules
        // out that the sample was served.
        EXPECT_GT(spoken.body.size(), mp3.size());
      } else {
        ASSERT_EQ(voices.requestCount(), before + 1);
        EXPECT_EQ(spoken.body, mp3);
        const platform::ServerRequest sent = voices.lastRequest();
        const std::string* key = platform::findHeader(sent.headers, c.keyHeader);
        // findHeader gives a null pointer when the header is absent; stopping here keeps the next
        // line from dereferencing it.
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(*key, c.key);
      }
    }
  }
}

// The HTTP server refuses an oversized body before the gateway sees the
// request; the answer must still be the gateway's own error with its line.
TEST(GatewayServerTest, BodyOverTheLimitGetsTheGatewaysErrorAndAnAccessLine) {
  platform::CapturingLog accessLog;
  GatewayServerOptions options;
  options.offline = true;
  // The 200-byte body sent below is well past this 64-byte limit.
  options.limits.modelBodyLimit = 64;
  options.accessLog = &accessLog;
  auto server = GatewayServer::start(GatewayConfig{}, Environment{}, options);
  ASSERT_TRUE(server.ok()) << server.error().description;

  auto http = platform::makeCurlHttpClient();
  const platform::HttpResponse refused =
      postTo(*http, server.value()->modelUrl(), headersFor("openai-gpt"), std::string(200, 'x'));
  EXPECT_EQ(refused.status, 413);
  const json error = json::parse(refused.body, nullptr, false);
  EXPECT_EQ(error["error"]["type"], "request_too_large") << refused.body;
  EXPECT_FALSE(error["error"]["message"].get<std::string>().empty());
  const auto lines = accessLog.lines();
  // Exactly one line: the refusal must be logged, and not a second time by another layer.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("gateway endpoint=model service=openai-gpt status=413 ")) << lines[0];
  EXPECT_NE(lines[0].find(" request_bytes=200 "), std::string::npos) << lines[0];
}

// The access log in a file, as velmora-gateway --log-file keeps it: every
// request's line, whole, the older ones in the rotated copy, neither file
// past the limit.
TEST(GatewayServerTest, AccessLinesInAFileRotateAtTheLimitAndStayWhole) {
  testing::TempDir dir;
  const auto file = dir.file("access.log");
  constexpr std::uintmax_t kLimit = 1500;
  // The line prefix checked below is 59 characters long, so 40 requests write at least 2360 bytes
  // and force a rotation at 1500.
  platform::FileLog accessLog(file, kLimit);
  GatewayServerOptions options;
  options.offline = true;
  options.accessLog = &accessLog;
  auto server = GatewayServer::start(GatewayConfig{}, Environment{}, options);
  ASSERT_TRUE(server.ok()) << server.error().description;

  auto http = platform::makeCurlHttpClient();
  constexpr int kRequests = 40;
  std::size_t lastBodySize = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Each request is one byte longer than the one before, from 45 bytes at i = 0 to 84 at i = 39,
    // so request_bytes identifies a request in the log.
    const std::string body = R"({"model":"text-embedding-ada-002","input":")" + std::string(i, 'x') + R"("})";
    ASSERT_EQ(postTo(*http, server.value()->modelUrl(), headersFor("openai-embedding"), body).status, 200);
    lastBodySize = body.size();
    // Checked after each request, since a file that grew past the limit and was then rotated would
    // look fine at the end.
    EXPECT_LE(std::filesystem::file_size(file), kLimit) << "request " << i;
  }
  // Stop the server before reading, so that no request can still add to the files.
  server.value()->stop();
  std::vector<std::string> lines;
  // The older copy comes first so that lines ends up in the order written and back() is the
  // newest.
  for (const auto& path : {platform::FileLog::olderCopyOf(file), file}) {
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // A line split by rotation would leave its tail at the start of the next file, and that tail
      // would not have this prefix.
      EXPECT_TRUE(line.starts_with("gateway endpoint=model service=openai-embedding status=200 ")) << line;
      lines.push_back(line);
    }
  }
  // Only one older copy is read, so fewer than 40 lines means that rotation happened more than
  // once and replaced an earlier copy.
  ASSERT_LT(lines.size(), static_cast<std::size_t>(kRequests)) << "the oldest lines were rotated out";
  // Losing old lines is expected, but the latest request must still be there, recognised by its
  // body size.
  EXPECT_NE(lines.back().find(" request_bytes=" + std::to_string(lastBodySize) + " "), std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace velmora::gateway
