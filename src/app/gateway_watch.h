// GatewayWatch: an HttpClient that passes every request on to the real one
// and remembers what became of the requests sent to one gateway address —
// how many went out, the last one's headers, the last failure — so that a
// command can say in one line why a reply is missing, or which service and
// voice a speech request asked for.
//
// Threads: send() from any thread (completions run where the inner client
// runs them); the readers from any thread. The inner client must outlive the
// watch; requests may outlive it (what they record is kept apart).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace velmora::app {

struct GatewayFailure {
  std::optional<platform::Error> transport;  // no answer at all
  long status = 0;                           // else the status of an answer other than 200
  std::string message;                       // the gateway's error message, when it gave one
};

struct GatewayRecord {
  std::size_t sent = 0;
  platform::HttpHeaders lastHeaders;
  std::optional<GatewayFailure> lastFailure;
};

class GatewayWatch final : public platform::HttpClient {
 public:
  GatewayWatch(platform::HttpClient& inner, std::string gatewayURL);

  void send(platform::HttpRequest request, platform::HttpCompletion completion) override;

  GatewayRecord record() const;
  // Forgets what earlier requests did (before a new turn).
  void forget();

 private:
  struct State {
    std::mutex mutex;
    GatewayRecord record;  // guarded by mutex
  };

  platform::HttpClient& inner_;
  const std::string url_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Why a model call gave no text, in one plain line without a prefix:
// "could not reach the model gateway at URL: connection refused", "the model
// gateway at URL answered HTTP 503: …", "the model gave an empty answer", …
// `gatewayURL` is the address as the user gave it (or the built-in one).
std::string noReplyReason(const GatewayRecord& record, std::string_view gatewayURL);

}  // namespace velmora::app
