// The terminal conversation as a user meets it in a terminal window: the
// program runs on a pseudo-terminal and gets keystrokes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pty_session.h"
#include "app/run_velmora.h"
#include "platform/preference_store.h"
#include "platform/text.h"

namespace velmora::app {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's VelmoraRunner.
// environment() and prefs() both start from velmora.dataDir, which is how the assertions can read
// what a session has stored.
class TerminalSessionTest : public ::testing::Test {
 protected:
  std::vector<std::string> environment(const std::string& lang = "C.UTF-8") {
    return terminalEnvironment(velmora.dataDir.path(), lang);
  }

  // Must return void because ASSERT_EQ returns from the function it stands in. A failed "prefs
  // set" therefore ends this helper and skips the remaining values, but the calling test goes on.
  void setPrefs(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [key, value] : values) ASSERT_EQ(velmora.run({"prefs", "set", key, value}).code, 0) << key;
  }

  // Each call opens the file again and gives the caller ownership. The tests call it after
  // endInput(), when the session has finished writing.
  std::unique_ptr<platform::PreferenceStore> prefs() {
    return platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  }

  // The conversation is stored as a JSON array under a key that ends in the character's name,
  // "messagesWithVelmora" when no agentName is stored. The result keeps the stored order, and is
  // empty when there is no conversation.
  std::vector<std::string> userMessages() {
    std::vector<std::string> said;
    if (auto data = prefs()->dataValue("messagesWith" + prefs()->textValue("agentName", "Velmora"))) {
      for (const auto& message : nlohmann::json::parse(*data)) {
        if (message["role"] == "user") said.push_back(message["content"]);
      }
    }
    return said;
  }

  VelmoraRunner velmora;
};

// The lines of the output between `from` and `to`, without carriage returns.
std::vector<std::string> linesBetween(const std::string& output, std::size_t from, std::size_t to) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = from; i < to && i < output.size(); ++i) {
    if (output[i] == '\r') continue;
    if (output[i] == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      line.clear();
    } else {
      line += output[i];
    }
  }
  // Text after the last newline still counts as a line; without this a reply cut off at `to` would
  // lose its end.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(TerminalSessionTest, LinesAreEditedAndRecalledWithTheKeysOfATerminal) {
  setPrefs({{"showMessengerView", "true"}, {"userName", "Sam"}, {"velmoraAlwaysSpeakFirst", "false"}});
  PtySession session(VELMORA_EXECUTABLE, {"chat"}, environment(), 80);
  ASSERT_TRUE(session.waitFor("Sam> ")) << session.output();
  // "helo", Left, "l", Enter: the l goes before the o.
  session.send("helo\x1b[Dl\r");
  ASSERT_TRUE(session.waitFor("Velmora:")) << session.output();
  // The search for the next prompt has to begin at the reply: "Sam> " is already in the output
  // from the start, and a search from the beginning would succeed at once.
  std::size_t after = session.output().rfind("Velmora:");
  ASSERT_TRUE(session.waitFor("Sam> ", after)) << session.output();
  // Up brings the line back.
  session.send("\x1b[A\r");
  // One past the first reply's label, so that only a second reply can match.
  ASSERT_TRUE(session.waitFor("Velmora:", after + 1)) << session.output();
  after = session.output().rfind("Velmora:");
  ASSERT_TRUE(session.waitFor("Sam> ", after)) << session.output();
  EXPECT_EQ(session.endInput(), 0) << session.output();
  // The second "hello" shows that Up recalls the line as it was after editing, not the keys as
  // typed.
  EXPECT_EQ(userMessages(), (std::vector<std::string>{"hello", "hello"}));
}

