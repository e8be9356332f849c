// EmbeddedGateway: the gateway run inside the `velmora` process when no
// gateway address is configured.
//
// Both listeners bind free loopback ports. The model services use the
// OpenAI-compatible provider when the given environment holds
// OPENAI_API_KEY (with OPENAI_BASE_URL when set), and the offline providers
// otherwise. Each speech service uses its own upstream whenever its own key
// is set (ELEVENLABS_API_KEY, AZURE_SPEECH_KEY, OPENAI_API_KEY for
// "openai-tts"), whether or not a chat key exists, and the offline voice
// otherwise. The gateway stops when this object is destroyed. Thread-safety:
// the accessors may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "gateway/environment.h"
#include "gateway/gateway_server.h"
#include "platform/log.h"
#include "platform/result.h"

namespace velmora::gateway {

class EmbeddedGateway {
 public:
  // `accessLog` may be null (no access lines); when given it must outlive
  // the gateway.
  static platform::Result<std::unique_ptr<EmbeddedGateway>> start(const Environment& environment,
                                                                  platform::Log* accessLog = nullptr);

  // "http://127.0.0.1:PORT/"
  std::string modelUrl() const { return server_->modelUrl(); }
  std::string speechUrl() const { return server_->speechUrl(); }
  // True when the model services answer from the offline providers.
  bool isOffline() const { return offlineModel_; }

 private:
  EmbeddedGateway(std::unique_ptr<GatewayServer> server, bool offlineModel)
      : server_(std::move(server)), offlineModel_(offlineModel) {}
  std::unique_ptr<GatewayServer> server_;
  bool offlineModel_;
};

}  // namespace velmora::gateway
