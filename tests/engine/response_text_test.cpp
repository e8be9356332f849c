/*
 * Checks the two steps that turn raw model text into something usable: cleanResponse strips names,
 * quotes, asterisk actions and end tokens from a reply, and parseAnswers reads up to three answers
 * from a JSON object. Both tables run row by row and name the row that fails. The log is checked
 * too, since both functions write to it.
 */
#include "engine/response_text.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(CleanResponseTest, CleansEachKindOfNoise) {
  struct Case {
    const char* name;
    std::string reply;
    std::string cleaned;
  };
  // Spaces shrink pair by pair in a single pass, so three become two and four become two. In
  // "**bold**" the inner "*bold*" matches and the outer asterisks remain. The trailing space in
  // the first row is the one that stood before "*waves*".
  const Case cases[] = {
      {"name prefix, curly quotes, asterisks, double space", "Mia: (smiles) \u201CHi\u201D  there *waves*",
       "(smiles) Hi there "},
      {"name prefix dropped once", "Mia: Mia: hi", "Mia: hi"},
      {"name elsewhere stays", "Hi Mia: there", "Hi Mia: there"},
      {"single quote character", "\"", ""},
      {"quoted reply unwrapped", "\"Hello (waves)\"", "Hello (waves)"},
      {"quote only at one end stays", "\"Hello", "\"Hello"},
      {"one pass over spaces", "a   b    c", "a  b  c"},
      {"asterisk pair needs text between", "**bold**", "**"},
      {"unclosed asterisk stays", "a *b", "a *b"},
      {"full-width parentheses removed, ASCII kept", "(nods) a\uFF08laughs\uFF09b", "(nods) ab"},
      {"empty full-width parentheses stay", "a\uFF08\uFF09b", "a\uFF08\uFF09b"},
      {"corner brackets and guillemets trimmed at the ends", "\u300C\u00AB`Hi` there\u00BB\u300D", "Hi` there"},
      {"end token dropped", "Bye now</s>", "Bye now"},
      {"asterisk text spanning lines", "Hi *long\nthought* there", "Hi there"},
  };
  platform::CapturingLog log;
  for (const Case& c : cases) {
    EXPECT_EQ(cleanResponse(c.reply, "Mia", log), c.cleaned) << c.name;
  }
}

TEST(CleanResponseTest, LogsTheTextBeforeAndAfter) {
  platform::CapturingLog log;
  cleanResponse("Mia: *hm* ok", "Mia", log);
  EXPECT_TRUE(log.contains("Original Response: Mia: *hm* ok"));
  // Two spaces: one ends the label, the other is left in front of "ok" once "*hm*" is gone.
  EXPECT_TRUE(log.contains("Clean response:  ok"));
}

TEST(ParseAnswersTest, ReadsTheThreeAnswersOfAJsonObject) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Answers> expected;
  };
  // Valid JSON of the wrong shape yields this empty record, while text that is not JSON yields
  // nullopt and an error line. One non-text value empties the other answers too.
  const Answers none{};
  const Case cases[] = {
      {"all three", R"({"answer1":"kind","answer2":"shy","answer3":"They met"})", Answers{"kind", "shy", "They met"}},
      {"third missing", R"({"answer1":"kind","answer2":"shy"})", Answers{"kind", "shy", std::nullopt}},
      {"other keys ignored", R"({"answer3":"x","note":"y"})", Answers{std::nullopt, std::nullopt, "x"}},
      {"a value that is not text", R"({"answer1":"kind","answer2":"shy","answer3":3})", none},
      {"not an object", R"(["kind","shy","x"])", none},
      {"wrapped in a code fence", "```json\n{\"answer1\":\"kind\"}\n```", std::nullopt},
      {"leading sentence", "Sure! {\"answer1\":\"kind\"}", std::nullopt},
      {"empty answer of a failed request", "", std::nullopt},
  };
  for (const Case& c : cases) {
    platform::CapturingLog log;
    EXPECT_EQ(parseAnswers(c.text, log), c.expected) << c.name;
    EXPECT_EQ(log.containsPrefix("Error: "), !c.expected.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace velmora::engine
