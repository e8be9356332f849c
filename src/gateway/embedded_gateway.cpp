#include "gateway/embedded_gateway.h"

#include <string_view>
#include <utility>

#include "gateway/route_table.h"

namespace velmora::gateway {

platform::Result<std::unique_ptr<EmbeddedGateway>> EmbeddedGateway::start(const Environment& environment,
                                                                          platform::Log* accessLog) {
  auto config = loadGatewayConfig(environment);
  if (!config.ok()) return config.error();
  // Without a chat key the model services are the offline demo; the speech
  // services still go by their own keys.
  const bool offlineModel = !nonEmptyVariable(environment, "OPENAI_API_KEY").has_value();
  if (offlineModel) {
    for (const std::string_view service : {kChatService, kMixtralService, kEmbeddingService}) {
      config.value().services.find(service)->second.provider = ProviderKind::offline;
    }
  }
  GatewayServerOptions options;
  options.host = "127.0.0.1";
  options.accessLog = accessLog;
  auto server = GatewayServer::start(std::move(config).value(), environment, options);
  if (!server.ok()) return server.error();
  return std::unique_ptr<EmbeddedGateway>(new EmbeddedGateway(std::move(server).value(), offlineModel));
}

}  // namespace velmora::gateway
