// Speaking first: which opening is chosen, and what a drama episode does to
// the story line and the conversation.
#include <gtest/gtest.h>

#include "engine/agent_harness.h"

namespace velmora::engine {
namespace {

// These fragments tell the three opening prompts apart. They must match the prompt text letter for
// letter, including "you meets".
constexpr std::string_view kFirst = "\nNow you meet ";
constexpr std::string_view kAgain = ", you meets ";
constexpr std::string_view kDrama = "You are continuing the story of ";

class StoryHarness : public AgentHarness {
 public:
  explicit StoryHarness(double draw = 0.5) : AgentHarness({draw}) {}

  // Empty input makes the agent open the conversation. A failure comes back as "<failed: reason>",
  // so one string comparison covers both replies and failures.
  std::string speakFirst() {
    std::string delivered = "<nothing>";
    EXPECT_TRUE(onMain([&] { agent().respond("", [&](TurnOutcome outcome) {
      delivered = outcome.ok() ? outcome.reply : "<failed: " + std::string(turnFailureName(*outcome.failure)) + ">";
    }); }));
    return delivered;
  }
  // Looks at the first prompt alone, because a drama that yields no episode is followed by a
  // greeting prompt, which would hide the opening that was chosen.
  std::string openingSent() const {
    const auto all = prompts();
    if (all.empty()) return "none";
    const std::string& prompt = all.front();
    if (prompt.find(kDrama) != std::string::npos) return "drama";
    if (prompt.find(kAgain) != std::string::npos) return "again";
    if (prompt.find(kFirst) != std::string::npos) return "first";
    return "other";
  }
};

TEST(StoryTest, OpeningFollowsTheStoredConversationAndTheStoryOdds) {
  // Drama needs a stored conversation, allowNSFW off, allowStory on and a draw strictly below the
  // probability: 0.05 against 0.1 plays it, while 0.1 against 0.1 does not.
  struct Case {
    const char* name;
    bool stored;
    bool allowNSFW;
    bool allowStory;
    double probability;
    double draw;
    const char* opening;
  };
  const Case cases[] = {
      {"nothing stored", false, false, true, 1.0, 0.0, "first"},
      {"adult role-play never plays drama", true, true, true, 1.0, 0.0, "again"},
      {"story off", true, false, false, 1.0, 0.0, "again"},
      {"certain drama", true, false, true, 1.0, 0.99, "drama"},
      {"no chance", true, false, true, 0.0, 0.0, "again"},
      {"draw below the odds", true, false, true, 0.1, 0.05, "drama"},
      {"draw at the odds", true, false, true, 0.1, 0.1, "again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoryHarness fresh(c.draw);
    // An empty list is enough to count as a stored conversation: having the key decides, not the
    // number of messages.
    if (c.stored) fresh.setPref("messagesWithVelmora", platform::Bytes{"[]"});
    fresh.setPref("allowNSFW", c.allowNSFW);
    fresh.setPref("allowStory", c.allowStory);
    fresh.setPref("VelmoraStoryProb", c.probability);
    fresh.answerWith([](const std::string&) { return "(waves) Hello!"; });
    fresh.speakFirst();
    EXPECT_EQ(fresh.openingSent(), c.opening);
  }
}

TEST(StoryTest, DramaEpisodeJoinsTheStoryAndIsNarrated) {
  // A draw of 0.0 lies below the probability of 1.0 set here, so the drama is certain to be
  // chosen.
  StoryHarness h(0.0);
  h.setPref("messagesWithVelmora", platform::Bytes{"[]"});
  h.setPref("allowNSFW", false);
  h.setPref("VelmoraStoryProb", 1.0);
  // Of the seven entries, the prompt is to quote the last six, from "2 b" to "7 g", while the
  // stored story keeps them all.
  h.setPref("fullStory", std::string("\nDate: 1 a\nDate: 2 b\nDate: 3 c\nDate: 4 d\nDate: 5 e\nDate: 6 f\nDate: 7 g"));
  h.answerWith([](const std::string&) {
    // The third answer is the episode. The spaces before it and the line break after it must be
    // trimmed before it is stored and delivered.
    return R"({"answer1":"She misses him.","answer2":"Write a letter.","answer3":"  The storm came.\n"})";
  });

  // The "SYSTEM:" prefix belongs to the delivered text only; the line added to fullStory has the
  // date in front instead.
  EXPECT_EQ(h.speakFirst(), "SYSTEM:The storm came.");
  EXPECT_EQ(h.promptsContaining("<Date: 2 b\nDate: 3 c\nDate: 4 d\nDate: 5 e\nDate: 6 f\nDate: 7 g>"), 1u);
  EXPECT_TRUE(h.agent().settings().fullStory.get().ends_with("\nDate: 7 g\nDate: " + h.dateText() + " The storm came."));
  EXPECT_EQ(h.agent().settings().currentConverstaionCount.get(), 1);
  EXPECT_EQ(h.agent().settings().totalChatCount.get(), 1);
}

TEST(StoryTest, EmptyEpisodeFallsBackToTheReturningGreeting) {
  // Three ways to have no episode: an answer that is not JSON, one without answer3, and one whose
  // answer3 is blank.
  for (const char* answer : {"not json", R"({"answer1":"a","answer2":"b"})", R"({"answer3":"  \n"})"}) {
    SCOPED_TRACE(answer);
    StoryHarness fresh(0.0);
    fresh.setPref("messagesWithVelmora", platform::Bytes{"[]"});
    fresh.setPref("allowNSFW", false);
    fresh.setPref("VelmoraStoryProb", 1.0);
    fresh.setPref("fullStory", std::string("\nDate: 1 a"));
    // The drama prompt gets the unusable answer and any other prompt gets a greeting, so the
    // delivered text shows that a second request was made.
    fresh.answerWith([answer](const std::string& prompt) {
      return prompt.find(kDrama) != std::string::npos ? std::string(answer) : std::string("(waves) Welcome back!");
    });
    EXPECT_EQ(fresh.speakFirst(), "(waves) Welcome back!");
    EXPECT_EQ(fresh.agent().settings().fullStory.get(), "\nDate: 1 a");
    // The turn counts one reply, the greeting; the drama that came to nothing adds none.
    EXPECT_EQ(fresh.agent().settings().currentConverstaionCount.get(), 1);
  }
}

TEST(StoryTest, AnOpeningTheModelDoesNotGiveEndsWithoutAReply) {
  StoryHarness fresh(0.0);
  fresh.setPref("messagesWithVelmora", platform::Bytes{"[]"});
  fresh.setPref("allowNSFW", false);
  fresh.setPref("VelmoraStoryProb", 1.0);
  fresh.setPref("fullStory", std::string("\nDate: 1 a"));
  fresh.answerWith([](const std::string&) { return ""; });
  // The drama comes to nothing, and so does the returning greeting after it.
  EXPECT_EQ(fresh.speakFirst(), "<failed: noAnswer>");
  // Each prompt is sent once: the drama is not tried again, and the greeting is the last attempt
  // before the turn fails.
  EXPECT_EQ(fresh.promptsContaining(kDrama), 1u);
  EXPECT_EQ(fresh.promptsContaining(kAgain), 1u);
  EXPECT_EQ(fresh.agent().settings().fullStory.get(), "\nDate: 1 a");
  EXPECT_EQ(fresh.agent().settings().currentConverstaionCount.get(), 0);
  EXPECT_EQ(fresh.agent().statusText.get(), kRestingStatus);
}

TEST(StoryTest, FirstGreetingIsCleanedAndCounted) {
  StoryHarness h;
  // The name label and the corner quotation marks are removed, while the action in round brackets
  // stays.
  h.answerWith([](const std::string&) { return "Velmora: \u300C(bows) Nice to meet you!\u300D"; });
  EXPECT_EQ(h.speakFirst(), "(bows) Nice to meet you!");
  EXPECT_TRUE(h.log().contains("No messages data found for key: messagesWithVelmora"));
  EXPECT_EQ(h.agent().settings().currentConverstaionCount.get(), 1);
  EXPECT_EQ(h.promptsStartingWith("You'll portray Velmora, your setting is"), 1u);
}

}  // namespace
}  // namespace velmora::engine
