// The three upstream voice services behind the speech endpoint.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "gateway/speech_params.h"
#include "gateway/speech_providers.h"

namespace velmora::gateway {

namespace {

using nlohmann::json;

// A voice setting from its header, clamped to 0-1; 0 when missing or not a
// finite number ("nan", "inf" and overflowing texts included).
double unitSetting(const ProviderRequest& request, std::string_view name) {
  const std::string* text = platform::findHeader(request.headers, name);
  double value = 0.0;
  // from_chars reads the longest number at the start and skips neither blanks nor a plus sign:
  // "0.5x" gives 0.5, while " 0.5" gives 0. "nan" and "inf" parse without an error, so isfinite
  // has to sort them out: clamp would pass NaN through unchanged and turn infinity into 1.
  if (text == nullptr || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{} ||
      !std::isfinite(value)) {
    return 0.0;
  }
  return std::clamp(value, 0.0, 1.0);
}

using UpstreamCall = std::variant<platform::HttpRequest, GatewayFailure>;

// An upstream voice service: turns the app's request into the upstream's
// request (or refuses it), then forwards it with the key.
class UpstreamSpeechProvider : public Provider {
 public:
  UpstreamSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream, std::string_view keyVariable)
      : http_(http), upstream_(std::move(upstream)), keyVariable_(keyVariable) {}

  // Final, so the derived services share one order of steps and differ only in build(). Each path
  // either answers the reply itself or hands it to forwardSpeech. The members do not change after
  // construction, so concurrent calls need no lock.
  void serve(ProviderRequest request, ProviderReply reply) final {
    const std::string key = upstreamKey(request, upstream_);
    // build() runs before the key is checked, so a malformed header gets its own failure even when
    // there is no key. A request built with an empty key is dropped below.
    auto call = build(request, key);
    if (auto* failure = std::get_if<GatewayFailure>(&call)) return reply(std::move(*failure));
    if (key.empty()) {
      return reply(GatewayFailure::missingCredentials("no upstream key for service " + request.service + ": set " +
                                                      keyVariable_ + " or run the gateway with --offline"));
    }
    forwardSpeech(http_, request.service, std::move(std::get<platform::HttpRequest>(call)), std::move(reply));
  }

 protected:
  // The upstream request for `request`, or the failure that refuses it.
  virtual UpstreamCall build(const ProviderRequest& request, const std::string& key) const = 0;

  // Puts the configured timeout on the request, so a build() that goes through here supplies only
  // the address, headers and body.
  platform::HttpRequest post(std::string url, platform::HttpHeaders headers, std::string body) const {
    platform::HttpRequest call;
    call.url = std::move(url);
    call.method = "POST";
    call.headers = std::move(headers);
    call.body = std::move(body);
    call.timeout = upstream_.timeout;
    return call;
  }

  const SpeechUpstream& upstream() const { return upstream_; }

 private:
  platform::HttpClient& http_;
  const SpeechUpstream upstream_;
  const std::string keyVariable_;
};

class ElevenLabsSpeechProvider final : public UpstreamSpeechProvider {
 public:
  ElevenLabsSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream)
      : UpstreamSpeechProvider(http, std::move(upstream), "ELEVENLABS_API_KEY") {}

 private:
  UpstreamCall build(const ProviderRequest& request, const std::string& key) const override {
    auto voice = identifierHeader(request, "X-Voice-ID");
    if (auto* failure = std::get_if<GatewayFailure>(&voice)) return std::move(*failure);
    // The model comes from the configuration, not from the caller, so a bad one is reported as an
    // internal failure rather than as a bad request.
    if (!isIdentifierValue(upstream().model)) return GatewayFailure::internal("the configured model is not valid");
    const json body = {
        {"text", request.body},
        {"model_id", upstream().model},
        {"voice_settings",
         {{"stability", unitSetting(request, "X-Stability")},
          {"similarity_boost", unitSetting(request, "X-Similarity-Boost")}}},
    };
    // The voice becomes a path segment, where a "/" or "?" would change the address; that is why
    // it is read with identifierHeader. The replace handler writes malformed UTF-8 in the text as
    // U+FFFD, where the default handler would throw out of serve().
    return post(upstream().baseUrl + "/v1/text-to-speech/" + std::get<std::string>(voice),
                {{"xi-api-key", key}, {"Content-Type", "application/json"}, {"Accept", "audio/mpeg"}},
                body.dump(-1, ' ', false, json::error_handler_t::replace));
  }
};

