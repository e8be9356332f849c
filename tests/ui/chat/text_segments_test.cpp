/*
 * Runs parseSegments over a table of chat messages and compares the whole list of segments it
 * returns. A wrong kind, text or order fails a row, and so does an extra or lost segment. The
 * helpers normal and direction build the expected segments.
 */
#include "ui/chat/text_segments.h"

#include <gtest/gtest.h>

namespace velmora::ui::chat {
namespace {

TextSegment normal(std::string text) { return {TextSegment::Kind::normal, std::move(text)}; }
TextSegment direction(std::string text) { return {TextSegment::Kind::parentheses, std::move(text)}; }

TEST(TextSegmentsTest, SplitsStageDirectionsFromSpeech) {
  struct Case {
    std::string text;
    std::vector<TextSegment> segments;
  };
  // Empty brackets still give a segment, but empty text before, between or after brackets gives
  // none. A backslash outside brackets is dropped without escaping the bracket that follows it,
  // while one inside brackets is kept. An inner "(" is dropped from the direction's text.
  const Case cases[] = {
      {"", {}},
      {"Hello there", {normal("Hello there")}},
      {"Hello (smiles) there", {normal("Hello "), direction("smiles"), normal(" there")}},
      {"()", {direction("")}},
      {"(a)(b)", {direction("a"), direction("b")}},
      {"(a (b) c)", {direction("a b"), normal(" c)")}},  // no nesting; the first ")" closes
      {"a) b", {normal("a) b")}},
      {"x (y", {normal("x ")}},  // an unclosed direction is not shown
      {"C:\\dir", {normal("C:dir")}},
      {"(C:\\dir)", {direction("C:\\dir")}},
      {"\\(not a direction)", {direction("not a direction")}},
      {"\xEF\xBC\x88note\xEF\xBC\x89", {normal("\xEF\xBC\x88note\xEF\xBC\x89")}},  // full-width brackets
      // A bracket carrying a combining mark is an ordinary character.
      {"a(\u0301b) c", {normal("a(\u0301b) c")}},
      {"(\xF0\x9F\x98\x8A waves) \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD",
       {direction("\xF0\x9F\x98\x8A waves"), normal(" \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD")}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSegments(c.text), c.segments) << c.text;
}

}  // namespace
}  // namespace velmora::ui::chat
