/*
 * Wraps an HTTP client to keep a record of the requests sent to one address, and turns that record
 * into a sentence for the user. Sending updates the count and headers, the completion adds a
 * failure if there was one, and noReplyReason reads a copy of the result. The record sits in
 * shared state under a mutex, because completions may run on another thread or after the watch is
 * gone.
 */
#include "app/gateway_watch.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace velmora::app {
namespace {

// The message of the gateway's JSON error body {"error":{"message":…}}, or
// "" when the body is not one.
std::string gatewayMessage(const std::string& body) {
  // Parsing without exceptions gives a discarded value for a body that is not JSON; that is no
  // object, so the message is empty.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return {};
  const auto error = parsed.find("error");
  if (error == parsed.end() || !error->is_object()) return {};
  const auto message = error->find("message");
  return message != error->end() && message->is_string() ? message->get<std::string>() : std::string();
}

// The last clause of a transport error ("…: Connection refused"), as it
// reads inside a sentence.
std::string lastClause(const std::string& description) {
  // The last separator counts: "Connect failed: Connection refused" becomes "connection refused".
  // Without one the whole text is used.
  const std::size_t separator = description.rfind(": ");
  std::string clause = separator == std::string::npos ? description : description.substr(separator + 2);
  if (!clause.empty() && clause[0] >= 'A' && clause[0] <= 'Z') clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
  return clause;
}

std::string transportReason(const platform::Error& error, const std::string& where) {
  switch (platform::transportFailureOf(error)) {
    case platform::TransportFailure::couldNotConnect:
      return "could not reach " + where + ": " + lastClause(error.description);
    case platform::TransportFailure::hostNotFound:
      return "could not find the host of " + where;
    case platform::TransportFailure::timedOut:
      return where + " did not answer in time";
    case platform::TransportFailure::other:
      break;
  }
  return "the request to " + where + " failed: " + error.description;
}

// Gives nothing for status 200 only; any other status, even 204, counts as a failure. A transport
// error leaves the status at 0.
std::optional<GatewayFailure> failureOf(const platform::HttpResult& result) {
  if (!result.ok()) return GatewayFailure{result.error(), 0, {}};
  if (result.value().status != 200) {
    return GatewayFailure{std::nullopt, result.value().status, gatewayMessage(result.value().body)};
  }
  return std::nullopt;
}

}  // namespace

GatewayWatch::GatewayWatch(platform::HttpClient& inner, std::string gatewayURL)
    : inner_(inner), url_(std::move(gatewayURL)) {}

void GatewayWatch::send(platform::HttpRequest request, platform::HttpCompletion completion) {
  // The match is on the exact text, so a URL that differs by a trailing slash is passed on
  // unrecorded.
  if (request.url != url_) return inner_.send(std::move(request), std::move(completion));
  {
    // The lock ends before the inner send, since a completion run inside that call takes the same
    // mutex and would deadlock.
    std::lock_guard lock(state_->mutex);
    ++state_->record.sent;
    state_->record.lastHeaders = request.headers;
  }
  // Captures the shared state rather than the watch, so a late answer still has somewhere to
  // write.
  inner_.send(std::move(request), [state = state_, completion = std::move(completion)](platform::HttpResult result) {
    // Read before the result is moved away. A success does not clear an older failure: a 503
    // followed by a 200 leaves sent at 2 and the 503 in place until forget().
    if (auto failure = failureOf(result)) {
      std::lock_guard lock(state->mutex);
      state->record.lastFailure = std::move(failure);
    }
    // Called without the lock and after the update, so the completion may itself call record() and
    // see this failure.
    completion(std::move(result));
  });
}

GatewayRecord GatewayWatch::record() const {
  std::lock_guard lock(state_->mutex);
  return state_->record;
}

void GatewayWatch::forget() {
  // Requests still in flight share this record and can write a failure after the reset.
  std::lock_guard lock(state_->mutex);
  state_->record = {};
}

std::string noReplyReason(const GatewayRecord& record, std::string_view gatewayURL) {
  const std::string where = "the model gateway at " + std::string(gatewayURL);
  // The order of these tests matters: a missing failure means an empty answer only once something
  // was sent, and the status means something only when there is no transport error.
  if (record.sent == 0) return "no request was sent (console.log in the data folder, or --verbose, says why)";
  if (!record.lastFailure) return "the model gave an empty answer";
  const GatewayFailure& failure = *record.lastFailure;
  if (failure.transport) return transportReason(*failure.transport, where);
  std::string reason = where + " answered HTTP " + std::to_string(failure.status);
  if (!failure.message.empty()) reason += ": " + failure.message;
  return reason;
}

}  // namespace velmora::app
