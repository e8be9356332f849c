/*
 * Decides, while the route table is being filled, which provider answers each speech service. For
 * each of the three voice services the settings are gathered into a SpeechUpstream, and its key
 * then chooses between the matching upstream provider and the offline one. Recognition is handled
 * last and apart from them: it gets a route or none, with no offline substitute. The first route
 * the table refuses ends the registration with that status.
 */
#include "gateway/speech_providers.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "gateway/transcription_provider.h"

namespace velmora::gateway {

namespace {

// The neural service's region: the entry's "region" field, then
// AZURE_SPEECH_REGION; empty leaves it to the request's "X-Region".
std::string azureRegion(const ProviderContext& context, const nlohmann::json& settings) {
  if (settings.is_object()) {
    // A region that is not a string, such as 5, counts as absent and leaves the choice to the
    // variable; an empty string counts as found and ends the search.
    if (const auto found = settings.find("region"); found != settings.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return nonEmptyVariable(context.environment, "AZURE_SPEECH_REGION").value_or("");
}

// Where a speech service's requests go, from its configured target.
SpeechUpstream speechUpstream(std::string_view service, const ProviderContext& context) {
  const ServiceConfig& entry = context.config.service(service);
  SpeechUpstream upstream;
  upstream.timeout = context.config.upstreamTimeout;
  upstream.baseUrl = entry.target.baseUrl;
  upstream.apiKey = entry.target.apiKey;
  // The other services leave the model empty: the OpenAI provider, for one, takes it from the
  // request's "X-Model" header.
  if (service == kElevenLabsService) upstream.model = entry.target.model;
  if (service == kAzureSpeechService) upstream.region = azureRegion(context, entry.settings);
  return upstream;
}

}  // namespace

platform::Status registerSpeechProviders(RouteTable& table, const ProviderContext& context) {
  std::shared_ptr<Provider> offline;
  for (const std::string_view service : {kElevenLabsService, kAzureSpeechService, kOpenAiSpeechService}) {
    std::shared_ptr<Provider> provider;
    // An offline gateway may hold no configuration at all: no upstream is
    // looked up then.
    const std::optional<SpeechUpstream> upstream =
        context.isOffline(service) ? std::nullopt : std::optional(speechUpstream(service, context));
    if (!upstream || upstream->apiKey.empty()) {
      // Built on first need, so a gateway online with all three keys starts no synthesis worker.
      if (!offline) offline = makeOfflineSpeechProvider();
      provider = offline;
    } else if (service == kElevenLabsService) {
      provider = makeElevenLabsSpeechProvider(*context.http, *upstream);
    } else if (service == kAzureSpeechService) {
      provider = makeAzureSpeechProvider(*context.http, *upstream);
    } else {
      provider = makeOpenAiSpeechProvider(*context.http, *upstream);
    }
    if (auto status = table.set(service, std::move(provider)); !status.ok()) return status;
  }
  if (context.isOffline(kTranscriptionService)) return platform::okStatus();
  const UpstreamTarget& transcription = context.config.service(kTranscriptionService).target;
  if (transcription.baseUrl.empty()) return platform::okStatus();
  // The key may be empty here: the provider then sends no Authorization header.
  return table.set(kTranscriptionService,
                   makeTranscriptionProvider(*context.http, transcription, context.config.upstreamTimeout));
}

}  // namespace velmora::gateway
