/*
 * Holds the fixed list of services and the map from service name to provider. Names are checked
 * against the list when a provider is set, so the map never holds an unknown one; a lookup needs
 * no such check and yields nullptr.
 */
#include "gateway/route_table.h"

#include <array>
#include <utility>

namespace velmora::gateway {

namespace {

// Model services stay first, as knownServices() promises. The array is static, so the pointers and
// spans handed out stay valid.
constexpr std::array kServices = {
    ServiceInfo{kChatService, Endpoint::model},
    ServiceInfo{kMixtralService, Endpoint::model},
    ServiceInfo{kEmbeddingService, Endpoint::model},
    ServiceInfo{kElevenLabsService, Endpoint::speech},
    ServiceInfo{kAzureSpeechService, Endpoint::speech},
    ServiceInfo{kOpenAiSpeechService, Endpoint::speech},
    ServiceInfo{kTranscriptionService, Endpoint::speech},
};

}  // namespace

std::string_view endpointName(Endpoint endpoint) { return endpoint == Endpoint::model ? "model" : "speech"; }

std::span<const ServiceInfo> knownServices() { return kServices; }

const ServiceInfo* findService(std::string_view name) {
  for (const ServiceInfo& service : kServices) {
    if (service.name == name) return &service;
  }
  return nullptr;
}

platform::Status RouteTable::set(std::string_view service, std::shared_ptr<Provider> provider) {
  if (findService(service) == nullptr) {
    return platform::Error::own("unknown service: " + std::string(service));
  }
  providers_.insert_or_assign(std::string(service), std::move(provider));
  return platform::okStatus();
}

// Returns a shared owner, so the provider lives on for the caller even if its entry is replaced.
std::shared_ptr<Provider> RouteTable::provider(std::string_view service) const {
  const auto found = providers_.find(service);
  return found == providers_.end() ? nullptr : found->second;
}

}  // namespace velmora::gateway