class AzureSpeechProvider final : public UpstreamSpeechProvider {
 public:
  AzureSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream)
      : UpstreamSpeechProvider(http, std::move(upstream), "AZURE_SPEECH_KEY") {}

 private:
  UpstreamCall build(const ProviderRequest& request, const std::string& key) const override {
    auto voice = identifierHeader(request, "X-Voice-ID");
    if (auto* failure = std::get_if<GatewayFailure>(&voice)) return std::move(*failure);
    auto style = identifierHeader(request, "X-Express-Style");
    if (auto* failure = std::get_if<GatewayFailure>(&style)) return std::move(*failure);
    // The configured region wins: a key belongs to one region.
    auto region = upstream().region.empty() ? identifierHeader(request, "X-Region")
                                            : std::variant<std::string, GatewayFailure>(upstream().region);
    // A region is required even when a base URL is configured: with none in the configuration, the
    // header has to supply it.
    if (auto* failure = std::get_if<GatewayFailure>(&region)) return std::move(*failure);
    // A configured region has not been through identifierHeader, so it is checked here before it
    // can become part of the host name, where a "/" would end the host early.
    if (!isIdentifierValue(std::get<std::string>(region))) {
      return GatewayFailure::internal("the configured region is not valid");
    }
    const std::string baseUrl = upstream().baseUrl.empty()
                                    ? "https://" + std::get<std::string>(region) + ".tts.speech.microsoft.com"
                                    : upstream().baseUrl;
    return post(baseUrl + "/cognitiveservices/v1",
                {{"Ocp-Apim-Subscription-Key", key},
                 {"Content-Type", "application/ssml+xml"},
                 {"X-Microsoft-OutputFormat", "audio-24khz-48kbitrate-mono-mp3"},
                 {"User-Agent", "velmora-gateway"}},
                ssml(std::get<std::string>(voice), std::get<std::string>(style), request.body));
  }

  // The voice's locale ("en-US" of "en-US-JennyNeural") names the document's language.
  static std::string ssml(const std::string& voiceName, const std::string& style, std::string_view text) {
    // Finds the second hyphen: in "zh-CN-XiaoxiaoNeural" it is at index 5, which gives "zh-CN". A
    // name with one hyphen has no second and gets "en-US". With no hyphen at all, npos + 1 wraps
    // to 0, the search runs over the whole name again and fails, with the same result.
    const auto second = voiceName.find('-', voiceName.find('-') + 1);
    const std::string locale = second == std::string::npos ? "en-US" : voiceName.substr(0, second);
    // Voice and style enter the attributes unescaped, which relies on build() having read them as
    // identifiers. The text may hold anything, so it is first made valid UTF-8 and then escaped; a
    // bare "<" or "&" in it would break the document.
    return "<speak version=\"1.0\" xmlns=\"http://www.w3.org/2001/10/synthesis\" "
           "xmlns:mstts=\"https://www.w3.org/2001/mstts\" xml:lang=\"" + locale + "\"><voice name=\"" + voiceName +
           "\"><mstts:express-as style=\"" + style + "\">" + xmlEscaped(validUtf8(text)) +
           "</mstts:express-as></voice></speak>";
  }
};

class OpenAiSpeechProvider final : public UpstreamSpeechProvider {
 public:
  OpenAiSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream)
      : UpstreamSpeechProvider(http, std::move(upstream), "OPENAI_API_KEY") {}

 private:
  // Unlike the ElevenLabs service, this one takes its model from the request, so a bad model is
  // the caller's failure and upstream().model is not used.
  UpstreamCall build(const ProviderRequest& request, const std::string& key) const override {
    auto model = identifierHeader(request, "X-Model");
    if (auto* failure = std::get_if<GatewayFailure>(&model)) return std::move(*failure);
    auto voice = identifierHeader(request, "X-Voice");
    if (auto* failure = std::get_if<GatewayFailure>(&voice)) return std::move(*failure);
    // The format is named explicitly because the speech endpoint promises its callers MP3.
    const json body = {
        {"model", std::get<std::string>(model)},
        {"voice", std::get<std::string>(voice)},
        {"input", request.body},
        {"response_format", "mp3"},
    };
    return post(upstream().baseUrl + "/audio/speech",
                {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                body.dump(-1, ' ', false, json::error_handler_t::replace));
  }
};

}  // namespace

// These factories keep the concrete classes private to the unnamed namespace; callers see only the
// Provider interface.
std::shared_ptr<Provider> makeElevenLabsSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream) {
  return std::make_shared<ElevenLabsSpeechProvider>(http, std::move(upstream));
}

std::shared_ptr<Provider> makeAzureSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream) {
  return std::make_shared<AzureSpeechProvider>(http, std::move(upstream));
}

std::shared_ptr<Provider> makeOpenAiSpeechProvider(platform::HttpClient& http, SpeechUpstream upstream) {
  return std::make_shared<OpenAiSpeechProvider>(http, std::move(upstream));
}

}  // namespace velmora::gateway
