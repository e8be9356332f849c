/*
 * Checks the steps that turn chat text into words to speak: removing emoji, removing delimited
 * spans, picking out quoted sentences and trimming. Special characters in the input are written as
 * byte escapes. Extraction shows the combined effect, since bracketed actions vanish and the
 * results come out trimmed.
 */
#include "services/spoken_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::services {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// A sequence goes as a whole: the keycap 1, U+FE0F, U+20E3 and the family joined by U+200D leave
// no stray joiners behind.
TEST(RemoveEmojiTest, DropsEmojiDigitsHashAndStarButKeepsTheSpacesAround) {
  const Case cases[] = {
      {"digits hash emoji", "I have 3 cats # and \xF0\x9F\x98\x80 one", "I have  cats  and  one"},
      {"keycap and family", "Call 1\xEF\xB8\x8F\xE2\x83\xA3 us \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 now",
       "Call  us  now"},
      {"actions lose their stars", "*smiles* caf\xC3\xA9", "smiles caf\xC3\xA9"},
      {"plain text stays", "Hello, world!", "Hello, world!"},
  };
  for (const auto& c : cases) EXPECT_EQ(removeEmoji(c.input), c.expected) << c.name;
}

// In the third case the lone closer vanishes but " well " stays, and " and more" is dropped
// although "(laughs)" is closed.
TEST(StripDelimitedTest, DropsSpansByDepthIncludingAnUnbalancedCloser) {
  const Case cases[] = {
      {"one span", "a (b) c", "a  c"},
      {"nested spans", "a (b (c) d) e", "a  e"},
      {"closer without opener drops everything after the next opener", "Oh) well (laughs) and more", "Oh well "},
      {"opener never closed", "keep (drop this", "keep "},
  };
  for (const auto& c : cases) EXPECT_EQ(stripDelimited(c.input, "(", ")"), c.expected) << c.name;
}

// Once quotes are present, text between them is not spoken: "and then" is dropped and the trimmed
// runs are joined by one space.
TEST(ExtractSpokenTextTest, SpeaksQuotedSentencesOrElseTheUnquotedRest) {
  const Case cases[] = {
      {"two quoted sentences between actions", "(smiles) \"Hi there.\" (waves) \"How are you?\"",
       "Hi there. How are you?"},
      {"quoted runs are trimmed", "\"  Hi \n\" and then \"there\xE3\x80\x80\"", "Hi there"},
      {"action and unquoted sentence", "(sighs) I missed you.\n", "I missed you."},
      {"only an action", "(nods)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractSpokenText(c.input), c.expected) << c.name;
}

TEST(TrimWhitespaceTest, TrimsUnicodeSpacesAndLineBreaksAtTheEndsOnly) {
  EXPECT_EQ(trimWhitespace("\xE3\x80\x80 \t hi  there\xC2\xA0\r\n"), "hi  there");
  EXPECT_EQ(trimWhitespace(" \n "), "");
}

}  // namespace
}  // namespace velmora::services
