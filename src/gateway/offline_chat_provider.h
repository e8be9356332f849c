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
// request is a 400.
//
// With a pace (gateway_config.h) and loops to time it on, each word of a
// stream is sent when its token is due, as a model writing at that pace
// would send it (the role with the first, the finish with the last), and a
// whole answer is given when its last token is due; a stream whose client
// has gone stops. Immutable after construction and thread-safe; the loops must outlive
// the provider and keep running while answers are due.
#pragma once

#include "gateway/gateway_config.h"
#include "gateway/provider.h"
#include "platform/io_loops.h"

namespace velmora::gateway {

class OfflineChatProvider final : public Provider {
 public:
  explicit OfflineChatProvider(OfflinePace pace = {}, platform::IoLoops* loops = nullptr);
  void serve(ProviderRequest request, ProviderReply reply) override;

 private:
  OfflinePace pace_;
  platform::IoLoops* loops_;
};

}  // namespace velmora::gateway
