// OpenAIGPTAPI: the chat completion client. Sends one prompt as a single
// user message to the model gateway and hands back the text of the first
// choice, or "" on any failure; callers never see an error object.
//
// requestStreamedChatCompletion asks the gateway for the same answer as
// server-sent chunks and hands each piece of text on as it arrives; its
// completion gets the whole text as requestChatCompletion's would ("" on any
// failure, also one that breaks the stream off after some pieces; the fixed
// refusal text when the gateway refused the content, at once or midway). An
// answer that comes whole (a gateway that does not stream, an error status)
// is judged as requestChatCompletion judges it, and its text handed on as one
// piece.
//
// Threads: both requests may be called from any thread and return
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
  // Receives one piece of a streamed answer's text, on the MainQueue, each
  // before the completion; must not throw.
  using Piece = std::function<void(std::string)>;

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

  // The same request with "stream": true; `piece` gets the text as it comes.
  void requestStreamedChatCompletion(std::string prompt, std::string model, std::optional<std::string> apiKey,
                                     std::optional<double> temperature, std::optional<bool> allowNSFW,
                                     std::optional<LLMModel> nsfwMode, Piece piece, Completion completion);

  // Requests sent whose completion has not run yet (the handle set).
  std::size_t inFlightCount() const;

 private:
  struct Shared;
  // The request to send, or nullopt after an early failure (logged, and
  // `completion` called).
  std::optional<platform::HttpRequest> prepareRequest(std::string prompt, std::string model,
                                                      std::optional<std::string> apiKey,
                                                      std::optional<double> temperature, std::optional<bool> allowNSFW,
                                                      std::optional<LLMModel> nsfwMode, bool stream,
                                                      const Completion& completion);
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::services
