// EventStreamReader: reads server-sent events ("text/event-stream") as
// their bytes arrive, however they are cut: the data of each complete event
// (its "data:" lines joined by line breaks), comments and other fields
// skipped. Events after "data: [DONE]" (the end mark of streamed chat
// answers) are not read.
//
// Plain value type, one thread at a time. It holds only the unfinished line
// and event; what bounds those is the response's own size limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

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

}  // namespace velmora::platform
