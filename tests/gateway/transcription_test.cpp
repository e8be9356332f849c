/*
 * Sends recordings over HTTP to a real gateway whose upstream is a local recording server, then
 * checks both the answer and the form that was forwarded. Recognition wires the two servers and a
 * client together, and formParts takes the multipart body apart again. Refused requests must leave
 * the upstream's request count at zero. The locale-to-language rule is also tested directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "gateway/gateway_server.h"
#include "gateway/transcription_provider.h"
#include "gateway_client.h"
#include "support/recording_server.h"

namespace velmora::gateway {
namespace {

using nlohmann::json;
using testing::RecordingServer;

// A recording with bytes a careless multipart encoder would break.
const std::string kRecording("\0\0\0\x18" "ftypM4A \r\n--velmora\r\n\xFF\xFE", 26);

// The defaults make a request that the gateway accepts, so a test changes only the value it is
// about.
platform::HttpHeaders recognitionHeaders(std::string locale = "de-DE", std::string type = "audio/mp4") {
  return {{"X-API-Service", "openai-transcription"}, {"Content-Type", std::move(type)}, {"X-Language", std::move(locale)}};
}

// The parts of a multipart/form-data body, by name.
std::map<std::string, std::string> formParts(const platform::ServerRequest& request, std::string* fileHead = nullptr) {
  const std::string* type = platform::findHeader(request.headers, "Content-Type");
  EXPECT_NE(type, nullptr);
  const std::string marker = "boundary=";
  // Takes the rest of the header as the boundary, so it must be the last parameter and unquoted.
  // In the body each delimiter has two more dashes in front.
  const std::string boundary = "--" + type->substr(type->find(marker) + marker.size());
  std::map<std::string, std::string> parts;
  std::size_t at = request.body.find(boundary);
  while (at != std::string::npos) {
    const std::size_t start = at + boundary.size();
    // A delimiter followed by two dashes closes the form.
    if (request.body.compare(start, 2, "--") == 0) break;
    const std::size_t headEnd = request.body.find("\r\n\r\n", start);
    // The line break before a delimiter belongs to the delimiter. Searching for both together
    // keeps it out of the part, while line breaks inside the recording stay.
    const std::size_t next = request.body.find("\r\n" + boundary, headEnd);
    const std::string head = request.body.substr(start, headEnd - start);
    // Six is the length of name=" with its quote. filename=" contains the same characters, so this
    // relies on the name coming first in the head.
    const std::size_t nameAt = head.find("name=\"") + 6;
    const std::string name = head.substr(nameAt, head.find('"', nameAt) - nameAt);
    // Skips the four bytes of the blank line. With headEnd at 50 and next at 80, the content is
    // the 26 bytes from 54.
    parts[name] = request.body.substr(headEnd + 4, next - headEnd - 4);
    if (name == "file" && fileHead != nullptr) *fileHead = head;
    at = next + 2;
  }
  return parts;
}

// The upstream is declared first because the constructor needs its URL to configure the gateway.
// It is also destroyed last, after the gateway that calls it.
struct Recognition {
  RecordingServer upstream;
  std::unique_ptr<GatewayServer> gateway;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();

  explicit Recognition(bool configured = true, std::string key = "tr-key") {
    // The chat key and URL are set even when transcription is not configured, and they point at
    // the same upstream. A fallback to them would therefore show up as a counted request or as
    // "sk-chat" in the Authorization header.
    Environment environment{{"OPENAI_API_KEY", "sk-chat"}, {"OPENAI_BASE_URL", upstream.url() + "v1"}};
    if (configured) {
      // Ends in a slash, unlike the chat URL; the forwarded target must still have single slashes.
      environment.emplace("TRANSCRIPTION_BASE_URL", upstream.url() + "v1/");
      if (!key.empty()) environment.emplace("TRANSCRIPTION_API_KEY", key);
    }
    gateway = GatewayServer::start(loadGatewayConfig(environment).value(), environment, {}).value();
  }

  // Posts to the gateway's speech URL; the X-API-Service header is what names transcription.
  platform::HttpResponse post(platform::HttpHeaders headers, std::string body = kRecording) {
    return postTo(*http, gateway->speechUrl(), std::move(headers), std::move(body));
  }
};

TEST(TranscriptionRoute, ForwardsTheRecordingAsAFormAndAnswersItsText) {
  Recognition recognition;
  recognition.upstream.enqueue({200, {{"Content-Type", "application/json"}}, R"({"text":"Guten Tag, wie geht's?"})"});
  const platform::HttpResponse answer = recognition.post(recognitionHeaders("de-DE"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), (json{{"text", "Guten Tag, wie geht's?"}}));

  ASSERT_EQ(recognition.upstream.requestCount(), 1u);
  const platform::ServerRequest sent = recognition.upstream.lastRequest();
  EXPECT_EQ(sent.target, "/v1/audio/transcriptions");
  EXPECT_EQ(*platform::findHeader(sent.headers, "Authorization"), "Bearer tr-key");
  std::string fileHead;
  const auto parts = formParts(sent, &fileHead);
  EXPECT_EQ(parts.at("file"), kRecording);
  // The client sends no file name, so the gateway supplies one that fits audio/mp4.
  EXPECT_NE(fileHead.find("filename=\"recording.m4a\""), std::string::npos) << fileHead;
  EXPECT_NE(fileHead.find("Content-Type: audio/mp4"), std::string::npos) << fileHead;
  EXPECT_EQ(parts.at("model"), "whisper-1");
  EXPECT_EQ(parts.at("language"), "de");
  EXPECT_EQ(parts.at("response_format"), "json");
}

TEST(TranscriptionRoute, ALocalServerNeedsNoKeyAndLanguagesComeFromLocales) {
  Recognition recognition(true, "");
  struct Case {
    const char* locale;
    const char* language;
  };
  // The language is the first part of the locale, so zh-Hans-CN gives "zh". Filipino is the
  // exception: "fil" is sent as "tl".
  for (const Case c : {Case{"zh-Hans-CN", "zh"}, Case{"fil-PH", "tl"}, Case{"en-US", "en"}, Case{"ar-SA", "ar"}}) {
    SCOPED_TRACE(c.locale);
    recognition.upstream.enqueue({200, {}, R"({"text":"ok","duration":1.5})"});
    EXPECT_EQ(recognition.post(recognitionHeaders(c.locale)).status, 200);
    const platform::ServerRequest sent = recognition.upstream.lastRequest();
    // Without a key the header must be absent altogether, not sent with an empty token.
    EXPECT_EQ(platform::findHeader(sent.headers, "Authorization"), nullptr);
    EXPECT_EQ(formParts(sent).at("language"), c.language);
  }
}

TEST(TranscriptionRoute, RefusesOrReportsWhatItCannotTranscribe) {
  struct Case {
    const char* name;
    bool configured;
    platform::HttpHeaders headers;
    std::string body;
    // Empty when the request must be refused before it reaches the upstream; the expected request
    // count follows from this.
    std::optional<platform::ServerResponse> upstreamAnswer;
    int status;
  };
  // An upstream error keeps its status, here 500, but a 200 without a text field becomes 502,
  // since the caller cannot use it.
  const Case cases[] = {
      {"no upstream configured: nothing leaves the gateway", false, recognitionHeaders(), kRecording, std::nullopt, 503},
      {"an empty recording", true, recognitionHeaders(), "", std::nullopt, 400},
      {"a format no upstream takes", true, recognitionHeaders("de-DE", "video/quicktime"), kRecording, std::nullopt,
       400},
      {"a language that is no locale", true, recognitionHeaders("de DE\\x"), kRecording, std::nullopt, 400},
      {"the upstream fails", true, recognitionHeaders(), kRecording,
       platform::ServerResponse{500, {}, "model not loaded"}, 500},
      {"the upstream answers without text", true, recognitionHeaders(), kRecording,
       platform::ServerResponse{200, {}, R"({"segments":[]})"}, 502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so the request count starts at zero.
    Recognition recognition(c.configured);
    if (c.upstreamAnswer) recognition.upstream.enqueue(*c.upstreamAnswer);
    const platform::HttpResponse answer = recognition.post(c.headers, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Refusals and upstream failures share one JSON error shape, even where the upstream sent
    // plain text.
    EXPECT_TRUE(json::parse(answer.body)["error"]["message"].is_string()) << answer.body;
    EXPECT_EQ(recognition.upstream.requestCount(), c.upstreamAnswer ? 1u : 0u);
  }
}

TEST(TranscriptionRoute, LanguagesOfLocales) {
  EXPECT_EQ(transcriptionLanguage("pt-BR"), "pt");
  EXPECT_EQ(transcriptionLanguage("EN"), "en");
  // In turn: empty, too short, too long, a wrong separator, and a digit in the language.
  for (const char* notALocale : {"", "e", "english-US", "de_DE/..", "d3-DE"}) {
    EXPECT_FALSE(transcriptionLanguage(notALocale).has_value()) << notALocale;
  }
}

}  // namespace
}  // namespace velmora::gateway
