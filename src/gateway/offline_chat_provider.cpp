/*
 * Answers chat requests without a network, with text computed from the last user message. serve()
 * builds one completion object and sends it whole or cut into chunks, depending on the body's
 * "stream" field. With a pace and loops at hand, the sending moves to timers on an event loop;
 * otherwise everything is sent before serve() returns.
 */
#include "gateway/offline_chat_provider.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion/companion_text.h"
#include "companion/offline_companion.h"
#include "companion/text_hash.h"
#include "gateway/chat_stream.h"

namespace velmora::gateway {

namespace {

using nlohmann::json;

// Fixed, so that one prompt always yields byte-identical answers.
constexpr long long kCreated = 1700000000;
// Stands in when the request names no model or one that is not a text.
constexpr std::string_view kDefaultModel = "velmora-offline";

// The content of the last message with role "user", when there is one.
const json* lastUserContent(const json& body) {
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return nullptr;
  // Searches from the end. The first user message found decides: if its content is not a text, the
  // result is null and earlier messages are not tried.
  for (auto message = messages->rbegin(); message != messages->rend(); ++message) {
    if (!message->is_object() || message->value("role", json()) != "user") continue;
    const auto content = message->find("content");
    return content != message->end() && content->is_string() ? &*content : nullptr;
  }
  return nullptr;
}

// The same prompt gives the same id. The text takes 17 characters of prefix, 16 hex digits and the
// closing zero, 34 in all, so it fits the 40.
std::string completionId(const std::string& prompt) {
  char id[40];
  std::snprintf(id, sizeof id, "chatcmpl-offline-%016llx",
                static_cast<unsigned long long>(companion::textHash(prompt)));
  return id;
}

// Invalid UTF-8 is replaced, where the default handler would throw.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Only a JSON true counts; "true" as a text or the number 1 gets the whole answer.
bool asksForStream(const json& body) {
  const auto stream = body.find("stream");
  return stream != body.end() && stream->is_boolean() && stream->get<bool>();
}

// The answer's words, each with the white space that follows it: the
// pieces a streamed answer arrives in, as a model's tokens would.
std::vector<std::string> answerPieces(const std::string& answer) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < answer.size()) {
    // "Hi there,\nyou" gives "Hi ", "there,\n" and "you"; white space at the very start forms a
    // piece of its own. Each round moves past at least one character, so the loop ends, and the
    // pieces joined give the answer back unchanged.
    std::size_t end = answer.find_first_of(" \n", start);
    end = end == std::string::npos ? answer.size() : answer.find_first_not_of(" \n", end);
    if (end == std::string::npos) end = answer.size();
    pieces.push_back(answer.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The streamed form of `completion`: a chunk with the role, one per piece of
// the answer, and the last with the finish reason.
std::vector<std::string> chunksOf(const json& completion, const std::vector<std::string>& pieces) {
  // Reads "id" and "model" through a const reference, which cannot add a missing key, so
  // completion must hold both.
  const auto chunk = [&](json delta, json finishReason) {
    return dumped({{"id", completion["id"]},
                   {"object", "chat.completion.chunk"},
                   {"created", kCreated},
                   {"model", completion["model"]},
                   {"choices", {{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finishReason)}}}}});
  };
  std::vector<std::string> chunks;
  chunks.reserve(pieces.size() + 2);
  chunks.push_back(chunk({{"role", "assistant"}, {"content", ""}}, nullptr));
  for (const std::string& piece : pieces) chunks.push_back(chunk({{"content", piece}}, nullptr));
  // Always sent, even for an empty answer, so the list has at least two chunks; PacedStream::dueAt
  // relies on that.
  chunks.push_back(chunk({{"content", ""}}, "stop"));
  return chunks;
}

// A stream sent at the pace: chunk i + 1 carries token i, so the role goes
// with the first token and the finish with the last. Keeps itself alive
// through its timer's wait; touched only on its loop.
class PacedStream : public std::enable_shared_from_this<PacedStream> {
 public:
  PacedStream(boost::asio::io_context& loop, OfflinePace pace, std::vector<std::string> chunks, ProviderReply reply)
      : timer_(loop),
        pace_(pace),
        start_(std::chrono::steady_clock::now()),
        chunks_(std::move(chunks)),
        events_([reply = std::move(reply)](platform::ServerResponse head) { reply(std::move(head)); }) {}

