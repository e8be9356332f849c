#include "gateway/chat_stream.h"

#include <utility>

namespace velmora::gateway {

namespace {

void appendEvent(std::string& out, std::string_view data) {
  out += "data: ";
  out += data;
  out += "\n\n";
}

}  // namespace

void ChatEventStream::chunk(std::string_view chunkBody) {
  appendEvent(events_, chunkBody);
  ++chunks_;
}

void ChatEventStream::done() { appendEvent(events_, "[DONE]"); }

void ChatEventStream::fail(const GatewayFailure& failure) { appendEvent(events_, failure.toResponse().body); }

platform::ServerResponse ChatEventStream::response() && {
  return platform::ServerResponse{
      200, {{"Content-Type", std::string(kEventStreamType)}, {"Cache-Control", "no-cache"}}, std::move(events_)};
}

}  // namespace velmora::gateway
