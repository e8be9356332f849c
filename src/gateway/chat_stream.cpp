/*
 * Sends the response head with the first chunk, then frames each piece of data as one server-sent
 * event on the shared body, which done or fail ends.
 */
#include "gateway/chat_stream.h"

#include <utility>

namespace velmora::gateway {

ChatEventStream::ChatEventStream(Answer answer) : answer_(std::move(answer)) {}

void ChatEventStream::chunk(std::string_view chunkBody) {
  if (body_ == nullptr) {
    body_ = std::make_shared<platform::StreamedBody>();
    // Emptying answer_ as it is called makes a second head impossible.
    std::exchange(answer_, nullptr)(platform::ServerResponse{
        200, {{"Content-Type", std::string(kEventStreamType)}, {"Cache-Control", "no-cache"}}, {}, body_});
  }
  event(chunkBody);
}

void ChatEventStream::done() {
  event("[DONE]");
  body_->end();
}

void ChatEventStream::fail(const GatewayFailure& failure) {
  event(failure.toResponse().body);
  body_->end();
}

void ChatEventStream::event(std::string_view data) {
  std::string text;
  text.reserve(data.size() + 8);
  text += "data: ";
  text += data;
  text += "\n\n";
  body_->write(std::move(text));
}

}  // namespace velmora::gateway
