/*
 * Fills a route table at assembly time: each model service gets a provider of its own, then the
 * speech services are added to the same table. The offline decision comes before the upstream
 * settings are read, and the first error ends the assembly, so a caller never receives a
 * half-filled table.
 */
#include "gateway/providers.h"

#include <memory>

#include "gateway/offline_chat_provider.h"
#include "gateway/offline_embedding.h"
#include "gateway/openai_provider.h"
#include "gateway/speech_providers.h"

namespace velmora::gateway {

namespace {

std::shared_ptr<Provider> makeModelProvider(const ProviderContext& context, std::string_view service) {
  const bool embeddings = service == kEmbeddingService;
  // This check must stay ahead of the `*context.http` below: isOffline is true for a null client,
  // so the dereference is reached only with a client present.
  if (context.isOffline(service)) {
    if (embeddings) return std::make_shared<OfflineEmbeddingProvider>();
    return std::make_shared<OfflineChatProvider>(context.config.offlinePace, context.loops);
  }
  OpenAiProviderSettings settings{context.config.service(service).target, {}, context.config.upstreamTimeout};
  if (!embeddings) settings.nsfwModels = context.config.nsfwModels;
  return std::make_shared<OpenAiCompatibleProvider>(*context.http, embeddings ? OpenAiApi::embeddings : OpenAiApi::chat,
                                                    std::move(settings));
}

}  // namespace

bool ProviderContext::isOffline(std::string_view service) const {
  // Tested before the config, so an entry naming an upstream cannot put a service online without a
  // client.
  if (offline || http == nullptr) return true;
  return config.service(service).provider == ProviderKind::offline;
}

platform::Result<RouteTable> assembleRoutes(const ProviderContext& context) {
  RouteTable table;
  for (const std::string_view service : {kChatService, kMixtralService, kEmbeddingService}) {
    if (auto status = table.set(service, makeModelProvider(context, service)); !status.ok()) return status.error();
  }
  if (auto status = registerSpeechProviders(table, context); !status.ok()) return status.error();
  return table;
}

}  // namespace velmora::gateway
