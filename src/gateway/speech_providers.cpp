#include "gateway/speech_providers.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace velmora::gateway {

namespace {

std::string withoutTrailingSlash(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

// The text field `name` of a service's config entry, if it is text.
std::optional<std::string> setting(const nlohmann::json& settings, std::string_view name) {
  if (!settings.is_object()) return std::nullopt;
  const auto found = settings.find(std::string(name));
  if (found == settings.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// `variable` from the environment, then the entry's own field, then `fallback`.
std::string configured(const ProviderContext& context, const nlohmann::json& settings, std::string_view variable,
                       std::string_view field, std::string fallback) {
  if (auto value = setting(settings, field)) return *value;
  return nonEmptyVariable(context.environment, variable).value_or(std::move(fallback));
}

std::string configuredKey(const ProviderContext& context, const nlohmann::json& settings, std::string_view variable) {
  if (auto variableName = setting(settings, "apiKeyEnv")) {
    return nonEmptyVariable(context.environment, *variableName).value_or("");
  }
  return configured(context, settings, variable, "apiKey", "");
}

}  // namespace

SpeechUpstream speechUpstream(std::string_view service, const ProviderContext& context) {
  const ServiceConfig& entry = context.config.service(service);
  SpeechUpstream upstream;
  upstream.timeout = context.config.upstreamTimeout;
  if (service == kElevenLabsService) {
    upstream.baseUrl = configured(context, entry.settings, "ELEVENLABS_BASE_URL", "baseUrl", "https://api.elevenlabs.io");
    upstream.apiKey = configuredKey(context, entry.settings, "ELEVENLABS_API_KEY");
    upstream.model = configured(context, entry.settings, "ELEVENLABS_MODEL", "model", "eleven_multilingual_v2");
  } else if (service == kAzureSpeechService) {
    upstream.baseUrl = configured(context, entry.settings, "AZURE_SPEECH_BASE_URL", "baseUrl", "");
    upstream.apiKey = configuredKey(context, entry.settings, "AZURE_SPEECH_KEY");
    upstream.region = configured(context, entry.settings, "AZURE_SPEECH_REGION", "region", "");
  } else {
    upstream.baseUrl = entry.target.baseUrl;
    upstream.apiKey = entry.target.apiKey;
  }
  upstream.baseUrl = withoutTrailingSlash(std::move(upstream.baseUrl));
  return upstream;
}

platform::Status registerSpeechProviders(RouteTable& table, const ProviderContext& context) {
  std::shared_ptr<Provider> offline;
  for (const std::string_view service : {kElevenLabsService, kAzureSpeechService, kOpenAiSpeechService}) {
    std::shared_ptr<Provider> provider;
    if (context.isOffline(service) || speechUpstream(service, context).apiKey.empty()) {
      if (!offline) offline = makeOfflineSpeechProvider();
      provider = offline;
    } else if (service == kElevenLabsService) {
      provider = makeElevenLabsSpeechProvider(*context.http, speechUpstream(service, context));
    } else if (service == kAzureSpeechService) {
      provider = makeAzureSpeechProvider(*context.http, speechUpstream(service, context));
    } else {
      provider = makeOpenAiSpeechProvider(*context.http, speechUpstream(service, context));
    }
    if (auto status = table.set(service, std::move(provider)); !status.ok()) return status;
  }
  return platform::okStatus();
}

}  // namespace velmora::gateway
