// RouteTable: the services the gateway knows, which endpoint takes each, and
// the provider configured for each.
//
// The table is filled once while the gateway is assembled and read-only
// afterwards; reading it from several I/O threads at once is then safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "gateway/provider.h"
#include "platform/result.h"

namespace velmora::gateway {

enum class Endpoint { model, speech };

std::string_view endpointName(Endpoint endpoint);

// "X-API-Service" values.
inline constexpr std::string_view kChatService = "openai-gpt";
inline constexpr std::string_view kMixtralService = "mixtral-8x7b-instruct";
inline constexpr std::string_view kEmbeddingService = "openai-embedding";
inline constexpr std::string_view kElevenLabsService = "elevenlabs-text2speech";
inline constexpr std::string_view kAzureSpeechService = "azure-text2speech";
inline constexpr std::string_view kOpenAiSpeechService = "openai-tts";
inline constexpr std::string_view kTranscriptionService = "openai-transcription";

struct ServiceInfo {
  std::string_view name;
  Endpoint endpoint;
};

// Every known service, model endpoint first.
std::span<const ServiceInfo> knownServices();
// The known service of that exact name, or nullptr.
const ServiceInfo* findService(std::string_view name);

class RouteTable {
 public:
  // Sets (or replaces) the provider of a known service; an error for a name
  // the gateway does not know.
  platform::Status set(std::string_view service, std::shared_ptr<Provider> provider);
  // The provider of the service, or nullptr when none is configured.
  std::shared_ptr<Provider> provider(std::string_view service) const;

 private:
  std::map<std::string, std::shared_ptr<Provider>, std::less<>> providers_;
};

}  // namespace velmora::gateway
