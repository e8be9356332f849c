// OpenAIGPTAPI: the chat completion client. Sends one prompt as a single
// user message to the model gateway and hands back the text of the first
// choice, or "" on any failure; callers never see an error object.
//
// Threads: requestChatCompletion may be called from any thread and returns
// at once. The completion runs exactly once: on the MainQueue for every
// request that was sent, synchronously inside the call for the early
// failures (unknown model, body or header that cannot be sent). Each failure
// writes one console line ("Error: ..." or "Unknown model: ...").
//
// Lifetime: a request in flight stays alive until its completion has run,
// even when this client is destroyed first; it keeps the HttpClient,
// MainQueue and Log it was given, which must outlive every request (they are
// the application's platform objects).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "settings/setting_types.h"

namespace velmora::services {

using settings::LLMModel;

class OpenAIGPTAPI {
 public:
  // Receives the answer text; must not throw.
  using Completion = std::function<void(std::string)>;

  // `gatewayURL`: the model gateway's root ("http://127.0.0.1:PORT/").
  OpenAIGPTAPI(std::string gatewayURL, platform::HttpClient& http, platform::MainQueue& mainQueue,
               platform::Log& log);
  ~OpenAIGPTAPI();
  OpenAIGPTAPI(const OpenAIGPTAPI&) = delete;
  OpenAIGPTAPI& operator=(const OpenAIGPTAPI&) = delete;

  // `model`: "gpt-3.5-turbo", "gpt-4" or "mixtral-8x7b-instruct"; an own
  // `apiKey` (already checked by the own-key rule) always runs on
  // "gpt-3.5-turbo". Absent optionals are left out of the request.
  void requestChatCompletion(std::string prompt, std::string model, std::optional<std::string> apiKey,
                             std::optional<double> temperature, std::optional<bool> allowNSFW,
                             std::optional<LLMModel> nsfwMode, Completion completion);

  // Requests sent whose completion has not run yet (the handle set).
  std::size_t inFlightCount() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::services
