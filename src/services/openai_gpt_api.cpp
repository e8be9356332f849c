/*
 * Sends a prompt to the model gateway and hands the caller one final string, optionally preceded
 * by pieces of the text as they stream in. Both request methods build the request through
 * prepareRequest, take a handle and send; the HTTP callback turns the result into a Delivery,
 * which is posted to the main queue. A failure reaches the caller as an empty string and its
 * reason goes to the console, while a refusal yields the refusal text. A request that cannot be
 * built completes synchronously, before it has a handle. Handles are shared between threads under
 * a mutex.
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
#include <vector>

#include "platform/event_stream_reader.h"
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
  // Both names share one service, so the body's "model" field is what tells them apart at the
  // gateway.
  if (model == "gpt-3.5-turbo" || model == "gpt-4") return "openai-gpt";
  if (model == "mixtral-8x7b-instruct") return "mixtral-8x7b-instruct";
  return std::nullopt;
}

// The JSON body; fails on text that is not UTF-8 and on a temperature that
// JSON cannot carry.
Result<std::string> serializeBody(const std::string& prompt, const std::string& model,
                                  std::optional<double> temperature, std::optional<bool> allowNSFW,
                                  std::optional<LLMModel> nsfwMode, bool stream) {
  nlohmann::json body = {{"model", model},
                         {"messages", nlohmann::json::array({{{"role", "user"}, {"content", prompt}}})}};
  // The optionals are tested for presence, not value: a temperature of 0 or an allowNSFW of false
  // is still written, and only an absent one leaves its key out.
  if (temperature) {
    // The JSON library would write NaN or infinity as null without an error, so this has to be
    // caught before the dump.
    if (!std::isfinite(*temperature)) return Error::own("Invalid number value in JSON write: temperature");
    body["temperature"] = *temperature;
  }
  if (allowNSFW) body["allowNSFW"] = *allowNSFW;
  if (nsfwMode) body["NSFWMode"] = settings::rawValue(*nsfwMode);
  if (stream) body["stream"] = true;
  try {
    // dump() is where invalid UTF-8 in the prompt or model shows up, as an exception that becomes
    // an error value here.
    return body.dump();
  } catch (const nlohmann::json::exception& error) {
    return Error::own(error.what());
  }
}

Result<GPTResponse> responseOf(const platform::HttpResult& result) {
  if (!result) return result.error();
  const platform::HttpResponse& response = result.value();
  // Must come before the status check below, which would turn a 418 into an error. Only 200 itself
  // gets as far as decoding: a 204 or 503 ends as "bad server response (HTTP status 503)" with its
  // own number.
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
  // A missing, null or empty "choices" decodes without error, so it is caught here before front()
  // is used.
  if (!choices || choices->empty()) return {"", std::string(kChoicesMissingLine)};
  // Further choices are ignored. Empty content is passed on as it is, with no console line.
  return {choices->front().message.content, std::nullopt};
}

// A streamed answer as it arrives. Touched on the HTTP thread only.
struct StreamedAnswer {
  platform::EventStreamReader reader;
  // Stays false when no body part ever arrives, so finish() then treats the answer as a whole,
  // empty body.
  bool eventStream = false;
  std::string whole;  // the body of an answer that is not an event stream
  std::string text;   // the pieces so far
  std::optional<std::string> failure;  // the console line, once the stream broke
  // Set only together with failure, which is why finish() looks at it first.
  bool refused = false;

  // The pieces of text this part of the body completes.
  std::vector<std::string> take(const platform::HttpResponse& head, std::string_view part) {
    const std::string* type = platform::findHeader(head.headers, "Content-Type");
    // An error status is never read as a stream, even with this content type; its body is
    // collected whole so that deliveryFor can judge the status, 418 included.
    eventStream = head.status == 200 && type != nullptr && type->starts_with("text/event-stream");
    if (!eventStream) {
      whole += part;
      return {};
    }
    std::vector<std::string> pieces;
    // Once the stream broke, later parts are dropped, so text cannot grow past the break.
    if (failure) return pieces;
    for (const std::string& data : reader.feed(part)) {
      // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
      // and so fails the next check.
      const auto chunk = nlohmann::json::parse(data, nullptr, false);
      if (!chunk.is_object()) {
        failure = "Error: undecodable chunk in the reply stream";
      } else if (const auto error = chunk.find("error"); error != chunk.end()) {
        // value() throws on anything but an object, so is_object() has to be tested first, here
        // and for "type" below.
        const bool described = error->is_object() && error->value("message", nlohmann::json()).is_string();
        failure = "Error: " + (described ? (*error)["message"].get<std::string>() : std::string("the reply stream broke off"));
        refused = error->is_object() && error->value("type", nlohmann::json()) == "content_filter";
      }
      // Pieces completed earlier in this same part are still returned, although the answer as a
      // whole has failed.
      if (failure) return pieces;
      const auto choices = chunk.find("choices");
      // Chunks without usable text are skipped, not treated as failures. For example, a delta of
      // {"role":"assistant"} adds nothing, while {"content":"Hi"} appends "Hi" to text and yields
      // one piece.
      if (choices == chunk.end() || !choices->is_array() || choices->empty()) continue;
      const auto& choice = choices->front();
      if (!choice.is_object() || !choice.contains("delta") || !choice["delta"].is_object()) continue;
      const auto content = choice["delta"].find("content");
      if (content == choice["delta"].end() || !content->is_string()) continue;
      const auto& piece = content->get_ref<const std::string&>();
      if (piece.empty()) continue;
      text += piece;
      pieces.push_back(piece);
    }
    return pieces;
  }

  // The whole answer once the transfer has ended.
  Delivery finish(platform::HttpResult result) {
    if (!eventStream) {
      // The body went out in parts, so the collected text is put back for deliveryFor to decode as
      // for an unstreamed request.
      if (result) result.value().body = std::move(whole);
      return deliveryFor(result);
    }
    if (refused) return {std::string(kNSFWRefusalText), std::nullopt};
    // The first cause wins: an error seen inside the stream, then a transfer error, then a missing
    // end mark. A cut-off stream is thus a failure even if its transfer ended normally.
    if (!failure && !result) failure = "Error: " + result.error().description;
    if (!failure && !reader.sawDone()) failure = "Error: the reply stream ended before its end mark";
    // Pieces already shown do not count as an answer: after a break the completion gets an empty
    // string.
    if (failure) return {"", failure};
    return {std::move(text), std::nullopt};
  }
};

}  // namespace

// Shared by the client and every request in flight, so that a request
// outlives the client that sent it.
struct OpenAIGPTAPI::Shared : std::enable_shared_from_this<Shared> {
  Shared(std::string url, platform::HttpClient& httpClient, platform::MainQueue& queue, platform::Log& console)
      : gatewayURL(std::move(url)), http(httpClient), mainQueue(queue), log(console) {}

  // Fixed after construction.
  std::string gatewayURL;
  // References only: these three objects must outlive every request in flight, not just the
  // client.
  platform::HttpClient& http;
  platform::MainQueue& mainQueue;
  platform::Log& log;

  // Guarded by mutex: requests start from the main queue and from the HTTP
  // thread at once.
  mutable std::mutex mutex;
  std::unordered_set<std::uint64_t> cancellables;
  std::uint64_t nextHandle = 0;

  std::uint64_t keep() {
    std::lock_guard lock(mutex);
    cancellables.insert(nextHandle);
    // Returns the handle just inserted and then advances, so the first request gets 0 and no two
    // live requests share one.
    return nextHandle++;
  }
  void release(std::uint64_t handle) {
    std::lock_guard lock(mutex);
    cancellables.erase(handle);
  }
  // Hands the answer to the caller on the main queue and lets its handle go.
  void deliver(std::uint64_t handle, Delivery delivery, Completion completion) {
    // Capturing self keeps Shared alive until the main queue has run this, even if the client is
    // gone by then.
    mainQueue.post([self = shared_from_this(), handle, delivery = std::move(delivery),
                    completion = std::move(completion)] {
      if (delivery.consoleLine) self->log.line(*delivery.consoleLine);
      completion(delivery.text);
      // Released last and without the mutex held during the completion, so a completion may call
      // inFlightCount() or start another request; its own request still counts at that point.
      self->release(handle);
    });
  }
};

OpenAIGPTAPI::OpenAIGPTAPI(std::string gatewayURL, platform::HttpClient& http, platform::MainQueue& mainQueue,
                           platform::Log& log)
    : shared_(std::make_shared<Shared>(std::move(gatewayURL), http, mainQueue, log)) {}

OpenAIGPTAPI::~OpenAIGPTAPI() = default;

std::optional<platform::HttpRequest> OpenAIGPTAPI::prepareRequest(
    std::string prompt, std::string model, std::optional<std::string> apiKey, std::optional<double> temperature,
    std::optional<bool> allowNSFW, std::optional<LLMModel> nsfwMode, bool stream, const Completion& completion) {
  platform::HttpRequest request{shared_->gatewayURL, "POST", {{"Content-Type", "application/json"}}, {},
                                std::chrono::seconds(60)};
  if (apiKey) {
    shared_->log.line(kOwnKeyLine);
    request.headers.emplace_back("X-API-Key", *apiKey);
    // The caller's model is overridden before the service lookup: "gpt-4" with a key is sent as
    // "gpt-3.5-turbo", and even an unknown name goes through.
    model = kOwnKeyModel;
  }
  auto service = serviceForModel(model);
  if (!service) {
    shared_->log.line("Unknown model: " + model);
    completion("");
    return std::nullopt;
  }
  request.headers.emplace_back("X-API-Service", *service);
  // Header values are sent verbatim: a CR or LF in one would add headers of
  // the caller's choosing to the request.
  if (!areSafeHeaders(request.headers)) {
    shared_->log.line("Error: a request header value contains control characters");
    completion("");
    return std::nullopt;
  }
  auto body = serializeBody(prompt, model, temperature, allowNSFW, nsfwMode, stream);
  if (!body) {
    shared_->log.line("Error: " + body.error().description);
    completion("");
    return std::nullopt;
  }
  // Filled in last, so a request is returned only when its service, headers and body have all
  // passed.
  request.body = std::move(body).value();
  return request;
}

void OpenAIGPTAPI::requestChatCompletion(std::string prompt, std::string model, std::optional<std::string> apiKey,
                                         std::optional<double> temperature, std::optional<bool> allowNSFW,
                                         std::optional<LLMModel> nsfwMode, Completion completion) {
  auto request = prepareRequest(std::move(prompt), std::move(model), std::move(apiKey), temperature, allowNSFW,
                                nsfwMode, false, completion);
  // The completion has already run inside prepareRequest, so it must not be called again here.
  if (!request) return;
  // Taken before send(), so the handle is registered by the time the answer can release it.
  std::uint64_t handle = shared_->keep();
  shared_->http.send(std::move(*request), [shared = shared_, handle,
                                           completion = std::move(completion)](platform::HttpResult result) mutable {
    shared->deliver(handle, deliveryFor(result), std::move(completion));
  });
}

void OpenAIGPTAPI::requestStreamedChatCompletion(std::string prompt, std::string model,
                                                 std::optional<std::string> apiKey, std::optional<double> temperature,
                                                 std::optional<bool> allowNSFW, std::optional<LLMModel> nsfwMode,
                                                 Piece piece, Completion completion) {
  auto request = prepareRequest(std::move(prompt), std::move(model), std::move(apiKey), temperature, allowNSFW,
                                nsfwMode, true, completion);
  if (!request) return;
  // Shared by the body-part callback, which fills it, and the final callback, which finishes it.
  auto answer = std::make_shared<StreamedAnswer>();
  // Calling an empty std::function would throw on the main queue, so a missing callback becomes
  // one that does nothing.
  if (!piece) piece = [](std::string) {};
  auto sharedPiece = std::make_shared<Piece>(std::move(piece));
  request->onBodyPart = [shared = shared_, answer, sharedPiece](const platform::HttpResponse& head,
                                                                 std::string_view part) {
    for (std::string& text : answer->take(head, part)) {
      shared->mainQueue.post([sharedPiece, text = std::move(text)] { (*sharedPiece)(text); });
    }
  };
  std::uint64_t handle = shared_->keep();
  shared_->http.send(std::move(*request), [shared = shared_, handle, answer, sharedPiece,
                                           completion = std::move(completion)](platform::HttpResult result) mutable {
    const bool cameWhole = !answer->eventStream;
    Delivery delivery = answer->finish(std::move(result));
    // An answer that did not stream, a 418 refusal included, is handed over as one single piece,
    // so a caller that shows only pieces still gets the text. A failure has empty text and sends
    // none.
    if (cameWhole && !delivery.text.empty()) {
      shared->mainQueue.post([sharedPiece, text = delivery.text] { (*sharedPiece)(text); });
    }
    // Posted after the pieces. The piece above took a copy of the text because the delivery is
    // moved away here.
    shared->deliver(handle, std::move(delivery), std::move(completion));
  });
}

std::size_t OpenAIGPTAPI::inFlightCount() const {
  // Counts requests from keep() until their completion has returned; those rejected by
  // prepareRequest never appear.
  std::lock_guard lock(shared_->mutex);
  return shared_->cancellables.size();
}

}  // namespace velmora::services