  // Sends everything due by now, then waits for the next chunk. A late wake-up thus catches up in
  // one go. After a cancel or the last chunk no new wait is set, which lets go of the last
  // reference the timer held.
  void sendDue() {
    if (events_.cancelled()) return;
    const auto now = std::chrono::steady_clock::now();
    while (next_ < chunks_.size() && dueAt(next_) <= now) events_.chunk(chunks_[next_++]);
    if (next_ == chunks_.size()) return events_.done();
    // An absolute time, so delays in waking do not add up over the stream.
    timer_.expires_at(dueAt(next_));
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->sendDue(); });
  }

 private:
  std::chrono::steady_clock::time_point dueAt(std::size_t chunk) const {
    // The role and finish chunks carry no token. With at least two chunks the subtraction cannot
    // wrap.
    const std::size_t tokens = chunks_.size() - 2;
    // With 3 tokens, chunks 0 to 4 map to tokens 0, 0, 1, 2, 2; at a pace of 300,30 they are due
    // at 300, 300, 333, 366 and 366 ms.
    const std::size_t token = chunk == 0 ? 0 : std::min(chunk - 1, tokens == 0 ? 0 : tokens - 1);
    return start_ + pace_.dueAt(token);
  }

  boost::asio::steady_timer timer_;
  const OfflinePace pace_;
  // Taken when the stream is made, so time spent queued on the loop counts towards the pace.
  const std::chrono::steady_clock::time_point start_;
  const std::vector<std::string> chunks_;
  ChatEventStream events_;
  std::size_t next_ = 0;
};

}  // namespace

// loops may be null; answers then go out at once, whatever the pace.
OfflineChatProvider::OfflineChatProvider(OfflinePace pace, platform::IoLoops* loops) : pace_(pace), loops_(loops) {}

void OfflineChatProvider::serve(ProviderRequest request, ProviderReply reply) {
  const json body = json::parse(request.body, nullptr, false);
  // Covers invalid JSON as well: the parse above does not throw, and a discarded value is not an
  // object.
  if (!body.is_object()) return reply(GatewayFailure::badRequest("the body must be a JSON object"));
  const json* content = lastUserContent(body);
  if (content == nullptr) return reply(GatewayFailure::badRequest("\"messages\" must hold a user message with text"));

  const std::string prompt = content->get<std::string>();
  const std::string answer = companion::offlineCompanionAnswer(prompt);
  const json model = body.value("model", json(kDefaultModel));
  // Words stand for tokens in the usage figures.
  const std::size_t promptTokens = companion::wordCount(prompt);
  const std::size_t answerTokens = companion::wordCount(answer);
  const json completion = {
      {"id", completionId(prompt)},
      {"object", "chat.completion"},
      {"created", kCreated},
      {"model", model.is_string() ? model : json(kDefaultModel)},
      {"choices",
       {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", answer}}}, {"finish_reason", "stop"}}}},
      {"usage",
       {{"prompt_tokens", promptTokens}, {"completion_tokens", answerTokens}, {"total_tokens", promptTokens + answerTokens}}},
  };
  const std::vector<std::string> pieces = answerPieces(answer);
  // Prefers the loop serve() is running on and takes the next one only when there is none. Null
  // means to answer without waiting.
  boost::asio::io_context* loop =
      pace_.instant() || loops_ == nullptr ? nullptr : &loops_->loop(loops_->current().value_or(loops_->next()));
  if (asksForStream(body)) {
    std::vector<std::string> chunks = chunksOf(completion, pieces);
    if (loop != nullptr) {
      auto stream = std::make_shared<PacedStream>(*loop, pace_, std::move(chunks), std::move(reply));
      // Posted, not called directly, because the stream may only be touched on its loop.
      return boost::asio::post(*loop, [stream] { stream->sendDue(); });
    }
    ChatEventStream events([&reply](platform::ServerResponse head) { reply(std::move(head)); });
    for (const std::string& chunk : chunks) events.chunk(chunk);
    return events.done();
  }
  platform::ServerResponse response = jsonResponse(dumped(completion));
  if (loop == nullptr) return reply(std::move(response));
  // Due when the answer's last token is; the timer keeps itself alive.
  const std::size_t tokens = std::max<std::size_t>(pieces.size(), 1);
  // An empty answer counts as one token, so tokens - 1 cannot wrap. Four pieces at 300,30 are due
  // at dueAt(3), 400 ms, when the streamed form would finish too.
  auto timer = std::make_shared<boost::asio::steady_timer>(*loop, pace_.dueAt(tokens - 1));
  timer->async_wait([timer, reply = std::move(reply), response = std::move(response)](const boost::system::error_code&) mutable {
    reply(std::move(response));
  });
}

}  // namespace velmora::gateway
