// Reflection rewrites both summaries and adds a dated milestone; an answer
// that fails or leaves values out keeps what was there.
#include <gtest/gtest.h>

#include "engine/agent_harness.h"

namespace velmora::engine {
namespace {

TEST(ReflectionTest, AnswerRewritesWhatItCarries) {
  struct Case {
    const char* name;
    std::string answer;
    std::string agentSummary;
    std::string userSummary;
    std::string newMilestone;  // appended after the date, or empty for none
  };
  // A missing or blank value keeps just that one text. An answer that doesn't parse as the
  // expected object is dropped whole: with "answer3":7 the two valid summaries are not used
  // either, and a code fence has the same effect.
  const Case cases[] = {
      {"all three", R"({"answer1":"Bold now.","answer2":"Kind.","answer3":"They adopted a cat."})", "Bold now.",
       "Kind.", "They adopted a cat."},
      {"no key event", R"({"answer1":"Bold now.","answer2":"Kind."})", "Bold now.", "Kind.", ""},
      {"blank user summary", R"({"answer1":"Bold now.","answer2":" ","answer3":"A storm."})", "Bold now.",
       "Shy.", "A storm."},
      {"a value that is not text", R"({"answer1":"Bold now.","answer2":"Kind.","answer3":7})", "Calm.", "Shy.", ""},
      {"wrapped in a code fence", "```json\n{\"answer1\":\"Bold now.\"}\n```", "Calm.", "Shy.", ""},
      {"failed request", "", "Calm.", "Shy.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHarness h;
    h.setPref("agentSummary", std::string("Calm."));
    h.setPref("userSummary", std::string("Shy."));
    h.setPref("storyMilestone", std::string("\nDate: Jan 1, 2024 at 9:00:00 AM They met."));
    h.setPref("fullStory", std::string("\nDate: one\nDate: two\nDate: three"));
    // Capturing c by reference is fine here, as the harness lives no longer than this pass of the
    // loop.
    h.answerWith([&c](const std::string&) { return c.answer; });
    bool finished = false;
    ASSERT_TRUE(h.onMain([&] { h.agent().reflect([&] { finished = true; }); }));

    // Holds in each row: a failed request or a rejected answer still ends the reflection and calls
    // back.
    EXPECT_TRUE(finished);
    // The bracket directly before the text shows that the newest story entry stands there without
    // the two older ones.
    EXPECT_EQ(h.promptsContaining("<Date: three>"), 1u);
    EXPECT_EQ(h.agent().settings().agentSummary.get(), c.agentSummary);
    EXPECT_EQ(h.agent().settings().userSummary.get(), c.userSummary);
    // The earlier milestone must stay in front; a new one is appended, never put in its place.
    std::string milestones = "\nDate: Jan 1, 2024 at 9:00:00 AM They met.";
    if (!c.newMilestone.empty()) milestones += "\nDate: " + h.dateText() + " " + c.newMilestone;
    EXPECT_EQ(h.agent().settings().storyMilestone.get(), milestones);
  }
}

TEST(ReflectionTest, UnusableOwnKeyStopsBeforeTheRequest) {
  AgentHarness h;
  h.setPref("useMyKey", true);
  // Begins with "sk-" like a usable key but has 47 characters after it, one fewer than kOwnKey in
  // the memory stream test.
  h.setPref("myAPIKey", std::string("sk-") + std::string(47, 'a'));
  bool finished = false;
  ASSERT_TRUE(h.onMain([&] { h.agent().reflect([&] { finished = true; }); }));
  // Unlike a failed request, an unusable key ends the reflection without calling back.
  EXPECT_FALSE(finished);
  EXPECT_EQ(h.gateway_.requestCount(), 0u);
}

}  // namespace
}  // namespace velmora::engine
