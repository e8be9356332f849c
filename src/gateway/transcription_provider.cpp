/*
 * Turns a recording into a multipart/form-data upload and the upstream's reply into a one-field
 * JSON answer. serve() checks the body, format, language and model in that order and builds the
 * form only when they pass, so a refused request costs no transfer. What follows the transfer runs
 * in the callback handed to HttpClient::send, which carries the reply and its own copy of the
 * service name and does not touch the provider. Each path through the code ends in a single reply,
 * from a failed check or from that callback.
 */
#include "gateway/transcription_provider.h"

#include <array>
#include <cstdio>
#include <utility>

#include <simdjson.h>

#include "companion/text_hash.h"
#include "gateway/json_body.h"
#include "gateway/speech_params.h"
#include "gateway/upstream.h"

namespace velmora::gateway {

namespace {

struct AudioFormat {
  std::string_view contentType;
  std::string_view fileName;  // the extension tells upstreams the container
};

// The first entry is also what a request without Content-Type is taken for, so putting another
// format first changes that default.
constexpr std::array<AudioFormat, 9> kFormats{{
    {"audio/mp4", "recording.m4a"},
    {"audio/m4a", "recording.m4a"},
    {"audio/x-m4a", "recording.m4a"},
    {"audio/wav", "recording.wav"},
    {"audio/x-wav", "recording.wav"},
    {"audio/webm", "recording.webm"},
    {"audio/ogg", "recording.ogg"},
    {"audio/mpeg", "recording.mp3"},
    {"audio/flac", "recording.flac"},
}};

const AudioFormat* formatOf(const ProviderRequest& request) {
  const std::string* type = platform::findHeader(request.headers, "Content-Type");
  if (type == nullptr) return &kFormats[0];
  // Parameters are cut off before the exact comparison: "audio/webm;codecs=opus" is looked up as
  // "audio/webm". Without a ';', find gives npos and substr keeps the whole value.
  const std::string_view bare = std::string_view(*type).substr(0, type->find(';'));
  for (const AudioFormat& format : kFormats) {
    if (bare == format.contentType) return &format;
  }
  return nullptr;
}

// A boundary that does not occur in the recording.
std::string boundaryFor(std::string_view recording) {
  // The hash covers at most the first 4096 bytes, but the search covers the whole recording, since
  // a boundary inside it would end the file part early. A hit moves on to the next seed. The text
  // takes 8 + 16 characters and a NUL, 25 of the 40 bytes.
  for (std::uint64_t seed = 0;; ++seed) {
    char boundary[40];
    std::snprintf(boundary, sizeof boundary, "velmora-%016llx",
                  static_cast<unsigned long long>(companion::textHash(recording.substr(0, 4096), seed)));
    if (recording.find(boundary) == std::string_view::npos) return boundary;
  }
}

void appendField(std::string& body, const std::string& boundary, std::string_view name, std::string_view value) {
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"\r\n\r\n";
  body += value;
  body += "\r\n";
}

// The multipart/form-data body the transcription API takes.
std::string formBody(const std::string& boundary, const std::string& recording, const AudioFormat& format,
                     std::string_view model, const std::optional<std::string>& language) {
  std::string body;
  body.reserve(recording.size() + 512);
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  body += format.fileName;
  body += "\"\r\nContent-Type: ";
  body += format.contentType;
  body += "\r\n\r\n";
  // The recording goes in byte for byte; in multipart syntax the CRLF after it belongs to the next
  // delimiter, not to the file.
  body += recording;
  body += "\r\n";
  appendField(body, boundary, "model", model);
  if (language) appendField(body, boundary, "language", *language);
  appendField(body, boundary, "response_format", "json");
  body += "--" + boundary + "--\r\n";
  return body;
}

// {"text": ...} from the upstream's answer; nullopt when it holds no text.
std::optional<std::string> textAnswer(const std::string& upstreamBody) {
  const auto parsed = JsonDocument::parse(upstreamBody);
  const auto* document = std::get_if<JsonDocument>(&parsed);
  std::string_view text;
  // A body that does not parse, a missing "text" and one that is not a string all give nullopt,
  // while an empty string still counts as an answer. `text` is a view, so it is copied into
  // `answer` while `parsed` is in scope.
  if (document == nullptr || document->root()["text"].get(text) != simdjson::SUCCESS) return std::nullopt;
  std::string answer = "{\"text\":";
  appendJsonString(answer, text);
  answer += '}';
  return answer;
}

class TranscriptionProvider final : public Provider {
 public:
  TranscriptionProvider(platform::HttpClient& http, UpstreamTarget target, std::chrono::milliseconds timeout)
      : http_(http), target_(std::move(target)), timeout_(timeout) {
    if (target_.model.empty()) target_.model = kDefaultTranscriptionModel;
  }