TEST_F(TerminalSessionTest, RepliesWrapToTheWindowsWidthAsItChanges) {
  setPrefs({{"showMessengerView", "true"}, {"userName", "Sam"}, {"velmoraAlwaysSpeakFirst", "false"}});
  PtySession session(VELMORA_EXECUTABLE, {"chat"}, environment(), 40);
  ASSERT_TRUE(session.waitFor("Sam> ")) << session.output();

  // The widest line of each turn's reply: the first at 40 columns, the second after the resize to
  // 100.
  std::size_t widest[2] = {0, 0};
  for (int turn = 0; turn < 2; ++turn) {
    // Taken before the keys are sent, so that the waits below can't match an earlier turn.
    const std::size_t start = session.output().size();
    session.send(turn == 0 ? "tell me about your day at the store\r" : "what do you like to do after work?\r");
    ASSERT_TRUE(session.waitFor("Velmora:", start)) << session.output();
    const std::size_t reply = session.output().find("Velmora:", start);
    ASSERT_TRUE(session.waitFor("Sam> ", reply)) << session.output();
    const std::size_t prompt = session.output().find("Sam> ", reply);
    // The range stops before the prompt, so only the reply and its label are measured.
    for (const std::string& line : linesBetween(session.output(), reply, prompt)) {
      widest[turn] = std::max(widest[turn], platform::text::displayWidth(line));
    }
    session.resize(100);
  }
  EXPECT_EQ(session.endInput(), 0);
  EXPECT_LE(widest[0], 40u) << session.output();
  // An upper limit alone would also hold for a reply still wrapped at 40, so the second one must
  // exceed the old width. This needs a reply long enough to pass 40 columns.
  EXPECT_GT(widest[1], 40u) << "the second reply follows the wider window\n" << session.output();
  EXPECT_LE(widest[1], 100u) << session.output();
}

// With "streamReplies" on, the reply is drawn as the model writes it (at a
// real model's pace here), several times over in its place, then once more
// as stored; off, it is printed once.
TEST_F(TerminalSessionTest, AStreamedReplyIsDrawnAsItIsWrittenThenReplacedByTheStoredOne) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    // Both rounds share one data directory, so the preferences are set again before each session
    // starts.
    setPrefs({{"showMessengerView", "true"}, {"userName", "Sam"}, {"velmoraAlwaysSpeakFirst", "false"},
              {"streamReplies", streamed ? "true" : "false"}});
    // A terminal in colour: the redrawing needs its escape sequences.
    std::vector<std::string> env = environment();
    // Removes only an entry that is exactly this text; an entry with another value would stay.
    std::erase(env, std::string("NO_COLOR=1"));
    env.push_back("VELMORA_OFFLINE_PACE=300,30");
    PtySession session(VELMORA_EXECUTABLE, {"chat"}, env, 80);
    ASSERT_TRUE(session.waitFor("Sam> ")) << session.output();
    const std::size_t start = session.output().size();
    session.send("tell me about your day at the store\r");
    // No colon in the search: in colour, the sequence that ends the styling stands between the
    // name and the colon.
    ASSERT_TRUE(session.waitFor("Velmora", start)) << session.output();
    const std::size_t reply = session.output().find("Velmora", start);
    ASSERT_TRUE(session.waitFor("Sam", reply)) << session.output();
    const std::string turn = session.output().substr(start, session.output().find("Sam", reply) - start);
    std::size_t drawn = 0;
    // Counts how often the name was drawn, whether or not a later drawing replaced it on screen,
    // since the captured output keeps them all.
    for (std::size_t at = turn.find("Velmora"); at != std::string::npos; at = turn.find("Velmora", at + 1)) ++drawn;
    if (streamed) {
      // Three means at least two drawings in progress plus the stored reply; a reply shown only
      // when complete would give one.
      EXPECT_GE(drawn, 3u) << "drawn only when complete\n" << turn;
    } else {
      EXPECT_EQ(drawn, 1u) << turn;
    }
    EXPECT_EQ(session.endInput(), 0) << session.output();
  }
}

// Colours on a terminal unless NO_COLOR is set to something: an empty
// NO_COLOR asks for nothing.
TEST_F(TerminalSessionTest, TheBannerIsInColourUnlessNoColorIsSet) {
  setPrefs({{"showMessengerView", "true"}, {"userName", "Sam"}, {"velmoraAlwaysSpeakFirst", "false"}});
  struct Case {
    std::optional<std::string> noColor;  // nullopt: not set
    bool colours;
  };
  const Case cases[] = {{std::nullopt, true}, {"1", false}, {"", true}};
  for (const Case& c : cases) {
    std::vector<std::string> variables;
    for (std::string& variable : environment()) {
      // Drops NO_COLOR whatever its value, so that the case alone decides. The "=" keeps variables
      // whose names merely begin the same way.
      if (!variable.starts_with("NO_COLOR=")) variables.push_back(std::move(variable));
    }
    // An empty string still adds "NO_COLOR=", set but empty, which differs from nullopt, where
    // nothing is added.
    if (c.noColor) variables.push_back("NO_COLOR=" + *c.noColor);
    PtySession session(VELMORA_EXECUTABLE, {"chat"}, variables, 80);
    ASSERT_TRUE(session.waitFor("Sam> ")) << session.output();
    EXPECT_EQ(session.endInput(), 0) << session.output();
    const std::string& output = session.output();
    // No message is sent in this session, so the coloured name has to come from what is printed at
    // the start.
    EXPECT_EQ(output.find("\x1b[1;36mVelmora") != std::string::npos, c.colours)
        << "NO_COLOR " << c.noColor.value_or("(not set)") << '\n'
        << output;
  }
}

