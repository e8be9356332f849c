/*
 * Checks the terminal view's output as plain strings, with no terminal involved. Wrapping is
 * tested on its own, while replies, narration and the banner take a TerminalStyle that holds
 * whether escape sequences are used and the width. The same reply is compared with and without
 * them.
 */
#include "app/terminal_view.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

TEST(TerminalViewTest, WrapsWordsToTheWidthWithAHangingIndent) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string wrapped;
  };
  // The width is inclusive: "Mia: one two" fills exactly 12 columns. Accented letters count as one
  // column each, so "Mia: café été" takes 13 of 14 although it has 16 bytes in UTF-8. A word
  // longer than the width gets its own line, unbroken.
  const Case cases[] = {
      {"Mia: one two three four", 12, "Mia: one two\n     three\n     four"},
      {"Mia: short", 40, "Mia: short"},
      {"Mia: first line\nsecond", 40, "Mia: first line\n     second"},
      {"Mia: incomprehensibilities ok", 10, "Mia:\n     incomprehensibilities\n     ok"},
      {"Mia: caf\u00E9 \u00E9t\u00E9 ok", 14, "Mia: caf\u00E9 \u00E9t\u00E9\n     ok"},
      {"Mia:  two  spaces", 40, "Mia: two spaces"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapText(c.text, c.width, "     "), c.wrapped) << c.text;
  }
}

TEST(TerminalViewTest, StageDirectionsAreSetApartOnlyOnATerminal) {
  const std::string reply = "(smiles) \"Hi\" (waves";
  EXPECT_EQ(styleStageDirections(reply, false), reply);
  // The unclosed "(waves" stays unstyled. Codes 22 and 23 end only dim and italic, leaving other
  // styling alone.
  EXPECT_EQ(styleStageDirections(reply, true), "\x1b[2;3m(smiles)\x1b[22;23m \"Hi\" (waves");

  const TerminalStyle plain{false, 80};
  EXPECT_EQ(characterReply("Mia", "(smiles) Hi", plain), "Mia: (smiles) Hi");
  EXPECT_EQ(characterReply("Mia", "", plain), "Mia: ");
  EXPECT_EQ(narration("The storm passed.", plain), "~ The storm passed.");
  const TerminalStyle ansi{true, 80};
  EXPECT_EQ(characterReply("Mia", "(smiles) Hi", ansi), "\x1b[1;36mMia\x1b[0m: \x1b[2;3m(smiles)\x1b[22;23m Hi");
}

TEST(TerminalViewTest, BannerNamesTheCharacterAndTheModel) {
  // Wide enough that wrapping can't split the phrases searched for below.
  const TerminalStyle plain{false, 200};
  const std::string offline = banner({"Mia", "Calm.", "Tom", false}, plain);
  EXPECT_NE(offline.find("Mia \u00B7 Calm."), std::string::npos);
  EXPECT_NE(offline.find("You are Tom, talking with the offline demo model"), std::string::npos);
  EXPECT_EQ(offline.find('\x1b'), std::string::npos);
  const std::string real = banner({"Mia", "", "Tom", true}, plain);
  EXPECT_NE(real.find("a real model"), std::string::npos);
}

}  // namespace
}  // namespace velmora::app
