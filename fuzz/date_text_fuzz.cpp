// The date parsers on any text: a parsed time formats to a text that parses
// back to the same time.
#include "fuzz/fuzz_check.h"
#include "platform/text.h"

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::text::setLocalTimeZone("UTC");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  if (auto medium = platform::text::parseMediumDateTime(text)) {
    const auto again = platform::text::parseMediumDateTime(platform::text::mediumDateTime(*medium));
    FUZZ_CHECK(again == medium, "a medium date-time survives formatting");
  }
  if (auto minute = platform::text::parseMinuteStamp(text)) {
    const auto again = platform::text::parseMinuteStamp(platform::text::minuteStamp(*minute));
    FUZZ_CHECK(again == minute, "a minute stamp survives formatting");
  }
  return 0;
}
