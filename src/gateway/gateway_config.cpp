/*
 * Builds a GatewayConfig in two layers: the environment first gives each known service a default
 * upstream, then the JSON text, when there is one, is laid over it. The file can only refine
 * services the first layer has entered, so the defaults must be in place before applyFile runs. A
 * field given in the file replaces the default, and one left out keeps it. The first bad field
 * ends the load with an error and the half-filled config is dropped with it, so a caller gets a
 * whole configuration or none.
 */
#include "gateway/gateway_config.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

#include "gateway/route_table.h"

namespace velmora::gateway {

namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;

// Strips every one of them: a base ending in "/v1//" ends in "/v1" afterwards, and an empty text
// stays empty.
std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool isHttpUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Reads the optional text field `key` of `entry`; an error when it is there
// but not a text.
Result<std::optional<std::string>> textField(const json& entry, const std::string& where, const char* key) {
  const auto found = entry.find(key);
  // Absence is a success that holds nothing, so callers check twice: ok() first, then whether
  // there is a text. A JSON null counts as present and is refused below.
  if (found == entry.end()) return std::optional<std::string>{};
  if (!found->is_string()) return Error::own("config: " + where + "." + key + " must be a text");
  return std::optional<std::string>{found->get<std::string>()};
}

// The fields that say where requests go, as given in one entry.
Result<TargetOverride> readTarget(const json& entry, const std::string& where, const Environment& environment) {
  TargetOverride target;
  auto baseUrl = textField(entry, where, "baseUrl");
  auto apiKey = textField(entry, where, "apiKey");
  auto apiKeyEnv = textField(entry, where, "apiKeyEnv");
  auto model = textField(entry, where, "model");
  // All four are checked before any value is read; the first failure in this order is the one
  // reported.
  for (const auto* field : {&baseUrl, &apiKey, &apiKeyEnv, &model}) {
    if (!field->ok()) return field->error();
  }
  if (baseUrl.value()) {
    // An empty text fails here too, so a file cannot blank out a base URL.
    if (!isHttpUrl(*baseUrl.value())) return Error::own("config: " + where + ".baseUrl must be an http or https URL");
    target.baseUrl = withoutTrailingSlashes(*baseUrl.value());
  }
  if (apiKey.value()) target.apiKey = *apiKey.value();
  // Read after apiKey, so the variable wins when an entry gives both. A variable without a value
  // gives an empty key, not an absent one: it replaces the service's default key instead of
  // falling back to it.
  if (apiKeyEnv.value()) target.apiKey = nonEmptyVariable(environment, *apiKeyEnv.value()).value_or("");
  // Copied as an optional: absent keeps the model underneath, while an empty text overrides it and
  // so keeps the model the caller asked for.
  target.model = model.value();
  return target;
}

Result<std::optional<ProviderKind>> readProviderKind(const json& entry, const std::string& where) {
  auto name = textField(entry, where, "provider");
  if (!name.ok()) return name.error();
  // Nothing chosen is not an error; the service's provider then stays empty.
  if (!name.value()) return std::optional<ProviderKind>{};
  if (*name.value() == "openai") return std::optional<ProviderKind>{ProviderKind::openAiCompatible};
  if (*name.value() == "offline") return std::optional<ProviderKind>{ProviderKind::offline};
  return Error::own("config: " + where + ".provider must be \"openai\" or \"offline\"");
}

platform::Status applyServices(const json& services, const Environment& environment, GatewayConfig& config) {
  if (!services.is_object()) return Error::own("config: services must be an object");
  for (const auto& [name, entry] : services.items()) {
    const std::string where = "services." + name;
    // Must come before the at() below, which throws for a name that has no entry.
    if (findService(name) == nullptr) return Error::own("config: unknown service " + where);
    if (!entry.is_object()) return Error::own("config: " + where + " must be an object");
    auto target = readTarget(entry, where, environment);
    if (!target.ok()) return target.error();
    auto kind = readProviderKind(entry, where);
    if (!kind.ok()) return kind.error();
    ServiceConfig& service = config.services.at(name);
    // The file's fields go over the environment's: an entry with only "model" changes the model
    // and keeps the default base URL and key.
    service.target = target.value().over(service.target);
    service.provider = kind.value();
    service.settings = entry;
  }
  return platform::okStatus();
}

// Keeps the overrides unmerged, because the service that fills their gaps is known only when a
// request comes. Mode names are not checked against a list.
platform::Status applyNsfwModels(const json& models, const Environment& environment, GatewayConfig& config) {
  if (!models.is_object()) return Error::own("config: nsfwModels must be an object");
  for (const auto& [mode, entry] : models.items()) {
    const std::string where = "nsfwModels." + mode;
    if (!entry.is_object()) return Error::own("config: " + where + " must be an object");
    auto target = readTarget(entry, where, environment);
    if (!target.ok()) return target.error();
    config.nsfwModels.insert_or_assign(mode, std::move(target).value());
  }
  return platform::okStatus();
}

// Top-level fields other than the three read here are ignored. Each of the three may be missing,
// which leaves what config already holds.
platform::Status applyFile(const json& file, const Environment& environment, GatewayConfig& config) {
  if (!file.is_object()) return Error::own("config: the file must hold a JSON object");
  if (const auto timeout = file.find("upstreamTimeoutSeconds"); timeout != file.end()) {
    // Under a millisecond would round to no timeout at all, and past a day
    // the milliseconds no longer fit the conversion.
    constexpr double kShortest = 0.001;
    constexpr double kLongest = 24 * 60 * 60;
    if (!timeout->is_number() || !(timeout->get<double>() >= kShortest && timeout->get<double>() <= kLongest)) {
      return Error::own("config: upstreamTimeoutSeconds must be a number of seconds from 0.001 to 86400");
    }
    // The cast cuts off fractions of a millisecond: 1.5 seconds gives 1500 ms, 0.0019 seconds
    // gives 1 ms.
    config.upstreamTimeout = std::chrono::milliseconds(static_cast<long long>(timeout->get<double>() * 1000));
  }
  if (const auto services = file.find("services"); services != file.end()) {
    if (auto status = applyServices(*services, environment, config); !status.ok()) return status;
  }
  if (const auto models = file.find("nsfwModels"); models != file.end()) {
    if (auto status = applyNsfwModels(*models, environment, config); !status.ok()) return status;
  }
  return platform::okStatus();
}

// A service's upstream before any file: the two speech services with their
// own upstreams and the recognition route take their variables, every other
// service the OpenAI-compatible one.
UpstreamTarget defaultTarget(std::string_view service, const Environment& environment, const UpstreamTarget& openAi) {
  const auto variable = [&](std::string_view name, std::string_view fallback) {
    return nonEmptyVariable(environment, name).value_or(std::string(fallback));
  };
  if (service == kElevenLabsService) {
    return {withoutTrailingSlashes(variable("ELEVENLABS_BASE_URL", "https://api.elevenlabs.io")),
            variable("ELEVENLABS_API_KEY", ""), variable("ELEVENLABS_MODEL", "eleven_multilingual_v2")};
  }
  if (service == kAzureSpeechService) {
    // An empty base URL means that no upstream is configured, as there is no public default to
    // fall back on.
    return {withoutTrailingSlashes(variable("AZURE_SPEECH_BASE_URL", "")), variable("AZURE_SPEECH_KEY", ""), ""};
  }
  if (service == kTranscriptionService) {
    return {withoutTrailingSlashes(variable("TRANSCRIPTION_BASE_URL", "")), variable("TRANSCRIPTION_API_KEY", ""),
            variable("TRANSCRIPTION_MODEL", "")};
  }
  // Its model is empty, so these services pass on the model the caller asked for.
  return openAi;
}

// "FIRST_MS,TOKENS_PER_SECOND": whole milliseconds up to a minute, a rate
// from 0 to 10000.
Result<OfflinePace> parsePace(const std::string& text) {
  const auto refusal = [] {
    return Error::own("VELMORA_OFFLINE_PACE must be FIRST_MS,TOKENS_PER_SECOND, such as 300,30");
  };
  // For "300,30" the comma is at 3, which leaves "300" and "30". With a second comma, as in
  // "300,30,5", the rate text is "30,5" and fails the end check below.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return refusal();
  long long first = -1;
  double rate = -1;
  const std::string firstText = text.substr(0, comma);
  const std::string rateText = text.substr(comma + 1);
  const auto [firstEnd, firstError] = std::from_chars(firstText.data(), firstText.data() + firstText.size(), first);
  const auto [rateEnd, rateError] = std::from_chars(rateText.data(), rateText.data() + rateText.size(), rate);
  // from_chars stops quietly at the first character it cannot use, so each end must be the end of
  // its text; that refuses "300ms,30" and "300, 30". The rate's range is written negated because
  // from_chars accepts "nan", for which every comparison is false.
  if (firstError != std::errc() || firstEnd != firstText.data() + firstText.size() || rateError != std::errc() ||
      rateEnd != rateText.data() + rateText.size() || first < 0 || first > 60000 || !(rate >= 0 && rate <= 10000)) {
    return refusal();
  }
  return OfflinePace{std::chrono::milliseconds(first), rate};
}

}  // namespace

