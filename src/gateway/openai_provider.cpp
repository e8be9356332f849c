/*
 * Forwards chat and embedding requests to an upstream with an OpenAI-style interface and re-forms
 * what comes back. serve parses the body, settles target, body and key, and sends the request. A
 * whole answer goes through chatOutcome or embeddingOutcome. A streamed chat answer goes through
 * UpstreamStream: take handles the parts as they arrive, and finish, called with the transfer's
 * result, closes the stream or reports the failure. Requests refused before sending are answered
 * from serve itself, the others from the transfer's callbacks.
 */
#include "gateway/openai_provider.h"

#include <array>
#include <optional>
#include <utility>

#include <simdjson.h>

#include "gateway/answer_form.h"
#include "gateway/chat_stream.h"
#include "gateway/embedding_request.h"
#include "gateway/json_body.h"
#include "gateway/upstream.h"

namespace velmora::gateway {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// Keys only the app and this gateway understand; never sent upstream.
constexpr std::array<std::string_view, 2> kAppOnlyKeys = {"allowNSFW", "NSFWMode"};

// What goes upstream: the body and the target it goes to.
struct Forward {
  std::string body;
  UpstreamTarget target;
};

bool isAppOnly(std::string_view key) {
  for (const std::string_view appOnly : kAppOnlyKeys) {
    if (key == appOnly) return true;
  }
  return false;
}

// An absent key is nullopt, while a JSON null is a value, so callers still check the type they
// need.
std::optional<element> member(const object& body, std::string_view key) {
  element value;
  if (body.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

// The body without the app-only keys and, when `model` is given, with that
// model; every other member is kept as it came.
std::string rewrittenBody(const object& body, const std::string& model, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint + model.size() + 16);
  out += '{';
  for (const auto field : body) {
    // The old model is skipped here because the new one is appended after the loop; keeping both
    // would send the key twice.
    if (isAppOnly(field.key) || (!model.empty() && field.key == "model")) continue;
    // A size above 1 means a member already follows the brace. The loop index would not do, since
    // skipped members write nothing: {"allowNSFW":true,"n":1} with model "m" becomes
    // {"n":1,"model":"m"}.
    if (out.size() > 1) out += ',';
    appendJsonString(out, field.key);
    out += ':';
    appendJsonValue(out, field.value);
  }
  if (!model.empty()) {
    if (out.size() > 1) out += ',';
    out += "\"model\":";
    appendJsonString(out, model);
  }
  out += '}';
  return out;
}

// The chat request's target: the adult-content choice picks its configured
// model when the app allows it and the caller brought no key of their own.
UpstreamTarget chatTarget(const object& body, const OpenAiProviderSettings& settings, bool ownKey) {
  const auto allow = member(body, "allowNSFW");
  const auto mode = member(body, "NSFWMode");
  bool allowed = false;
  // The choice counts only when allowNSFW is the JSON boolean true and NSFWMode is a string; the
  // string "true" fails get_bool and leads to the default target. The is_string test is also what
  // permits value_unsafe below.
  if (ownKey || !allow || allow->get_bool().get(allowed) != simdjson::SUCCESS || !allowed || !mode ||
      !mode->is_string()) {
    return settings.target;
  }
  const auto found = settings.nsfwModels.find(std::string_view(mode->get_string().value_unsafe()));
  // A mode with no configured entry is not an error; the request goes to the default target.
  return found == settings.nsfwModels.end() ? settings.target : found->second.over(settings.target);
}

bool hasAppOnlyKey(const object& body) {
  for (const std::string_view key : kAppOnlyKeys) {
    if (member(body, key)) return true;
  }
  return false;
}

// True when an upstream error answer says the content was refused.
bool isRefusalError(const std::string& errorBody) {
  // A body that is not JSON, or has no string at error.code, is not a refusal, so the caller
  // passes it on as an ordinary error. simdjson carries a lookup error along the chain, so the one
  // check at the end covers a missing "error" too.
  const auto parsed = JsonDocument::parse(errorBody);
  const auto* document = std::get_if<JsonDocument>(&parsed);
  if (document == nullptr) return false;
  std::string_view code;
  if (document->root()["error"]["code"].get(code) != simdjson::SUCCESS) return false;
  return code == "content_filter" || code == "content_policy_violation";
}

// Keeps the upstream's status and body, but of its headers only Content-Type, with JSON assumed
// when there is none.
platform::ServerResponse passThrough(platform::HttpResponse response) {
  const std::string* contentType = platform::findHeader(response.headers, "Content-Type");
  return platform::ServerResponse{static_cast<int>(response.status),
                                  {{"Content-Type", contentType != nullptr ? *contentType : "application/json"}},
                                  std::move(response.body)};
}

ProviderOutcome unreadableAnswer(const std::string& service) {
  return GatewayFailure::upstreamError(502, "the upstream of " + service + " answered in a form the gateway cannot read");
}

ProviderOutcome chatOutcome(const std::string& service, platform::HttpResponse response) {
  // Must come before the status check below, which would pass a 400 refusal on as a plain upstream
  // error.
  if (response.status == 400 && isRefusalError(response.body)) {
    return GatewayFailure::contentRefused("the upstream of " + service + " refused the content");
  }
  if (response.status != 200) return passThrough(std::move(response));
  auto answer = reformChatAnswer(response.body);
  if (!answer) return unreadableAnswer(service);
  // A 200 answer can carry a refusal as well, so the re-formed answer is checked too.
  if (answer->refusedForContent) {
    return GatewayFailure::contentRefused("the upstream of " + service + " refused the content");
  }
  return jsonResponse(std::move(answer->body));
}

// Only the JSON boolean true asks for a stream; an absent or differently typed member means a
// whole answer.
bool asksForStream(const object& body) {
  const auto stream = member(body, "stream");
  bool wanted = false;
  return stream && stream->get_bool().get(wanted) == simdjson::SUCCESS && wanted;
}

// A streamed chat answer while it arrives, each chunk passed on as it is
// re-formed. An answer of another status, or one that ignored "stream" and
// came whole, is collected and judged as a whole answer is. Touched only on
// the transfer thread.
struct UpstreamStream {
  UpstreamStream(std::string serviceName, ProviderReply answer) : service(std::move(serviceName)), reply(std::move(answer)) {}

  std::string service;
  ProviderReply reply;
  bool collecting = false;  // the answer is not an event stream
  std::string whole;
  platform::EventStreamReader reader;
  // The callback holds this, so the struct must stay at one address; serve creates it in a
  // shared_ptr and never moves it. It also shares reply with finish, which calls reply directly
  // only while no event has gone out.
  ChatEventStream events{[this](platform::ServerResponse head) { reply(std::move(head)); }};
  std::optional<GatewayFailure> broken;  // a chunk nobody can read, or refused content

  void take(const platform::HttpResponse& head, std::string_view part) {
    const std::string* type = platform::findHeader(head.headers, "Content-Type");
    // Compared as a prefix, so a type with parameters after it, such as a charset, still counts as
    // an event stream.
    collecting = head.status != 200 || type == nullptr || !type->starts_with(kEventStreamType);
    if (collecting) {
      whole += part;
      return;
    }
    // After a broken chunk the remaining parts are ignored; finish reports the failure when the
    // transfer ends.
    if (broken) return;
    // One part of the body need not match one event, so the reader may give none or several here.
    for (const std::string& data : reader.feed(part)) {
      auto chunk = reformChatAnswer(data, ChatForm::chunk, ChatForm::chunk);
      if (!chunk) {
        broken = GatewayFailure::upstreamError(502, "the upstream of " + service + " sent a chunk the gateway cannot read");
      } else if (chunk->refusedForContent) {
        broken = GatewayFailure::contentRefused("the upstream of " + service + " refused the content");
      }
      if (broken) return;
      events.chunk(chunk->body);
    }
  }

  void finish(platform::HttpResult result) {
    if (!result.ok()) {
      // While nothing has been sent, the failure can still be an ordinary reply with its own
      // status; after the first chunk it has to go into the stream.
      if (events.empty()) return reply(upstreamFailure(service, result.error()));
      return events.fail(upstreamFailure(service, result.error()));
    }
    platform::HttpResponse response = std::move(result).value();
    // collecting is set only in take, so an error answer without any body leaves it false; the
    // status check catches that case.
    if (collecting || response.status != 200) {
      response.body = std::move(whole);
      ProviderOutcome outcome = chatOutcome(service, std::move(response));
      auto* answer = std::get_if<platform::ServerResponse>(&outcome);
      if (answer == nullptr || answer->status != 200) return reply(std::move(outcome));
      // The client asked for a stream, so the whole answer is sent as a single chunk. It is read
      // in the whole form because chatOutcome has just re-formed it that way.
      events.chunk(reformChatAnswer(answer->body, ChatForm::whole, ChatForm::chunk)->body);
      return events.done();
    }
    std::optional<GatewayFailure> failure = std::move(broken);
    // A transfer can end without an error and still be cut short, so a stream that lacks its done
    // marker counts as failed.
    if (!failure && !reader.sawDone()) {
      failure = GatewayFailure::upstreamError(502, "the upstream of " + service + " ended the stream early");
    }
    // Failed before anything was said: the answer a whole request gets.
    if (failure && events.empty()) return reply(std::move(*failure));
    if (failure) return events.fail(*failure);
    events.done();
  }
};

// model is the name serve settled on: the target's, or else the one in the request.
ProviderOutcome embeddingOutcome(const std::string& service, const std::string& model, platform::HttpResponse response) {
  if (response.status != 200) return passThrough(std::move(response));
  auto answer = reformEmbeddingAnswer(response.body, model);
  if (!answer) return unreadableAnswer(service);
  return jsonResponse(std::move(*answer));
}

}  // namespace

OpenAiCompatibleProvider::OpenAiCompatibleProvider(platform::HttpClient& http, OpenAiApi api,
                                                   OpenAiProviderSettings settings)
    : http_(http), api_(api), settings_(std::move(settings)) {}

void OpenAiCompatibleProvider::serve(ProviderRequest request, ProviderReply reply) {
  const auto parsed = JsonDocument::parse(request.body);
  if (const auto* refusal = std::get_if<std::string>(&parsed)) return reply(GatewayFailure::badRequest(*refusal));
  object body;
  if (std::get<JsonDocument>(parsed).root().get_object().get(body) != simdjson::SUCCESS) {
    return reply(GatewayFailure::badRequest("the body must be a JSON object"));
  }
  if (api_ == OpenAiApi::embeddings) {
    if (auto tooMany = checkEmbeddingInputs(body)) return reply(std::move(*tooMany));
  }

  const bool chat = api_ == OpenAiApi::chat;
  Forward forward{{}, chat ? chatTarget(body, settings_, request.apiKey.has_value()) : settings_.target};
  // The body is rebuilt only when a model must be set or an app-only key removed; otherwise the
  // caller's text goes on byte for byte.
  const bool rewrite = !forward.target.model.empty() || (chat && hasAppOnlyKey(body));
  // body is still read below for "model" and "stream" after this move; simdjson's DOM keeps its
  // own copy of the parsed values, held by parsed.
  forward.body = rewrite ? rewrittenBody(body, forward.target.model, request.body.size()) : std::move(request.body);
  std::string model = forward.target.model;
  if (model.empty()) {
    if (const auto requested = member(body, "model"); requested && requested->is_string()) {
      model = std::string(requested->get_string().value_unsafe());
    }
  }

  // The caller's key takes precedence over the configured one. This is checked before the request
  // is built, so nothing is sent without a key.
  const std::string key = request.apiKey.value_or(forward.target.apiKey);
  if (key.empty()) {
    return reply(GatewayFailure::missingCredentials(
        "no upstream key for service " + request.service +
        ": set OPENAI_API_KEY or a key in the config file, send X-API-Key, or run the gateway with --offline"));
  }

  platform::HttpRequest upstream;
  upstream.url = forward.target.baseUrl + (chat ? "/chat/completions" : "/embeddings");
  upstream.method = "POST";
  upstream.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
  upstream.body = std::move(forward.body);
  upstream.timeout = settings_.timeout;
  if (chat && asksForStream(body)) {
    // Both callbacks share ownership of the stream, so it lives until the client has released
    // them. reply moves into it, which is why this branch returns before the send below.
    auto stream = std::make_shared<UpstreamStream>(request.service, std::move(reply));
    upstream.onBodyPart = [stream](const platform::HttpResponse& head, std::string_view part) { stream->take(head, part); };
    return http_.send(std::move(upstream), [stream](platform::HttpResult result) { stream->finish(std::move(result)); });
  }
  // The callback may run after serve has returned, so it owns its reply, service and model instead
  // of referring to the request or the parsed body.
  http_.send(std::move(upstream), [reply = std::move(reply), service = request.service, model = std::move(model),
                                   chat](platform::HttpResult result) {
    if (!result.ok()) return reply(upstreamFailure(service, result.error()));
    reply(chat ? chatOutcome(service, std::move(result).value())
               : embeddingOutcome(service, model, std::move(result).value()));
  });
}

}  // namespace velmora::gateway
