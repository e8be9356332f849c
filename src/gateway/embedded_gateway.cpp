#include "gateway/embedded_gateway.h"

#include <utility>

namespace velmora::gateway {

platform::Result<std::unique_ptr<EmbeddedGateway>> EmbeddedGateway::start(const Environment& environment,
                                                                          platform::Log* accessLog) {
  auto config = loadGatewayConfig(environment);
  if (!config.ok()) return config.error();
  GatewayServerOptions options;
  options.host = "127.0.0.1";
  options.offline = !nonEmptyVariable(environment, "OPENAI_API_KEY").has_value();
  options.accessLog = accessLog;
  auto server = GatewayServer::start(std::move(config).value(), environment, options);
  if (!server.ok()) return server.error();
  return std::unique_ptr<EmbeddedGateway>(new EmbeddedGateway(std::move(server).value()));
}

}  // namespace velmora::gateway
