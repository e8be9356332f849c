/*
 * Sends a prompt to the gateway and reduces whatever comes back to a plain string for the caller.
 * requestChatCompletion picks the model and service, checks the headers, serializes the body and
 * only then registers a handle and sends. On the HTTP thread deliveryFor turns the result into
 * text and an optional console line; a task posted to the main queue then logs, runs the
 * completion and releases the handle. The shared block is held by the client and by each pending
 * handler, and its mutex covers only the handle set and the counter.
 */
#include "services/openai_gpt_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "services/gpt_response.h"
#include "services/request_checks.h"

namespace velmora::services {
namespace {

using platform::Error;
using platform::Result;

constexpr std::string_view kOwnKeyLine = ">>>>GPT....using my own api key<<<<<<";
constexpr std::string_view kOwnKeyModel = "gpt-3.5-turbo";
constexpr std::string_view kChoicesMissingLine = "Error: choices key not found in the response.";
constexpr long kRefusedAsNSFW = 418;

// The gateway service for a model name (whole, case-sensitive names only).
std::optional<std::string_view> serviceForModel(std::string_view model) {
  // "GPT-4" and "gpt-4-turbo" both fall through to no service, which the caller treats as an
  // unknown model.
  if (model == "gpt-3.5-turbo" || model == "gpt-4") return "openai-gpt";
  if (model == "mixtral-8x7b-instruct") return "mixtral-8x7b-instruct";
  return std::nullopt;
}

// The JSON body; fails on text that is not UTF-8 and on a temperature that
// JSON cannot carry.
Result<std::string> serializeBody(const std::string& prompt, const std::string& model,
                                  std::optional<double> temperature, std::optional<bool> allowNSFW,
                                  std::optional<LLMModel> nsfwMode) {
  nlohmann::json body = {{"model", model},
                         {"messages", nlohmann::json::array({{{"role", "user"}, {"content", prompt}}})}};
  if (temperature) {
    // The JSON library writes NaN and infinity as null without throwing, so the catch below would
    // not notice them; they are stopped here.
    if (!std::isfinite(*temperature)) return Error::own("Invalid number value in JSON write: temperature");
    body["temperature"] = *temperature;
  }
  if (allowNSFW) body["allowNSFW"] = *allowNSFW;
  if (nsfwMode) body["NSFWMode"] = settings::rawValue(*nsfwMode);
  try {
    return body.dump();
  } catch (const nlohmann::json::exception& error) {
    return Error::own(error.what());
  }
}

Result<GPTResponse> responseOf(const platform::HttpResult& result) {
  if (!result) return result.error();
  const platform::HttpResponse& response = result.value();
  // A refusal becomes an ordinary answer: the caller gets the fixed text as if the model had said
  // it, and no error line is written. This must come before the next test, which would turn 418
  // into an error.
  if (response.status == kRefusedAsNSFW) return refusalResponse();
  if (response.status != 200) {
    return Error::own("bad server response (HTTP status " + std::to_string(response.status) + ")");
  }
  return decodeGPTResponse(response.body);
}

// What the main queue hands the caller, and the console line that goes with
// a failure.
struct Delivery {
  std::string text;
  std::optional<std::string> consoleLine;
};

Delivery deliveryFor(const platform::HttpResult& result) {
  auto response = responseOf(result);
  if (!response) return {"", "Error: " + response.error().description};
  const auto& choices = response.value().choices;
  if (!choices || choices->empty()) return {"", std::string(kChoicesMissingLine)};
  return {choices->front().message.content, std::nullopt};
}

}  // namespace

// Shared by the client and every request in flight, so that a request
// outlives the client that sent it.
struct OpenAIGPTAPI::Shared {
  Shared(std::string url, platform::HttpClient& httpClient, platform::MainQueue& queue, platform::Log& console)
      : gatewayURL(std::move(url)), http(httpClient), mainQueue(queue), log(console) {}

  // Fixed after construction.
  std::string gatewayURL;
  platform::HttpClient& http;
  platform::MainQueue& mainQueue;
  platform::Log& log;

  // Guarded by mutex: requests start from the main queue and from the HTTP
  // thread at once.
  mutable std::mutex mutex;
  std::unordered_set<std::uint64_t> cancellables;
  std::uint64_t nextHandle = 0;

  // Registers a request and returns its handle. Insertion and increment happen under one lock, so
  // two threads cannot get the same number: the first request gets 0, the next 1.
  std::uint64_t keep() {
    std::lock_guard lock(mutex);
    cancellables.insert(nextHandle);
    return nextHandle++;
  }
  void release(std::uint64_t handle) {
    std::lock_guard lock(mutex);
    cancellables.erase(handle);
  }
};

OpenAIGPTAPI::OpenAIGPTAPI(std::string gatewayURL, platform::HttpClient& http, platform::MainQueue& mainQueue,
                           platform::Log& log)
    : shared_(std::make_shared<Shared>(std::move(gatewayURL), http, mainQueue, log)) {}

OpenAIGPTAPI::~OpenAIGPTAPI() = default;

void OpenAIGPTAPI::requestChatCompletion(std::string prompt, std::string model, std::optional<std::string> apiKey,
                                         std::optional<double> temperature, std::optional<bool> allowNSFW,
                                         std::optional<LLMModel> nsfwMode, Completion completion) {
  platform::HttpRequest request{shared_->gatewayURL, "POST", {{"Content-Type", "application/json"}}, {},
                                std::chrono::seconds(60)};
  if (apiKey) {
    shared_->log.line(kOwnKeyLine);
    request.headers.emplace_back("X-API-Key", *apiKey);
    // Set before the service lookup, so with an own key the requested name no longer matters:
    // "mixtral-8x7b-instruct" goes out as "gpt-3.5-turbo" to the service "openai-gpt".
    model = kOwnKeyModel;
  }
  auto service = serviceForModel(model);
  if (!service) {
    shared_->log.line("Unknown model: " + model);
    completion("");
    return;
  }
  request.headers.emplace_back("X-API-Service", *service);
  // Header values are sent verbatim: a CR or LF in one would add headers of
  // the caller's choosing to the request.
  if (!areSafeHeaders(request.headers)) {
    shared_->log.line("Error: a request header value contains control characters");
    completion("");
    return;
  }
  auto body = serializeBody(prompt, model, temperature, allowNSFW, nsfwMode);
  if (!body) {
    shared_->log.line("Error: " + body.error().description);
    completion("");
    return;
  }
  request.body = std::move(body).value();

  // Registered before the send, since the answer may arrive on another thread right away; a
  // release that ran first would erase nothing, and the handle would then stay counted for good.
  std::uint64_t handle = shared_->keep();
  shared_->http.send(std::move(request), [shared = shared_, handle,
                                          completion = std::move(completion)](platform::HttpResult result) mutable {
    Delivery delivery = deliveryFor(result);
    // Decoding is already done on the HTTP thread, so the main queue gets only the finished text.
    // The task holds its own reference to the shared block, because the handler may be gone when
    // it runs.
    shared->mainQueue.post([shared, handle, delivery = std::move(delivery), completion = std::move(completion)] {
      if (delivery.consoleLine) shared->log.line(*delivery.consoleLine);
      completion(delivery.text);
      // Released after the completion, so inFlightCount called from inside it still counts this
      // request.
      shared->release(handle);
    });
  });
}

std::size_t OpenAIGPTAPI::inFlightCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->cancellables.size();
}

}  // namespace velmora::services
