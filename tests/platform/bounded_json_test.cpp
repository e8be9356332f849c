/*
 * Tests the nesting limit that stands in front of the JSON parser. Text nested too deep is refused
 * with an error of its own, and shallow text that is not JSON gets a different one. Small builders
 * make text of an exact depth, so cases can sit right at the limit and one past it.
 */
#include "platform/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// `depth` objects inside one another: {"a":{"a":...{}...}}.
std::string nestedObjects(std::size_t depth) {
  // For depth 3 the loop adds two openings, "{}" is the third level and two braces close the rest.
  // The depth must be at least 1, since depth - 1 would wrap around at 0.
  std::string text;
  for (std::size_t level = 1; level < depth; ++level) text += "{\"a\":";
  text += "{}";
  text += std::string(depth - 1, '}');
  return text;
}

TEST(BoundedJson, TextsUpToTheDepthAreReadAndDeeperOnesRefusedBeforeParsing) {
  // With the limit at 64, one object around 64 arrays makes 65 levels and is refused, while two
  // siblings of 63 inside one array reach only 64.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"a scalar", "7", true},
      {"arrays at the limit", nested(kMaxJsonDepth), true},
      {"arrays one past it", nested(kMaxJsonDepth + 1), false},
      {"objects at the limit", nestedObjects(kMaxJsonDepth), true},
      {"objects one past it", nestedObjects(kMaxJsonDepth + 1), false},
      {"arrays and objects mixed, past it", "{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      {"a page's message nested 32,000 deep", R"({"type":"intent","args":{"a":)" + nested(32000) + "}}", false},
      {"brackets inside a string do not count", "[\"" + std::string(500, '[') + "\"]", true},
      {"an escaped quote does not end the string", "[\"\\\"" + std::string(500, '{') + "\"]", true},
      {"an escaped backslash does end it", "[\"\\\\\"," + nested(kMaxJsonDepth) + "]", false},
      {"siblings do not add up", "[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nestsAtMost(c.text, kMaxJsonDepth), c.accepted);
    const auto parsed = parseBoundedJson(c.text);
    ASSERT_EQ(parsed.ok(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(parsed.value(), nlohmann::json::parse(c.text));
    } else {
      EXPECT_EQ(parsed.error().code, kJsonTooDeep);
      EXPECT_EQ(parsed.error().description, "nested deeper than 64 levels");
    }
  }
}

TEST(BoundedJson, ShallowTextThatIsNotJsonIsRefusedAsSuch) {
  // "]]]]" opens no level, so it passes the depth check and is left for the parser to refuse.
  for (const std::string text : {"", "not json", "{\"a\":", "[1,]", "]]]]", "\"open string"}) {
    SCOPED_TRACE(text);
    const auto parsed = parseBoundedJson(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, kNotJson);
    EXPECT_EQ(parsed.error().description, "not valid JSON");
  }
}

}  // namespace
}  // namespace velmora::platform
