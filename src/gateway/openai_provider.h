// OpenAiCompatibleProvider: forwards chat completions and embeddings to an
// OpenAI-compatible upstream ({base}/chat/completions, {base}/embeddings)
// with "Authorization: Bearer KEY", and re-forms every answer of status 200
// into the complete form the app decodes (answer_form.h); an answer that
// cannot be read that way is a 502.
//
// The key is the caller's own ("X-API-Key") when given, else the configured
// one; with neither the answer is 503. Chat bodies lose the app-only keys
// "allowNSFW" and "NSFWMode", which first pick the upstream: with
// "allowNSFW" true and an "nsfwModels" entry for the "NSFWMode" value, that
// entry's model (and base URL and key) are used, unless the caller brought
// their own key, which only ever goes to the service's own upstream. An
// upstream refusal for content (a 400 whose error code is "content_filter"
// or "content_policy_violation", or a choice that finished with
// "content_filter") becomes 418; every other upstream answer passes through
// with its status and body. A transport failure is 502, a timeout 504.
//
// Thread-safety: immutable after construction; serve() may run on several
// threads at once. The HttpClient must outlive the provider and the replies
// of every request it sent; replies run on the client's transfer thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "gateway/gateway_config.h"
#include "gateway/provider.h"
#include "platform/http_client.h"

namespace velmora::gateway {

enum class OpenAiApi { chat, embeddings };

struct OpenAiProviderSettings {
  UpstreamTarget target;
  std::map<std::string, TargetOverride, std::less<>> nsfwModels;  // chat only
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

class OpenAiCompatibleProvider final : public Provider {
 public:
  OpenAiCompatibleProvider(platform::HttpClient& http, OpenAiApi api, OpenAiProviderSettings settings);

  void serve(ProviderRequest request, ProviderReply reply) override;

 private:
  platform::HttpClient& http_;
  OpenAiApi api_;
  OpenAiProviderSettings settings_;
};

}  // namespace velmora::gateway
