// GatewayServer: the running gateway, its two listeners (model and speech)
// and everything they need: the route table built from the configuration,
// the HTTP client for upstream calls (none when offline), and the event
// loops all of them share, so a request is read, forwarded upstream and
// answered on one thread.
//
// start() binds both listeners before it returns. stop() (also run by the
// destructor) closes the listeners, then ends the gateway's worker, then
// cancels upstream calls still in flight, then stops the loops. The access
// Log, when given, must outlive the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gateway/environment.h"
#include "gateway/gateway.h"
#include "gateway/gateway_config.h"
#include "platform/http_client.h"
#include "platform/http_server.h"
#include "platform/io_loops.h"
#include "platform/log.h"
#include "platform/result.h"

namespace velmora::gateway {

struct GatewayServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t modelPort = 0;   // 0: a free port
  std::uint16_t speechPort = 0;  // 0: a free port
  bool offline = false;          // every service served without network
  int threads = 1;  // event loops, shared by both listeners and the upstream client
  std::function<void()> prepareLoopThread;  // runs on each loop's thread before it serves
  std::size_t maxConnectionsPerListener = 10000;
  GatewayLimits limits;
  platform::Log* accessLog = nullptr;  // null: no access lines
};

class GatewayServer {
 public:
  static platform::Result<std::unique_ptr<GatewayServer>> start(GatewayConfig config, Environment environment,
                                                                GatewayServerOptions options);
  ~GatewayServer();
  GatewayServer(const GatewayServer&) = delete;
  GatewayServer& operator=(const GatewayServer&) = delete;

  // "http://HOST:PORT/" of each listener.
  std::string modelUrl() const;
  std::string speechUrl() const;
  bool isOffline() const { return offline_; }

  // Idempotent.
  void stop();

 private:
  GatewayServer() = default;

  std::string host_;
  bool offline_ = false;
  std::uint16_t modelPort_ = 0;
  std::uint16_t speechPort_ = 0;
  // Declared in the order they are built; stop() tears them down in reverse.
  GatewayConfig config_;
  Environment environment_;
  std::shared_ptr<platform::IoLoops> loops_;
  std::unique_ptr<platform::HttpClient> http_;
  std::shared_ptr<Gateway> gateway_;
  std::unique_ptr<platform::HttpServer> model_;
  std::unique_ptr<platform::HttpServer> speech_;
};

}  // namespace velmora::gateway
