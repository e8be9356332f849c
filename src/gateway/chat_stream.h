// Streamed chat answers: a chat request with "stream": true is answered with
// server-sent events ("text/event-stream"), one "data: " event per
// chat.completion.chunk, in the complete form the app decodes, then
// "data: [DONE]" (the chunk form: answer_form.h). A failure once the stream has
// begun ends it with one error event in the gateway's error form,
// {"error":{"message","type"}}, and no [DONE]: a client that sees it knows
// the reply is incomplete. An upstream that ignored "stream" and answered
// whole is turned into a single chunk.
//
// Plain value types; any thread, one at a time each.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/gateway_failure.h"
#include "platform/event_stream_reader.h"
#include "platform/http_server.h"
#include "platform/streamed_body.h"

namespace velmora::gateway {

inline constexpr std::string_view kEventStreamType = "text/event-stream";

// The event stream of one answer, sent as it is written: the first chunk
// answers the request with the stream's head (status 200,
// "text/event-stream"), and every event goes out as it is added. Once the
// client has gone (or reads too slowly and is dropped) events are dropped
// and cancelled() is true, so a producer may stop.
class ChatEventStream {
 public:
  using Answer = std::function<void(platform::ServerResponse)>;

  // `answer` is called once, on the first chunk's thread, with the head.
  explicit ChatEventStream(Answer answer);

  void chunk(std::string_view chunkBody);
  // The answer is complete: "data: [DONE]". REQUIRES: a chunk before.
  void done();
  // The stream breaks off: one error event. REQUIRES: a chunk before (a
  // failure before any is answered as a whole request's).
  void fail(const GatewayFailure& failure);
  bool empty() const { return body_ == nullptr; }
  bool cancelled() const { return body_ != nullptr && body_->cancelled(); }

 private:
  void event(std::string_view data);

  Answer answer_;
  std::shared_ptr<platform::StreamedBody> body_;
};

}  // namespace velmora::gateway
