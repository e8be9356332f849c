/*
 * Checks the nine built-in characters and one of the user's own through `characters`, `use` and
 * `prefs` runs on one data directory per test. `use` replaces the preferences of the current
 * character, and the tests read them back from the SQLite store or with `prefs get`. What belongs
 * to the user must stay the same across a switch, while a character's own changes are put aside on
 * leaving and restored on return.
 */
#include <gtest/gtest.h>

#include "app/run_velmora.h"
#include "platform/preference_store.h"

namespace velmora::app {
namespace {

class CharactersCommandTest : public ::testing::Test {
 protected:
  // Opens the store anew on each call, so it sees what the last finished command wrote. "<unset>"
  // tells a missing key from one that holds an empty text.
  std::string text(const std::string& key) {
    auto store = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite"));
    EXPECT_TRUE(store.ok());
    return store.value()->textValue(key, "<unset>");
  }

  VelmoraRunner velmora;
};

TEST_F(CharactersCommandTest, ListsTheNineCharactersMarkingTheCurrentOne) {
  const CommandRun run = velmora.run({"characters"});
  ASSERT_EQ(run.code, 0) << run.err;
  const char* expectedOrder[] = {"1. Velmora", "2. Santiago", "3. Yuna", "4. William", "5. Emma",
                                 "6. Harry",   "7. Arielle",  "8. Alex", "9. Sage"};
  // Each search starts where the previous name was found, so a name that appears only before that
  // point fails the test.
  std::size_t at = 0;
  for (const char* card : expectedOrder) {
    at = run.out.find(card, at);
    ASSERT_NE(at, std::string::npos) << card << " in order in\n" << run.out;
  }
  EXPECT_NE(run.out.find("1. Velmora (current) \u00B7 Cheerful, adorable, full of vitality."), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("A medium who has helped numerous people"), std::string::npos) << run.out;
  // The first and the last match coincide when there is a single one. They would also coincide
  // with no match at all, which the check of Velmora's line catches.
  EXPECT_EQ(run.out.find("(current)"), run.out.rfind("(current)")) << "one current character";
}

TEST_F(CharactersCommandTest, UseWritesWhatOnboardingWritesAndKeepsTheUser) {
  ASSERT_EQ(velmora.run({"prefs", "set", "userName", "Sam"}).code, 0);
  ASSERT_EQ(velmora.run({"prefs", "set", "language", "German"}).code, 0);
  // The choices cover a name in lower case, a name with spaces around it and a list number.
  struct Case {
    std::string choice;
    std::string name;
    std::string gender;
    std::string voice;
    std::string marked;
  } cases[] = {
      {"emma", "Emma", "female", "eVItLK1UvXctxuaRV2Oq", "5. Emma (current)"},
      {" Harry ", "Harry", "male", "pSfivq1mIHnYTVwluxnz", "6. Harry (current)"},
      {"9", "Sage", "female", "eVItLK1UvXctxuaRV2Oq", "9. Sage (current)"},
  };
  // The cases share one data directory, so the user's name and language must outlast three
  // switches, and Sage, chosen last, is whom the checks after the loop expect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    const CommandRun run = velmora.run({"use", c.choice});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "Now talking with " + c.name + ".\n");
    EXPECT_EQ(text("agentName"), c.name);
    EXPECT_EQ(text("agentGender"), c.gender);
    EXPECT_EQ(text("voiceID"), c.voice);
    EXPECT_EQ(text("userName"), "Sam");
    EXPECT_EQ(text("language"), "German");
    EXPECT_NE(velmora.run({"characters"}).out.find(c.marked), std::string::npos);
  }
  EXPECT_EQ(text("traits"), "Mysterious, intuitive, cautious");

  const CommandRun unknown = velmora.run({"use", "Bob"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(text("agentName"), "Sage");
}

TEST_F(CharactersCommandTest, EveryCharacterComesBackAsItWasLeft) {
  ASSERT_EQ(velmora.run({"use", "Emma"}).code, 0);
  // These values are set after the switch to Emma, so getting them back proves that her changes
  // were saved, not that her starting values were loaded again.
  const std::pair<const char*, const char*> emma[] = {
      {"traits", "Gentle, patient"}, {"agentSummary", "Emma grew braver."}, {"userSummary", "Sam is kind."},
      {"storyMilestone", "\nDate: x They met."}, {"fullStory", "\nDate: y A walk."},
      {"VelmoraStoryTheme", "A hospital drama"}, {"voiceID", "customvoice"},
      {"currentConverstaionCount", "17"}, {"currentImportanceSum", "0.25"},
  };
  for (const auto& [key, value] : emma) ASSERT_EQ(velmora.run({"prefs", "set", key, value}).code, 0) << key;

  ASSERT_EQ(velmora.run({"use", "Harry"}).code, 0);
  EXPECT_EQ(text("agentSummary"), "<unset>") << "Harry does not carry what Emma became";
  EXPECT_EQ(text("storyMilestone"), "<unset>");
  EXPECT_EQ(text("traits"), "Charismatic, charming, devious");
  ASSERT_EQ(velmora.run({"prefs", "set", "agentSummary", "Harry is loud."}).code, 0);

  ASSERT_EQ(velmora.run({"use", "emma"}).code, 0);
  for (const auto& [key, value] : emma) EXPECT_EQ(velmora.run({"prefs", "get", key}).out, std::string(value) + "\n") << key;
  ASSERT_EQ(velmora.run({"use", "Harry"}).code, 0);
  EXPECT_EQ(text("agentSummary"), "Harry is loud.");
}

TEST_F(CharactersCommandTest, TheUsersOwnCharacterIsListedAndCanBeReturnedTo) {
  ASSERT_EQ(velmora.run({"prefs", "set", "agentName", "Mia"}).code, 0);
  ASSERT_EQ(velmora.run({"prefs", "set", "traits", "Sharp"}).code, 0);
  // The star marks the current character; two spaces in its place, as expected after the switch to
  // Sage, mark one that is kept but not in use.
  EXPECT_NE(velmora.run({"characters"}).out.find("* Mia  (your own)"), std::string::npos);
  ASSERT_EQ(velmora.run({"use", "Sage"}).code, 0);
  EXPECT_NE(velmora.run({"characters"}).out.find("  Mia  (your own)"), std::string::npos);
  const CommandRun back = velmora.run({"use", "Mia"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, "Now talking with Mia.\n");
  EXPECT_EQ(text("agentName"), "Mia");
  EXPECT_EQ(text("traits"), "Sharp");
}

}  // namespace
}  // namespace velmora::app
