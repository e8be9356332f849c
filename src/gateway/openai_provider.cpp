#include "gateway/openai_provider.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "gateway/upstream.h"

namespace velmora::gateway {

namespace {

using nlohmann::json;

// What goes upstream: the body (rewritten only when something changed) and
// the target it goes to.
struct Forward {
  std::string body;
  UpstreamTarget target;
};

bool isRefusalCode(const json& value) {
  return value.is_string() && (value == "content_filter" || value == "content_policy_violation");
}

// True when the upstream refused the content rather than answering.
bool isContentRefusal(const platform::HttpResponse& response) {
  const json body = json::parse(response.body, nullptr, false);
  if (!body.is_object()) return false;
  if (response.status == 400) {
    const auto error = body.find("error");
    return error != body.end() && error->is_object() && isRefusalCode(error->value("code", json()));
  }
  if (response.status == 200) {
    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array()) return false;
    for (const json& choice : *choices) {
      if (choice.is_object() && choice.value("finish_reason", json()) == "content_filter") return true;
    }
  }
  return false;
}

platform::ServerResponse passThrough(platform::HttpResponse response) {
  const std::string* contentType = platform::findHeader(response.headers, "Content-Type");
  return platform::ServerResponse{static_cast<int>(response.status),
                                  {{"Content-Type", contentType != nullptr ? *contentType : "application/json"}},
                                  std::move(response.body)};
}

}  // namespace

OpenAiCompatibleProvider::OpenAiCompatibleProvider(platform::HttpClient& http, OpenAiApi api,
                                                   OpenAiProviderSettings settings)
    : http_(http), api_(api), settings_(std::move(settings)) {}

void OpenAiCompatibleProvider::serve(ProviderRequest request, ProviderReply reply) {
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return reply(GatewayFailure::badRequest("the body must be a JSON object"));

  Forward forward{std::move(request.body), settings_.target};
  bool rewritten = false;
  if (api_ == OpenAiApi::chat) {
    const bool allowNsfw = body.value("allowNSFW", json()) == true;
    const json mode = body.value("NSFWMode", json());
    rewritten = body.erase("allowNSFW") + body.erase("NSFWMode") > 0;
    if (allowNsfw && mode.is_string() && !request.apiKey) {
      if (const auto found = settings_.nsfwModels.find(mode.get<std::string>()); found != settings_.nsfwModels.end()) {
        forward.target = found->second.over(forward.target);
      }
    }
  }
  if (!forward.target.model.empty()) {
    body["model"] = forward.target.model;
    rewritten = true;
  }
  if (rewritten) forward.body = body.dump(-1, ' ', false, json::error_handler_t::replace);

  const std::string key = request.apiKey.value_or(forward.target.apiKey);
  if (key.empty()) {
    return reply(GatewayFailure::missingCredentials(
        "no upstream key for service " + request.service +
        ": set OPENAI_API_KEY or a key in the config file, send X-API-Key, or run the gateway with --offline"));
  }

  platform::HttpRequest upstream;
  upstream.url = forward.target.baseUrl + (api_ == OpenAiApi::chat ? "/chat/completions" : "/embeddings");
  upstream.method = "POST";
  upstream.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
  upstream.body = std::move(forward.body);
  upstream.timeout = settings_.timeout;
  http_.send(std::move(upstream), [reply = std::move(reply), service = request.service](platform::HttpResult result) {
    if (!result.ok()) return reply(upstreamFailure(service, result.error()));
    if (isContentRefusal(result.value())) {
      return reply(GatewayFailure::contentRefused("the upstream of " + service + " refused the content"));
    }
    reply(passThrough(std::move(result).value()));
  });
}

}  // namespace velmora::gateway