std::chrono::milliseconds OfflinePace::dueAt(std::size_t index) const {
  // A rate of 0 must leave here, before the division; all tokens are then due with the first.
  if (tokensPerSecond <= 0 || index == 0) return firstToken;
  // At 300 ms and 30 tokens a second, token 1 is due at 333 ms and token 3 at 300 + 3 * 1000 / 30
  // = 400 ms. Counting from the index, not from the token before, keeps rounding from adding up.
  return firstToken + std::chrono::milliseconds(static_cast<long long>(static_cast<double>(index) * 1000 / tokensPerSecond));
}

// Takes the target by value, so the service's own target stays unchanged for the next request.
UpstreamTarget TargetOverride::over(UpstreamTarget target) const {
  if (baseUrl) target.baseUrl = *baseUrl;
  if (apiKey) target.apiKey = *apiKey;
  if (model) target.model = *model;
  return target;
}

// An unknown name would dereference end(), which is undefined. The reference points into this
// config and lives no longer than it.
const ServiceConfig& GatewayConfig::service(std::string_view name) const { return services.find(name)->second; }

Result<GatewayConfig> loadGatewayConfig(const Environment& environment, std::optional<std::string_view> configText) {
  GatewayConfig config;
  const std::string baseUrl = nonEmptyVariable(environment, "OPENAI_BASE_URL").value_or(std::string(kDefaultOpenAiBaseUrl));
  // Checked even when the file would replace this URL for every service.
  if (!isHttpUrl(baseUrl)) return Error::own("OPENAI_BASE_URL must be an http or https URL");
  const UpstreamTarget openAi{withoutTrailingSlashes(baseUrl), nonEmptyVariable(environment, "OPENAI_API_KEY").value_or(""), ""};
  if (const auto pace = nonEmptyVariable(environment, "VELMORA_OFFLINE_PACE")) {
    auto parsed = parsePace(*pace);
    if (!parsed.ok()) return parsed.error();
    config.offlinePace = parsed.value();
  }
  // Enters every known service, which is what service() and applyServices rely on.
  for (const ServiceInfo& service : knownServices()) {
    config.services.emplace(std::string(service.name),
                            ServiceConfig{std::nullopt, defaultTarget(service.name, environment, openAi), json::object()});
  }
  if (!configText) return config;

  // The last argument turns exceptions off; bad text comes back as a discarded value. An empty
  // text is present, not absent, and is refused as invalid JSON.
  const json file = json::parse(*configText, nullptr, false);
  if (file.is_discarded()) return Error::own("config: not valid JSON");
  if (auto status = applyFile(file, environment, config); !status.ok()) return status.error();
  return config;
}

Result<GatewayConfig> loadGatewayConfigFile(const Environment& environment, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::own("cannot read the config file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file therefore ends in the JSON error, not in the defaults.
  return loadGatewayConfig(environment, text.str());
}

}  // namespace velmora::gateway