  void serve(ProviderRequest request, ProviderReply reply) override {
    if (request.body.empty()) return reply(GatewayFailure::badRequest("the recording is empty"));
    const AudioFormat* format = formatOf(request);
    if (format == nullptr) {
      return reply(GatewayFailure::badRequest(
          "Content-Type must name the recording's format: audio/mp4, audio/wav, audio/webm, audio/ogg, audio/mpeg "
          "or audio/flac"));
    }
    std::optional<std::string> language;
    // Without the header the form has no language field; a header that is there but unusable is
    // refused, not ignored.
    if (const std::string* locale = platform::findHeader(request.headers, "X-Language")) {
      language = transcriptionLanguage(*locale);
      if (!language) return reply(GatewayFailure::badRequest("X-Language must be a locale such as de-DE"));
    }
    if (!isIdentifierValue(target_.model)) return reply(GatewayFailure::internal("the configured model is not valid"));

    const std::string boundary = boundaryFor(request.body);
    platform::HttpRequest upstream;
    upstream.url = target_.baseUrl + "/audio/transcriptions";
    upstream.method = "POST";
    upstream.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    const std::string key = request.apiKey.value_or(target_.apiKey);
    if (!key.empty()) upstream.headers.emplace_back("Authorization", "Bearer " + key);
    upstream.body = formBody(boundary, request.body, *format, target_.model, language);
    upstream.timeout = timeout_;
    http_.send(std::move(upstream), [service = request.service, reply = std::move(reply)](platform::HttpResult result) {
      if (!result.ok()) return reply(upstreamFailure(service, result.error()));
      const platform::HttpResponse& response = result.value();
      if (response.status < 200 || response.status > 299) {
        // Only error statuses keep their number: 429 stays 429, while a redirect such as 302
        // becomes 502. The message names the upstream's own status in both cases.
        const int status = response.status >= 400 && response.status <= 599 ? static_cast<int>(response.status) : 502;
        return reply(GatewayFailure::upstreamError(
            status, "the upstream of " + service + " answered " + std::to_string(response.status)));
      }
      auto answer = textAnswer(response.body);
      if (!answer) {
        return reply(GatewayFailure::upstreamError(502, "the upstream of " + service + " answered without a text"));
      }
      reply(jsonResponse(std::move(*answer)));
    });
  }

 private:
  platform::HttpClient& http_;
  UpstreamTarget target_;
  const std::chrono::milliseconds timeout_;
};

// Plain ASCII ranges, so the result does not depend on the C locale. Empty text gives true; the
// caller checks the length first.
bool isLowerOrUpperLetters(std::string_view text) {
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> transcriptionLanguage(std::string_view locale) {
  // Without a '-' the whole text is the subtag. "d-DE" and an empty locale fail on length, and the
  // full locale must pass isIdentifierValue although only the subtag is used.
  const std::string_view subtag = locale.substr(0, locale.find('-'));
  if (subtag.size() < 2 || subtag.size() > 3 || !isLowerOrUpperLetters(subtag) || !isIdentifierValue(locale)) {
    return std::nullopt;
  }
  std::string language;
  for (const char c : subtag) language += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Compared after lower-casing, so "FIL-PH" gives "tl" as well.
  if (language == "fil") return std::string("tl");
  return language;
}

std::shared_ptr<Provider> makeTranscriptionProvider(platform::HttpClient& http, UpstreamTarget target,
                                                    std::chrono::milliseconds timeout) {
  return std::make_shared<TranscriptionProvider>(http, std::move(target), timeout);
}

}  // namespace velmora::gateway
