/*
 * Cuts arriving bytes into lines and gathers their data until a blank line ends the event. The
 * unfinished line and event stay in members between calls, so a cut may fall anywhere.
 */
#include "platform/event_stream_reader.h"

#include <utility>

namespace velmora::platform {

std::vector<std::string> EventStreamReader::feed(std::string_view bytes) {
  std::vector<std::string> events;
  pending_ += bytes;
  std::size_t start = 0;
  for (std::size_t end; !sawDone_ && (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {  // the event is complete
      if (hasData_) {
        if (data_ == "[DONE]") {
          sawDone_ = true;
        } else {
          events.push_back(std::move(data_));
        }
      }
      data_.clear();
      hasData_ = false;
      continue;
    }
    if (!line.starts_with("data:")) continue;  // a comment, or a field this stream does not use
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // Lines "data: a" and "data: b" give "a\nb". The flag, not data_.empty(), tells whether a line
    // came before, since an empty data line counts too.
    if (hasData_) data_ += '\n';
    data_ += line;
    hasData_ = true;
  }
  pending_.erase(0, start);
  return events;
}

}  // namespace velmora::platform
