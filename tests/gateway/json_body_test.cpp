/*
 * Checks that JSON text read into a JsonDocument is written back compactly with its content kept,
 * and that documents do not disturb one another. Most checks are a round trip: parsed() turns text
 * into a document, written() appends its root value to a string, and the test compares the two.
 * parse() returns a variant that holds either the document or, for refused text, a string.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <simdjson.h>

#include "gateway/json_body.h"

namespace velmora::gateway {
namespace {

// If the text is refused, the EXPECT records it first and std::get then throws, which ends the
// test.
JsonDocument parsed(const std::string& text) {
  auto result = JsonDocument::parse(text);
  EXPECT_TRUE(std::holds_alternative<JsonDocument>(result)) << text;
  return std::get<JsonDocument>(std::move(result));
}

std::string written(const JsonDocument& document) {
  std::string out;
  appendJsonValue(out, document.root());
  return out;
}

TEST(JsonBody, ValuesAreWrittenCompactlyWithTheirContentKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string compact;
  };
  const Case cases[] = {
      {"scalars in an array", R"([ 0, -7, 9223372036854775807, -9223372036854775808, 18446744073709551615,)"
                              R"( true, false, null, 0.5, -2.25 ])",
       "[0,-7,9223372036854775807,-9223372036854775808,18446744073709551615,true,false,null,0.5,-2.25]"},
      {"empty containers", R"({ "a" : { }, "b" : [ ], "c" : [ [ ], { } ] })", R"({"a":{},"b":[],"c":[[],{}]})"},
      {"deep nesting",
       std::string(20, '[') + "1" + std::string(20, ']'), std::string(20, '[') + "1" + std::string(20, ']')},
      {"escapes in keys and strings, other text as it came",
       R"({"k\"ey\\":"line\nbreak\ttab \"quoted\" \u0001 caf\u00e9 )" "\xF0\x9F\x98\x80" R"( </>"})",
       R"({"k\"ey\\":"line\nbreak\ttab \"quoted\" \u0001 caf)" "\xC3\xA9 \xF0\x9F\x98\x80" R"( </>"})"},
      {"members in their order, duplicates kept", R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"b":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(parsed(c.text)), c.compact);
  }
}

// Compares values and not text, since one number can be spelled in several ways, as 3.0e2 and
// 300.0. The list reaches from the smallest positive double, 5e-324, to the largest.
TEST(JsonBody, NumbersReadBackAsTheSameNumbers) {
  for (const std::string number : {"0.1", "1e-7", "-1.5E+300", "1.7976931348623157e308", "5e-324", "100.0", "3.0e2"}) {
    SCOPED_TRACE(number);
    const JsonDocument original = parsed(number);
    const JsonDocument again = parsed(written(original));
    EXPECT_EQ(double(again.root()), double(original.root())) << written(original);
  }
}

// Readers are reused between documents: documents alive at once, texts of
// growing and shrinking size and refused texts must not disturb each other.
TEST(JsonBody, DocumentsAliveAtOnceAndOneAfterAnotherKeepTheirOwnContent) {
  const std::string large = R"({"text":")" + std::string(20000, 'x') + R"(","n":1})";
  const std::string beyondKept = R"({"text":")" + std::string(kKeptReaderText + 10, 'y') + R"("})";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<JsonDocument> alive;
    for (const std::string& text : {std::string(R"({"a":[1,2]})"), large, std::string("[true]"), beyondKept,
                                    std::string(R"("short")")}) {
      // The documents stay in the vector until all five are parsed, so a shared buffer would show
      // up as changed text in an earlier one.
      alive.push_back(parsed(text));
    }
    EXPECT_EQ(written(alive[0]), R"({"a":[1,2]})");
    EXPECT_EQ(written(alive[1]), large);
    EXPECT_EQ(written(alive[2]), "[true]");
    EXPECT_EQ(written(alive[3]), beyondKept);
    EXPECT_EQ(written(alive[4]), R"("short")");

    // A cut-off text and one that is a level too deep are refused in turn. The array of exactly
    // kMaxJsonDepth levels must still parse after them, so a refusal may leave nothing behind that
    // spoils the next document.
    EXPECT_TRUE(std::holds_alternative<std::string>(JsonDocument::parse(R"({"a":)")));
    EXPECT_TRUE(std::holds_alternative<std::string>(JsonDocument::parse(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'))));
    EXPECT_EQ(written(parsed(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'))),
              std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'));
  }
}

}  // namespace
}  // namespace velmora::gateway
