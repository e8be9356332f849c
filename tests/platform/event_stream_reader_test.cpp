/*
 * Feeds one event stream to the reader in pieces of different sizes and expects the same events
 * each time.
 */
#include "platform/event_stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(EventStreamReaderTest, ReadsEventsWhereverTheBytesAreCut) {
  const std::string stream =
      ": a comment\r\ndata: {\"a\":1}\r\n\r\nevent: message\ndata: line one\ndata:line two\n\n"
      "data: {\"b\":2}\n\ndata: [DONE]\n\ndata: after the end\n\n";
  const std::vector<std::string> expected = {"{\"a\":1}", "line one\nline two", "{\"b\":2}"};
  // The whole stream at once, single bytes, and pieces of five that cut through fields and line
  // breaks. Comments yield no event, two data lines join with a line break, and nothing after
  // [DONE] is reported.
  for (const std::size_t step : {stream.size(), std::size_t{1}, std::size_t{5}}) {
    EventStreamReader reader;
    std::vector<std::string> events;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      for (auto& event : reader.feed(stream.substr(at, step))) events.push_back(std::move(event));
    }
    EXPECT_EQ(events, expected) << "step " << step;
    EXPECT_TRUE(reader.sawDone()) << "step " << step;
  }
}

}  // namespace
}  // namespace velmora::platform
