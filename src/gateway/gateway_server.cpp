/*
 * Starts and stops the gateway as one unit: shared loops, an upstream client unless offline, the
 * routes, and two listeners that feed the same Gateway. Each listener is tied to its Endpoint when
 * it is made, and that value travels with every request into the Gateway.
 */
#include "gateway/gateway_server.h"

#include <utility>

#include "gateway/providers.h"

namespace velmora::gateway {

namespace {

platform::Result<std::unique_ptr<platform::HttpServer>> listen(const GatewayServerOptions& options,
                                                              std::shared_ptr<platform::IoLoops> loops,
                                                              std::uint16_t port, Endpoint endpoint,
                                                              std::shared_ptr<const Gateway> gateway) {
  platform::HttpServerOptions serverOptions;
  serverOptions.host = options.host;
  serverOptions.port = port;
  serverOptions.bodyLimit = gateway->bodyLimit(endpoint);
  serverOptions.loops = std::move(loops);
  serverOptions.maxConnections = options.maxConnectionsPerListener;
  // Copies the gateway pointer, and must do so before the handler below moves it away. Both
  // callbacks share ownership, so the Gateway outlives the listener's last call into it.
  serverOptions.ownAnswer = [gateway, endpoint](int status, std::string message, const platform::ServerRequest& head) {
    return gateway->answerUnread(endpoint, status, std::move(message), head);
  };
  return platform::startHttpServer(
      serverOptions, [gateway = std::move(gateway), endpoint](platform::ServerRequest request, platform::Responder respond) {
        gateway->handle(endpoint, std::move(request), std::move(respond));
      });
}

// A colon in the host marks IPv6, which needs brackets to stay apart from the port: "::1" becomes
// "[::1]".
std::string urlOf(const std::string& host, std::uint16_t port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

}  // namespace

platform::Result<std::unique_ptr<GatewayServer>> GatewayServer::start(GatewayConfig config, Environment environment,
                                                                      GatewayServerOptions options) {
  // Owned from the start, so each early return below runs stop() on whatever has been built;
  // stop() therefore checks for null.
  std::unique_ptr<GatewayServer> server(new GatewayServer());
  server->host_ = options.host;
  server->offline_ = options.offline;
  server->config_ = std::move(config);
  server->environment_ = std::move(environment);
  server->loops_ = std::make_shared<platform::IoLoops>(options.threads, options.prepareLoopThread);
  if (!options.offline) server->http_ = platform::makeLoopHttpClient(server->loops_);

  // Built from the server's own members, not from the parameters, which have been moved from. The
  // client pointer is null when offline.
  const ProviderContext context{server->config_, server->environment_, server->http_.get(), options.offline,
                                server->loops_.get()};
  auto routes = assembleRoutes(context);
  if (!routes.ok()) return routes.error();
  server->gateway_ = std::make_shared<Gateway>(std::move(routes).value(), options.limits, options.host, options.accessLog);

  auto model = listen(options, server->loops_, options.modelPort, Endpoint::model, server->gateway_);
  if (!model.ok()) return model.error();
  server->model_ = std::move(model).value();
  auto speech = listen(options, server->loops_, options.speechPort, Endpoint::speech, server->gateway_);
  if (!speech.ok()) return speech.error();
  server->speech_ = std::move(speech).value();
  // Read back from the listener because a requested port 0 is replaced by a free one. Kept as a
  // number, so the URLs still work after stop() has dropped the listeners.
  server->modelPort_ = server->model_->port();
  server->speechPort_ = server->speech_->port();
  return server;
}

GatewayServer::~GatewayServer() { stop(); }

std::string GatewayServer::modelUrl() const { return urlOf(host_, modelPort_); }
std::string GatewayServer::speechUrl() const { return urlOf(host_, speechPort_); }

// The order matters: no new requests, then no gateway work, then no upstream calls, and only then
// no loops. The listener objects go last, once the loops have stopped.
void GatewayServer::stop() {
  if (speech_) speech_->stop();
  if (model_) model_->stop();
  if (gateway_) gateway_->stop();
  http_.reset();
  if (loops_) loops_->stop();
  speech_.reset();
  model_.reset();
}

}  // namespace velmora::gateway
