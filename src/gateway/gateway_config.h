// GatewayConfig: where each service goes, from the environment and an
// optional JSON configuration file.
//
// Environment: OPENAI_BASE_URL (default https://api.openai.com/v1) and
// OPENAI_API_KEY give every model service and "openai-tts" its upstream;
// ELEVENLABS_BASE_URL (default https://api.elevenlabs.io), ELEVENLABS_API_KEY
// and ELEVENLABS_MODEL (default eleven_multilingual_v2) the high-quality
// voice's, AZURE_SPEECH_BASE_URL and AZURE_SPEECH_KEY the neural voice's,
// TRANSCRIPTION_BASE_URL, TRANSCRIPTION_API_KEY and TRANSCRIPTION_MODEL
// (default whisper-1) the recognition route's (no default upstream: without
// one nothing is transcribed off the machine). VELMORA_OFFLINE_PACE
// ("FIRST_MS,TOKENS_PER_SECOND", such as "300,30") makes the offline model
// answer at a real model's pace instead of at once. The file may refine each
// service and the adult-content model choices:
//
//   {
//     "upstreamTimeoutSeconds": 60,
//     "services": {
//       "mixtral-8x7b-instruct": {"baseUrl": "https://llm.example/v1",
//                                  "apiKeyEnv": "MIXTRAL_KEY",
//                                  "model": "mixtral-8x7b-instruct-v0.1"},
//       "openai-embedding": {"provider": "offline"},
//       "elevenlabs-text2speech": {"apiKeyEnv": "ELEVENLABS_API_KEY"},
//       "openai-transcription": {"baseUrl": "http://127.0.0.1:8000/v1"}
//     },
//     "nsfwModels": {"mistral": {"model": "mistral-7b-instruct"},
//                    "capybara": {"baseUrl": "http://127.0.0.1:8080/v1", "model": "capybara"}}
//   }
//
// "apiKey" holds a key itself, "apiKeyEnv" names the variable that holds it
// (preferred: the file then holds no secret). An "nsfwModels" entry fills the
// fields it leaves out from the service the request came to. Each service
// entry stays available whole to its provider ("settings"), so a provider
// can read a field of its own (the neural voice's "region"). Plain values; copy freely.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gateway/environment.h"
#include "platform/result.h"

namespace velmora::gateway {

inline constexpr std::string_view kDefaultOpenAiBaseUrl = "https://api.openai.com/v1";

// Where one request is forwarded.
struct UpstreamTarget {
  std::string baseUrl;  // without a trailing "/"
  std::string apiKey;   // empty: only a caller's own key can be used
  std::string model;    // empty: the model the caller asked for is kept
};

// Fields given by an "nsfwModels" entry; the rest come from the service.
struct TargetOverride {
  std::optional<std::string> baseUrl;
  std::optional<std::string> apiKey;
  std::optional<std::string> model;

  UpstreamTarget over(UpstreamTarget target) const;
};

enum class ProviderKind { openAiCompatible, offline };

struct ServiceConfig {
  // Absent: the gateway's assembly chooses (see providers.h).
  std::optional<ProviderKind> provider;
  UpstreamTarget target;
  nlohmann::json settings = nlohmann::json::object();
};

// How fast the offline model answers: its first token after `firstToken`,
// each further one 1/`tokensPerSecond` later. The default answers at once.
struct OfflinePace {
  std::chrono::milliseconds firstToken{0};
  double tokensPerSecond = 0;  // 0: every token with the first

  bool instant() const { return firstToken.count() == 0 && tokensPerSecond == 0; }
  // When token `index` (from 0) is due, counted from the request.
  std::chrono::milliseconds dueAt(std::size_t index) const;
};

struct GatewayConfig {
  // One entry per known service.
  std::map<std::string, ServiceConfig, std::less<>> services;
  // Keyed by the app's "NSFWMode" values ("mistral", "capybara").
  std::map<std::string, TargetOverride, std::less<>> nsfwModels;
  std::chrono::milliseconds upstreamTimeout{std::chrono::seconds(60)};
  OfflinePace offlinePace;

  const ServiceConfig& service(std::string_view name) const;  // REQUIRES: a known service
};

// The configuration from the environment alone (no file) or refined by the
// text of a configuration file; an error naming the offending field when the
// text is not valid JSON or a field has the wrong type or value.
platform::Result<GatewayConfig> loadGatewayConfig(const Environment& environment,
                                                  std::optional<std::string_view> configText = std::nullopt);

// Reads the file and loads it as above.
platform::Result<GatewayConfig> loadGatewayConfigFile(const Environment& environment,
                                                      const std::filesystem::path& file);

}  // namespace velmora::gateway
