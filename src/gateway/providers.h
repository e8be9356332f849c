// Assembly of the route table: which provider serves each service.
//
// Model services ("openai-gpt", "mixtral-8x7b-instruct", "openai-embedding")
// get the offline providers when the gateway runs offline or the service's
// config entry says "provider": "offline", and the OpenAI-compatible
// provider otherwise. Speech services get their providers from
// registerSpeechProviders (speech_providers.h).
#pragma once

#include "gateway/environment.h"
#include "gateway/gateway_config.h"
#include "gateway/route_table.h"
#include "platform/http_client.h"
#include "platform/io_loops.h"
#include "platform/result.h"

namespace velmora::gateway {

// What a provider factory may use. `http` is null when the gateway runs
// offline (no network at all); `loops` (for timers) may be null, and the
// offline model then answers at once whatever its pace. Both outlive every
// provider made from them.
struct ProviderContext {
  const GatewayConfig& config;
  const Environment& environment;
  platform::HttpClient* http;
  bool offline;
  platform::IoLoops* loops = nullptr;

  // True when `service` is to be served without network.
  bool isOffline(std::string_view service) const;
};

platform::Result<RouteTable> assembleRoutes(const ProviderContext& context);

}  // namespace velmora::gateway
