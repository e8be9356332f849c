// OfflineChatProvider: answers chat-completion requests with the offline
// companion (companion/offline_companion.h), without network.
//
// Takes the OpenAI chat request form ({"model", "messages": [{"role",
// "content"}], ...}; the last "user" message is the prompt) and answers in
// the OpenAI chat-completion form: id, object "chat.completion", a fixed
// "created", the request's model, one choice (index 0, message {role
// "assistant", content}, finish_reason "stop") and usage. With "stream":
// true the same answer comes as an event stream (chat_stream.h): a chunk
// with the role, one chunk per word with the white space after it, a last
// chunk with finish_reason "stop", then [DONE]. A body that is not such a
// request is a 400. Stateless and thread-safe.
#pragma once

#include "gateway/provider.h"

namespace velmora::gateway {

class OfflineChatProvider final : public Provider {
 public:
  void serve(ProviderRequest request, ProviderReply reply) override;
};

}  // namespace velmora::gateway
