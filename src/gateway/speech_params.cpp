/*
 * Supplies the speech providers with their common steps, from request headers to upstream answer.
 * Header values are checked or mapped to an offline voice, text is escaped or repaired, and
 * forwardSpeech sends a prepared request and translates the result. The language of the offline
 * voice is looked up in a fixed table first and derived from the voice name second. No state is
 * kept between calls.
 */
#include "gateway/speech_params.h"

#include <algorithm>
#include <array>
#include <utility>

#include "gateway/route_table.h"
#include "gateway/upstream.h"
#include "services/speech_voices.h"
#include "services/voice_catalogue.h"

namespace velmora::gateway {

namespace {

struct LanguageVoice {
  std::string_view language;  // the app's raw value
  std::string_view espeak;
};

// Filipino has no espeak-ng voice and is read as English.
constexpr std::array<LanguageVoice, 33> kEspeakLanguages{{
    {"English", "en-us"},    {"Chinese", "cmn"},     {"TraditionChinese", "cmn"}, {"Spanish", "es"},
    {"French", "fr-fr"},     {"Italian", "it"},      {"German", "de"},            {"Japanese", "ja"},
    {"Korean", "ko"},        {"Arabic", "ar"},       {"Portuguese", "pt-br"},     {"Hindi", "hi"},
    {"Russian", "ru"},       {"Indonesian", "id"},   {"Turkish", "tr"},           {"Thai", "th"},
    {"Malay", "ms"},         {"Dutch", "nl"},        {"Swedish", "sv"},           {"Polish", "pl"},
    {"Danish", "da"},        {"Finnish", "fi"},      {"Vietnamese", "vi"},        {"Filipino", "en-us"},
    {"Ukrainian", "uk"},     {"Greek", "el"},        {"Czech", "cs"},             {"Romanian", "ro"},
    {"Bulgarian", "bg"},     {"Slovak", "sk"},       {"Croatian", "hr"},          {"ClassicArabic", "ar"},
    {"Tamil", "ta"},
}};

// A voice may come from any of three sources, so each is asked in turn; a name unknown to all of
// them counts as not male.
bool isMaleVoice(std::string_view voice) {
  if (voice == services::kOpenAIMaleVoice) return true;
  if (services::azureVoiceGender(voice) == services::VoiceGender::male) return true;
  return services::findVoice(services::maleVoices(), voice).has_value();
}

bool isLowerAsciiLetters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool isIdentifierValue(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Unlike the check in the offline provider, a missing header is an error here.
std::variant<std::string, GatewayFailure> identifierHeader(const ProviderRequest& request, std::string_view name) {
  const std::string* value = platform::findHeader(request.headers, name);
  if (value == nullptr || !isIdentifierValue(*value)) {
    return GatewayFailure::badRequest("the header " + std::string(name) +
                                      " must be letters, digits, '-' or '_'");
  }
  return *value;
}

std::string xmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // A single pass over the input keeps the ampersands of inserted entities from being escaped
    // again: a<b becomes a&lt;b.
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

// The length of the well-formed sequence at the start of `text`, or the
// length of its maximal ill-formed prefix negated (at least one byte).
int wellFormedLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  // These bounds apply to the second byte only, where the lead byte narrows the range; later bytes
  // use the full 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Shuts out overlong forms: E0 80 is rejected at its second byte, giving -1.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // A stray continuation byte, or a lead that can start no valid sequence (C0, C1, F5 and
    // above), is replaced alone.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // Text that ends inside a sequence yields one replacement for the bytes present.
    if (static_cast<std::size_t>(i) >= text.size()) return -i;
    const unsigned char next = byte(static_cast<std::size_t>(i));
    // The offending byte is not consumed, as it may start a valid sequence: for E2 82 41 the
    // result is -2, and the 41 is then read as the letter A.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const int length = wellFormedLength(text);
    if (length > 0) {
      valid.append(text.substr(0, static_cast<std::size_t>(length)));
    } else {
      valid += "\xEF\xBF\xBD";
    }
    // The length is never zero, so each round shortens the text and the loop ends.
    text.remove_prefix(static_cast<std::size_t>(length > 0 ? length : -length));
  }
  return valid;
}

std::optional<std::string> espeakLanguageOfLanguage(std::string_view language) {
  for (const auto& entry : kEspeakLanguages) {
    if (entry.language == language) return std::string(entry.espeak);
  }
  return std::nullopt;
}

// Only the part before the first dash counts, so "en-GB-X" gives "en-us" and "de-DE-X" gives "de".
// A name without a dash, such as "echo", has no locale.
std::optional<std::string> espeakLanguageOfVoiceName(std::string_view voiceName) {
  const auto dash = voiceName.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view language = voiceName.substr(0, dash);
  // Keeps out identifiers that merely contain a dash, such as "a1b2-c3", whose first part is no
  // language code.
  if (language.size() < 2 || language.size() > 3 || !isLowerAsciiLetters(language)) return std::nullopt;
  // These four codes map to the same espeak-ng names the language table uses; other codes pass
  // through as they are, without a check that a voice exists.
  if (language == "zh") return "cmn";
  if (language == "en") return "en-us";
  if (language == "pt") return "pt-br";
  if (language == "fr") return "fr-fr";
  return std::string(language);
}

SynthesisVoice offlineVoiceFor(const ProviderRequest& request) {
  SynthesisVoice voice;
  const std::string* name = platform::findHeader(request.headers, voiceHeaderOf(request.service));
  if (name != nullptr && isMaleVoice(*name)) voice.gender = SynthesisGender::male;
  std::optional<std::string> language;
  if (const std::string* raw = platform::findHeader(request.headers, "X-Language")) {
    language = espeakLanguageOfLanguage(*raw);
  }
  // An unrecognised X-Language value is treated like a missing one, so the voice name still gets
  // its turn; failing both, the default of SynthesisVoice stands.
  if (!language && name != nullptr) language = espeakLanguageOfVoiceName(*name);
  if (language) voice.language = *language;
  return voice;
}

std::string_view voiceHeaderOf(std::string_view service) {
  return service == kOpenAiSpeechService ? "X-Voice" : "X-Voice-ID";
}

std::string upstreamKey(const ProviderRequest& request, const SpeechUpstream& upstream) {
  return request.apiKey.value_or(upstream.apiKey);
}

platform::ServerResponse mp3Response(std::string mp3) {
  return platform::ServerResponse{200, {{"Content-Type", "audio/mpeg"}}, std::move(mp3)};
}

void forwardSpeech(platform::HttpClient& http, std::string service, platform::HttpRequest upstream,
                   ProviderReply reply) {
  http.send(std::move(upstream), [service = std::move(service), reply = std::move(reply)](platform::HttpResult result) {
    if (!result.ok()) return reply(upstreamFailure(service, result.error()));
    auto response = std::move(result).value();
    // Any 2xx becomes a plain 200, so an upstream 206 is not visible to the caller.
    if (response.status >= 200 && response.status <= 299) return reply(mp3Response(std::move(response.body)));
    // Error statuses are kept, while anything else outside 2xx, such as a 302, becomes 502; the
    // message still names the original number. The upstream's error body is not passed on.
    const int status = response.status >= 400 && response.status <= 599 ? static_cast<int>(response.status) : 502;
    reply(GatewayFailure::upstreamError(status, "the upstream of " + service + " answered " +
                                                    std::to_string(response.status)));
  });
}

}  // namespace velmora::gateway
