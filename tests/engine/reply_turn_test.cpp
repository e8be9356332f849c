// The reply turn's bookkeeping: counting replies, when summaries start, the
// mood guess, and what reaches the screen.
#include <gtest/gtest.h>

#include <utility>

#include "engine/agent_harness.h"
#include "store/message_store.h"

namespace velmora::engine {
namespace {

// Test cases call the harness directly through inheritance, and each test gets a new one. Within a
// test, the counts, prompts and settings build up from one handle call to the next.
class ReplyTurnTest : public ::testing::Test, public AgentHarness {
 protected:
  // Hands one model answer to handleReply and returns what was delivered
  // and the count at that moment.
  std::pair<std::string, std::int64_t> handle(const std::string& answer) {
    // The starting pair stands for a callback that never ran, since no counted reply gives -1.
    std::pair<std::string, std::int64_t> delivered{"<nothing>", -1};
    EXPECT_TRUE(onMain([&] {
      agent().handleReply(answer, [&](std::string reply) {
        // The count is read inside the callback, so it is the value at delivery and not one that
        // later work may have changed.
        delivered = {std::move(reply), agent().settings().currentConverstaionCount.get()};
      });
    }));
    return delivered;
  }
};

TEST_F(ReplyTurnTest, SummaryStartsAtTheEleventhReplyThenEveryEighth) {
  // The summary prompt is told by its opening words. Any other prompt gets "4", which serves as
  // the importance rating of the new memory.
  answerWith([](const std::string& prompt) { return prompt.starts_with("The following") ? "They chatted." : "4"; });
  std::vector<std::int64_t> counts;
  for (int reply = 1; reply <= 20; ++reply) counts.push_back(handle("Hi").second);

  // Reply 11 finds the count at 10 and sets it to 3 instead of 11. Replies 12 to 18 then count 4
  // to 10, reply 19 drops to 3 again and reply 20 counts 4.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 4, 5, 6, 7, 8, 9, 10, 3, 4}));
  EXPECT_EQ(promptsStartingWith("The following is a chat between"), 2u);
  // Each summary became a memory rated 4: 4 / 10 x 0.15 twice.
  EXPECT_NEAR(agent().settings().currentImportanceSum.get(), 0.12, 1e-6);
}

TEST_F(ReplyTurnTest, TypedTurnQuotesTheRecentChatWithoutTheNewestMessage) {
  setPref("agentName", std::string("Mia"));
  setPref("userName", std::string("Tom"));
  // With a count of 2 and three stored messages, the quoted chat is expected to hold just "hello":
  // "hi" is too old, and the newest message is quoted on its own as what Tom has just said.
  setPref("currentConverstaionCount", std::int64_t{2});
  store::MessageStore screen(*base_.prefs, base_.log, base_.clock);
  // The first element names std::pair so that the type of the list can be deduced; the other
  // braces are converted to it.
  for (auto [role, text] : {std::pair{store::MessageRole::user, "hi"}, {store::MessageRole::assistant, "hello"},
                            {store::MessageRole::user, "how are you?"}}) {
    screen.append(store::makeMessage(role, text, base_.clock, *base_.random));
  }
  // The agent does not see this store object. The messages reach it through the shared
  // preferences, so they must be saved before the turn starts.
  ASSERT_TRUE(screen.saveMessages().ok());
  answerWith([](const std::string&) { return "Mia: (twirls) Great!"; });
  std::vector<std::string> statuses;
  auto token = agent().statusText.observe([&](const std::string& status) { statuses.push_back(status); });

  std::string delivered;
  ASSERT_TRUE(
      onMain([&] { agent().respond("how are you?", [&](TurnOutcome outcome) { delivered = outcome.reply; }); }));

  EXPECT_EQ(delivered, "(twirls) Great!");
  EXPECT_EQ(promptsContaining("is delimited by <>: \n<\nMia: hello>\n"), 1u);
  EXPECT_EQ(promptsContaining("Now Tom has just said \"how are you?\""), 1u);
  // The exact list also fixes the order: the memory search is announced before the reply is
  // prepared, and no status repeats.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Searching for memories...", "Preparing for utterance..."}));
  EXPECT_EQ(agent().settings().totalChatCount.get(), 1);
}

TEST_F(ReplyTurnTest, ReplyIsCleanedAndDeliveredWithTheSpeakStatus) {
  setPref("agentName", std::string("Mia"));
  // Both "Mia:" labels, the curly quotes and the starred action go, and runs of spaces shrink to
  // one. The action in round brackets stays.
  const auto [reply, count] = handle("Mia: (smiles) \u201CHi\u201D  there *waves* Mia: bye");
  EXPECT_EQ(reply, "(smiles) Hi there bye");
  EXPECT_EQ(count, 1);
  const std::string status = agent().statusText.get();
  EXPECT_TRUE(status == "Preparing for utterance..." || status == "Warming up the speech engine...") << status;
  EXPECT_TRUE(log().contains("currentConverstaionCount: 1"));
}

TEST_F(ReplyTurnTest, MoodIsGuessedInTheVoiceModeOnly) {
  // The end marker after the emoji must not reach currentMood, which is compared with the bare
  // emoji below.
  answerWith([](const std::string& prompt) { return prompt.starts_with("Given the following") ? "\U0001F60A</s>" : ""; });
  setPref("agentName", std::string("Mia"));
  setPref("mode", std::string("chathistory"));
  handle("Mia: (laughs) Hello");
  EXPECT_EQ(promptsStartingWith("Given the following"), 0u);
  EXPECT_EQ(agent().currentMood.get(), "");

  // The same reply is handled again, so the mode is the one thing that differs. The check for no
  // mood prompt has to come before this, because the prompt list keeps growing.
  setPref("mode", std::string("chat"));
  handle("Mia: (laughs) Hello");
  // The statement is the reply with the name removed, before cleaning.
  EXPECT_EQ(promptsContaining("```(laughs) Hello```"), 1u);
  EXPECT_EQ(agent().currentMood.get(), "\U0001F60A");
}

TEST_F(ReplyTurnTest, UnusableOwnKeySkipsTheSummaryButDeliversTheReply) {
  // A count of 10 makes this the reply that would start a summary. The count still drops to 3,
  // although the key stops the summary request.
  setPref("currentConverstaionCount", std::int64_t{10});
  setPref("useMyKey", true);
  setPref("myAPIKey", std::string("sk-tooShort"));
  const auto [reply, count] = handle("Hello");
  EXPECT_EQ(reply, "Hello");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(gateway_.requestCount(), 0u);
}

TEST(ReplyTurnFailureTest, ATurnWithoutAReplyEndsOnceWithItsReasonAndCountsNoReply) {
  // The usable key has 51 characters: the "sk-" prefix and 48 letters.
  const std::string validKey = "sk-" + std::string(48, 'a');
  // An empty input asks the agent to speak first. The requests field says whether the gateway may
  // be reached at all: a missing or refused key must end the turn before that.
  struct Case {
    std::string name;
    std::string input;
    std::string answer;
    bool useMyKey;
    std::string key;
    TurnOutcome outcome;
    bool requests;
  };
  const Case cases[] = {
      {"empty answer", "hello", "", false, "", TurnOutcome::failed(TurnFailure::noAnswer), true},
      {"answer that cleans to nothing", "hello", "Velmora: \"", false, "", TurnOutcome::failed(TurnFailure::noAnswer),
       true},
      {"greeting with an empty answer", "", "", false, "", TurnOutcome::failed(TurnFailure::noAnswer), true},
      {"no key saved", "hello", "Hi", true, "", TurnOutcome::failed(TurnFailure::ownKeyMissing), false},
      {"a blank key", "", "Hi", true, " \n", TurnOutcome::failed(TurnFailure::ownKeyMissing), false},
      {"a key one short", "/waves", "Hi", true, validKey.substr(1), TurnOutcome::failed(TurnFailure::ownKeyRefused),
       false},
      {"a usable key", "hello", "(smiles) Hi", true, validKey, TurnOutcome::replied("(smiles) Hi"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHarness h;
    h.setPref("mode", std::string("chat"));  // where a reply would get a mood guess
    h.setPref("useMyKey", c.useMyKey);
    h.setPref("myAPIKey", c.key);
    h.answerWith([answer = c.answer](const std::string&) { return answer; });
    // A status other than the resting one is set first, so finding kRestingStatus afterwards
    // proves that the failed turn put it back.
    h.agent().statusText.set("Preparing for utterance...");
    // Outcomes are collected in a list, so a turn that reported twice would fail the comparison
    // with a single expected outcome.
    std::vector<TurnOutcome> outcomes;
    ASSERT_TRUE(
        h.onMain([&] { h.agent().respond(c.input, [&](TurnOutcome o) { outcomes.push_back(std::move(o)); }); }));

    // A reply's id is fresh for every reply.
    for (TurnOutcome& outcome : outcomes) EXPECT_EQ(std::exchange(outcome.replyId, {}).empty(), !outcome.ok());
    EXPECT_EQ(outcomes, std::vector<TurnOutcome>{c.outcome});
    EXPECT_EQ(h.gateway_.requestCount() > 0, c.requests);
    // This total goes up for a turn without a reply too, unlike currentConverstaionCount, which
    // stays at 0 on failure.
    EXPECT_EQ(h.agent().settings().totalChatCount.get(), 1);
    if (c.outcome.ok()) continue;
    EXPECT_EQ(h.agent().statusText.get(), kRestingStatus);
    EXPECT_EQ(h.agent().settings().currentConverstaionCount.get(), 0);
    EXPECT_EQ(h.promptsStartingWith("Given the following"), 0u) << "no mood guess for nothing";
  }
}

TEST_F(ReplyTurnTest, FailedSummaryBecomesNoMemory) {
  setPref("currentConverstaionCount", std::int64_t{10});
  answerWith([](const std::string&) { return ""; });
  handle("Hello");
  EXPECT_EQ(promptsStartingWith("The following is a chat between"), 1u);
  // An empty summary leaves nothing to rate, so the rating prompt is not sent and the importance
  // sum stays exactly 0.
  EXPECT_EQ(promptsStartingWith("On the scale of 1 to 10"), 0u);
  EXPECT_EQ(agent().settings().currentImportanceSum.get(), 0.0);
}

}  // namespace
}  // namespace velmora::engine
