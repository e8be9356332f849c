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
#include <vector>

#include "gateway/gateway_failure.h"
#include "platform/http_server.h"

namespace velmora::gateway {

inline constexpr std::string_view kEventStreamType = "text/event-stream";

// Reads server-sent events as their bytes arrive: the data of each complete
// event (its "data:" lines joined by line breaks), comments and other fields
// skipped. Events after "[DONE]" are not read.
class EventStreamReader {
 public:
  std::vector<std::string> feed(std::string_view bytes);
  bool sawDone() const { return sawDone_; }

 private:
  std::string pending_;  // an unfinished line
  std::string data_;     // the data lines of the event under way
  bool hasData_ = false;
  bool sawDone_ = false;
};

// The event stream of one answer, as it is written.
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