TEST_F(TerminalSessionTest, AFreshInstallationStartsWithTheChoiceOfACharacter) {
  // No preferences are set here, and the German locale is what the stored language is checked
  // against at the end.
  PtySession session(VELMORA_EXECUTABLE, {}, environment("de_DE.UTF-8"), 100);
  ASSERT_TRUE(session.waitFor("Choose a character")) << session.output();
  for (const char* card : {"1. Velmora \u00B7 Cheerful", "2. Santiago \u00B7 Enigmatic", "9. Sage \u00B7 Mysterious"}) {
    EXPECT_NE(session.output().find(card), std::string::npos) << card;
  }
  std::size_t at = session.output().size();
  session.send("Bob\r");
  ASSERT_TRUE(session.waitFor("No character is called \"Bob\"", at)) << session.output();
  session.send("5\r");
  ASSERT_TRUE(session.waitFor("Your nickname: ")) << session.output();
  at = session.output().size();
  session.send("\r");
  ASSERT_TRUE(session.waitFor("* Please enter your name", at)) << session.output();
  // Only white space, of Unicode's kinds, is no name either.
  for (const char* blank : {"   \r", "\u3000\r", "\u00A0\u2003\r"}) {
    // Moved forward for each blank name: the message is the same every time, and an old one would
    // otherwise satisfy the wait.
    at = session.output().size();
    session.send(blank);
    ASSERT_TRUE(session.waitFor("Your nickname cannot be empty or only white space.", at)) << session.output();
  }
  session.send("Bob\r");
  ASSERT_TRUE(session.waitFor("Your role setting")) << session.output();
  session.send("A night-shift baker\r");
  ASSERT_TRUE(session.waitFor("Emma:")) << session.output();
  // Emma speaks before the user has sent any message, and the prompt is looked for after her
  // words.
  ASSERT_TRUE(session.waitFor("Bob> ", session.output().find("Emma:"))) << session.output();
  EXPECT_EQ(session.endInput(), 0) << session.output();

  auto store = prefs();
  // Choosing card 5 fills in the character's values; the user's name and role come from the typed
  // answers.
  EXPECT_EQ(store->textValue("agentName", ""), "Emma");
  EXPECT_EQ(store->textValue("agentGender", ""), "female");
  EXPECT_EQ(store->textValue("traits", ""), "Understanding, lively, and full of energy.");
  EXPECT_TRUE(store->textValue("agentSetting", "").starts_with("A caring nurse"));
  EXPECT_EQ(store->textValue("voiceID", ""), "eVItLK1UvXctxuaRV2Oq");
  EXPECT_EQ(store->textValue("userName", ""), "Bob");
  EXPECT_EQ(store->textValue("userSetting", ""), "A night-shift baker");
  EXPECT_EQ(store->textValue("language", ""), "German");
  // The fallback is false, so this passes only if the first run stored true.
  EXPECT_TRUE(store->boolValue("showMessengerView", false));
}

TEST_F(TerminalSessionTest, LeavingTheFirstRunWritesNothing) {
  PtySession session(VELMORA_EXECUTABLE, {"chat"}, environment(), 100);
  ASSERT_TRUE(session.waitFor("Choose a character")) << session.output();
  session.send("2\r");
  ASSERT_TRUE(session.waitFor("Your nickname: ")) << session.output();
  EXPECT_EQ(session.endInput(), 0) << session.output();
  // Character 2 was already chosen, yet no key may exist: the choice must not be stored before the
  // questions are finished.
  EXPECT_TRUE(prefs()->keys().value().empty());
}

}  // namespace
}  // namespace velmora::app
