#include <gtest/gtest.h>

#include <string>

#include "platform/json_text.h"

namespace velmora::platform {
namespace {

std::string quoted(const std::string& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// Each character at every position of a text longer than two of the 32-byte
// blocks the writer checks at once, so it lands at every offset of a block
// and in the tail after the last whole block.
TEST(JsonText, EveryCharacterIsWrittenOrEscapedWhereverItStands) {
  struct Case {
    const char* name;
    std::string character;
    std::string written;
  };
  const Case cases[] = {
      {"quote", "\"", "\\\""},
      {"backslash", "\\", "\\\\"},
      {"line feed", "\n", "\\n"},
      {"carriage return", "\r", "\\r"},
      {"tab", "\t", "\\t"},
      {"NUL", std::string(1, '\0'), "\\u0000"},
      {"other control characters", "\x01\x08\x0c\x1f", "\\u0001\\u0008\\u000c\\u001f"},
      {"the last ASCII characters, not controls", " !#~\x7f", " !#~\x7f"},
      {"UTF-8, two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  constexpr std::size_t kLength = 70;
  for (const Case& c : cases) {
    for (std::size_t position = 0; position <= kLength; ++position) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(position));
      const std::string before(position, 'a');
      const std::string after(kLength - position, 'b');
      EXPECT_EQ(quoted(before + c.character + after), "\"" + before + c.written + after + "\"");
    }
  }
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted(std::string(4096, 'x')), "\"" + std::string(4096, 'x') + "\"");
}

TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "{\"a\":";
  appendJsonString(out, "b\"c");
  EXPECT_EQ(out, "{\"a\":\"b\\\"c\"");
}

}  // namespace
}  // namespace velmora::platform
