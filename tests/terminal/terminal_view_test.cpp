/*
 * Checks the terminal's text helpers by comparing whole output strings. Wrapping is tested by
 * width in columns, cleaning by which control characters and escape sequences disappear, and
 * styling with a TerminalStyle that turns ANSI codes on or off. The later tests then combine
 * these: a character's reply, narration and the banner must clean, wrap and style their input in
 * one call.
 */
#include "terminal/terminal_view.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace velmora::terminal {
namespace {

TEST(TerminalViewTest, WrapsWordsToTheWidthInColumnsWithAHangingIndent) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string wrapped;
  };
  // In the first case "Mia: one two" fills exactly 12 columns. The indent takes 5, so "three four"
  // would need 15 and "four" gets its own line.
  const Case cases[] = {
      {"Mia: one two three four", 12, "Mia: one two\n     three\n     four"},
      {"Mia: short", 40, "Mia: short"},
      {"Mia: first line\nsecond", 40, "Mia: first line\n     second"},
      {"Mia: caf\u00E9 \u00E9t\u00E9 ok", 14, "Mia: caf\u00E9 \u00E9t\u00E9\n     ok"},
      {"Mia:  two  spaces", 40, "Mia: two spaces"},
      // A word wider than a whole line is broken between characters.
      {"Mia: incomprehensibilities ok", 12, "Mia: incompr\n     ehensib\n     ilities\n     ok"},
      // Wide characters take two columns: five ideographs fill ten.
      {"Mia: \u4F60\u597D\u4F60\u597D\u4F60\u597D\u4F60\u597D\u4F60\u597D", 15,
       "Mia: \u4F60\u597D\u4F60\u597D\u4F60\n     \u597D\u4F60\u597D\u4F60\u597D"},
      {"Mia: \U0001F600\U0001F600 ok", 9, "Mia: \U0001F600\U0001F600\n     ok"},
      // Width 0: no wrapping, line breaks kept.
      {"Mia: " + std::string(200, 'a') + " b\nc", 0, "Mia: " + std::string(200, 'a') + " b\n     c"},
  };
  for (const Case& c : cases) {
    const std::string wrapped = wrapText(c.text, c.width, "     ");
    EXPECT_EQ(wrapped, c.wrapped) << c.text;
    if (c.width == 0) continue;
    std::size_t start = 0;
    while (start <= wrapped.size()) {
      // Without a further line break find returns npos, so the minimum makes the last line end at
      // the text's end. Stepping to end + 1 then passes wrapped.size() and ends the loop.
      const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
      EXPECT_LE(platform::text::displayWidth(wrapped.substr(start, end - start)), c.width) << wrapped;
      start = end + 1;
    }
  }
}

TEST(TerminalViewTest, PrintableTextDropsControlsAndWholeEscapeSequences) {
  // A title sequence may end with a bell or with ESC and a backslash. One that is never closed
  // loses its text only up to the line break, so the next line survives. Literals such as "\x1b"
  // "c!" are split because a hex escape would otherwise take the following c as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \u00E9\u4F60 text\twith tab\nand line", "plain \u00E9\u4F60 text\twith tab\nand line"},
      {"title\x1b]0;owned\x07 set", "title set"},
      {"title\x1b]2;owned\x1b\\ set", "title set"},
      {"clear\x1b[2J\x1b[1;1Hed", "cleared"},
      {"bold \x1b[1mon\x1b[0m", "bold on"},
      {"charset \x1b(Bok", "charset ok"},
      {"reset \x1b" "c!", "reset !"},
      {"c1 \xc2\x9b" "31mred", "c1 red"},
      {"bell\a back\bspace\rreturn\x7f", "bell backspacereturn"},
      {"open\x1b]0;never closed\nnext line", "open\nnext line"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"dangling \x1b", "dangling "},
  };
  for (const auto& [text, printable] : cases) EXPECT_EQ(printableText(text), printable) << text;
}

TEST(TerminalViewTest, StageDirectionsAreSetApartOnlyOnATerminal) {
  const std::string reply = "(smiles) \"Hi\" (waves";
  EXPECT_EQ(styleStageDirections(reply, false), reply);
  // Only a closed pair of parentheses is styled; the unfinished "(waves" stays as it was.
  EXPECT_EQ(styleStageDirections(reply, true), "\x1b[2;3m(smiles)\x1b[22;23m \"Hi\" (waves");

  const TerminalStyle plain{false, 80};
  EXPECT_EQ(characterReply("Mia", "(smiles) Hi", plain), "Mia: (smiles) Hi");
  EXPECT_EQ(characterReply("Mia", "", plain), "Mia:");
  EXPECT_EQ(characterReply("Mia", "(smiles)\x1b[2J Hi", plain), "Mia: (smiles) Hi");
  // "Mia: " takes 5 of the 12 columns, which leaves 7 characters for each piece of the long word.
  EXPECT_EQ(characterReply("Mia", "incomprehensibilities", {false, 12}), "Mia: incompr\n     ehensib\n     ilities");
  EXPECT_EQ(narration("The storm passed.", plain), "~ The storm passed.");
  const TerminalStyle ansi{true, 80};
  EXPECT_EQ(characterReply("Mia", "(smiles) Hi", ansi), "\x1b[1;36mMia\x1b[0m: \x1b[2;3m(smiles)\x1b[22;23m Hi");
}

TEST(TerminalViewTest, BannerNamesTheCharacterTheUserAndHowToChangeThem) {
  const TerminalStyle plain{false, 0};
  const std::string offline = banner({"Mia", "Calm.", "Tom", false}, plain);
  EXPECT_NE(offline.find("Mia \u00B7 Calm."), std::string::npos);
  EXPECT_NE(offline.find("You are Tom, talking with the offline demo model"), std::string::npos);
  EXPECT_NE(offline.find("velmora prefs set userName NAME"), std::string::npos);
  EXPECT_NE(offline.find("velmora characters"), std::string::npos);
  EXPECT_EQ(offline.find('\x1b'), std::string::npos);
  // The escape sequence sits in the character's name, so the check below proves that the banner
  // cleans its fields and not only its own text.
  const std::string real = banner({"Mia\x1b[2J", "", "Tom", true}, plain);
  EXPECT_NE(real.find("a real model"), std::string::npos);
  EXPECT_EQ(real.find('\x1b'), std::string::npos);
  EXPECT_EQ(promptText(""), "you> ");
  EXPECT_EQ(promptText("Sam"), "Sam> ");
}

}  // namespace
}  // namespace velmora::terminal
