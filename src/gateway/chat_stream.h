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

#include <string>
#include <string_view>

#include "gateway/gateway_failure.h"
#include "platform/event_stream_reader.h"
#include "platform/http_server.h"

namespace velmora::gateway {

inline constexpr std::string_view kEventStreamType = "text/event-stream";

// The event stream of one answer, as it is written. The HTTP server sends a
// response whole, so the stream reaches the client once it is complete; the
// events are already in the order and form a client reads as they come.
class ChatEventStream {
 public:
  void chunk(std::string_view chunkBody);
  // The answer is complete: "data: [DONE]".
  void done();
  // The stream breaks off: one error event.
  void fail(const GatewayFailure& failure);
  bool empty() const { return chunks_ == 0; }

  // The whole stream as one response (status 200, "text/event-stream").
  platform::ServerResponse response() &&;

 private:
  std::string events_;
  std::size_t chunks_ = 0;
};

}  // namespace velmora::gateway
