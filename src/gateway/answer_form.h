// The complete answer forms the app decodes, re-formed from whatever an
// OpenAI-compatible upstream answered.
//
// Servers that call themselves OpenAI-compatible differ in what they leave
// out: local model servers omit a choice's "index", send "finish_reason"
// null or not at all, put the text in "text" instead of "message", or answer
// embeddings without "usage" or "object". The app's decoder requires all of
// those, so the gateway re-forms every answer of status 200:
//
//   chat:       {"id"?,"object":"chat.completion","created"?,"model"?,
//                "choices":[{"index","message":{"role","content"},
//                            "finish_reason"}],"usage"?}
//   embeddings: {"object":"list","data":[{"object":"embedding","index",
//                "embedding":[...]}],"model","usage":{"prompt_tokens",
//                "total_tokens"}}
//
// A streamed answer's chunks are re-formed the same way (see chat_stream.h):
//
//   chunk:      {"id"?,"object":"chat.completion.chunk","created"?,"model"?,
//                "choices":[{"index","delta":{"role"?,"content"},
//                            "finish_reason"}],"usage"?}
//
// with "content" "" when a chunk carries no text and "finish_reason" null
// until the upstream gives one.
//
// Content is kept exactly (text, numbers); a missing index becomes the
// element's position, a missing or null finish_reason "stop", a missing role
// "assistant", content that is null "" and content given as text parts their
// texts joined. Fields marked "?" are kept when the upstream sent them with
// the right type. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::gateway {

struct ChatAnswer {
  std::string body;
  // Some choice finished with "content_filter": the upstream refused the content.
  bool refusedForContent = false;
};

// Which of the two chat forms a text is, or is to become.
enum class ChatForm { whole, chunk };

// An upstream answer (`from` whole) or chunk (`from` chunk) in the complete
// form `to`; a whole answer may become a chunk (an upstream that ignored
// "stream"), not the other way. nullopt when the body is not a JSON object
// with a "choices" array of choice objects (an answer nobody can read).
std::optional<ChatAnswer> reformChatAnswer(std::string_view upstreamBody, ChatForm from = ChatForm::whole,
                                           ChatForm to = ChatForm::whole);

// nullopt when the body is not a JSON object with a "data" array whose
// elements hold an "embedding" array of numbers. `requestedModel` names the
// model when the upstream did not.
std::optional<std::string> reformEmbeddingAnswer(std::string_view upstreamBody, std::string_view requestedModel);

}  // namespace velmora::gateway
