// A streamed reply leaves the same conversation behind as a whole one: the
// same script of turns, run both ways, stores the same messages, counts,
// summaries and memories.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/agent_harness.h"
#include "store/message_store.h"

namespace velmora::engine {
namespace {

struct Turn {
  std::string said;
  std::string reply;     // what the screen stored
  std::string streamed;  // the pieces joined
  std::size_t pieces = 0;
};

struct ScriptRun {
  std::vector<Turn> turns;
  std::vector<std::pair<store::MessageRole, std::string>> stored;
  std::string memories;
  std::int64_t count = 0;
  double importance = 0;
  std::size_t streamedRequests = 0;
};

// The model of the script: a reply that needs cleaning, summaries, an
// importance of 4 and a mood.
std::string scriptedAnswer(const std::string& prompt) {
  if (prompt.starts_with("The following")) return "They chatted about the weather.";
  if (prompt.starts_with("On the scale of 1 to 10")) return "4";
  if (prompt.starts_with("Given the following")) return "\U0001F60A";
  const std::size_t said = prompt.rfind("has just said \"");
  const std::string words = said == std::string::npos ? "" : prompt.substr(said + 15, prompt.find('"', said + 15) - said - 15);
  return "Mia: (smiles) \u201CYou said " + words + ".\u201D  That is lovely *waves* Mia: Tell me more!";
}

// Runs the turns as the conversation screen does: the user's message is
// stored, the engine responds, and the reply is stored.
ScriptRun runScript(bool streamed) {
  AgentHarness harness;
  harness.setPref("agentName", std::string("Mia"));
  harness.setPref("userName", std::string("Tom"));
  harness.setPref("mode", std::string("chat"));
  harness.answerWith(scriptedAnswer);
  store::MessageStore screen(*harness.base_.prefs, harness.base_.log, harness.base_.clock);
  ScriptRun run;
  for (int i = 1; i <= 12; ++i) {
    Turn turn;
    turn.said = "message number " + std::to_string(i);
    screen.loadMessages();
    screen.append(store::makeMessage(store::MessageRole::user, turn.said, harness.base_.clock, harness.base_.random));
    EXPECT_TRUE(screen.saveMessages().ok());
    ReplyPieces pieces;
    if (streamed) {
      pieces = [&turn](std::string piece) {
        EXPECT_TRUE(turn.reply.empty()) << "a piece after the reply";
        turn.streamed += piece;
        ++turn.pieces;
      };
    }
    const bool settled = harness.onMain([&] {
      harness.agent().respond(turn.said, [&turn](TurnOutcome outcome) { turn.reply = outcome.reply; }, pieces);
    });
    EXPECT_TRUE(settled) << turn.said;
    screen.loadMessages();
    screen.append(store::makeMessage(store::MessageRole::assistant, turn.reply, harness.base_.clock, harness.base_.random));
    EXPECT_TRUE(screen.saveMessages().ok());
    run.turns.push_back(std::move(turn));
  }
  screen.loadMessages();
  for (const auto& message : screen.messages()) run.stored.emplace_back(message.role, message.content);
  const auto& settings = harness.agent().settings();
  const auto memories = harness.base_.prefs->dataValue(settings.memoriesKey());
  run.memories = memories ? *memories : harness.base_.prefs->textValue(settings.memoriesKey(), "");
  run.count = settings.currentConverstaionCount.get();
  run.importance = settings.currentImportanceSum.get();
  for (const auto& request : harness.gateway_.requests()) {
    run.streamedRequests += request.body.find("\"stream\":true") != std::string::npos ? 1 : 0;
  }
  return run;
}

TEST(StreamedReplyTest, TheSameScriptStoresTheSameConversationStreamedOrWhole) {
  const ScriptRun whole = runScript(false);
  const ScriptRun streamed = runScript(true);

  ASSERT_EQ(whole.stored.size(), 24u);
  EXPECT_EQ(streamed.stored, whole.stored);
  EXPECT_EQ(whole.stored[1].second, "(smiles) You said message number 1. That is lovely Tell me more!");
  EXPECT_EQ(streamed.memories, whole.memories);
  EXPECT_NE(whole.memories, "") << "the script never reached a summary";
  EXPECT_EQ(streamed.count, whole.count);
  EXPECT_DOUBLE_EQ(streamed.importance, whole.importance);

  // Only the replies were streamed, and the pieces were the raw answer.
  EXPECT_EQ(whole.streamedRequests, 0u);
  EXPECT_EQ(streamed.streamedRequests, 12u);
  for (const Turn& turn : streamed.turns) {
    EXPECT_EQ(turn.streamed, scriptedAnswer("Tom has just said \"" + turn.said + "\"")) << turn.said;
    EXPECT_GT(turn.pieces, 5u) << turn.said;
  }
}

}  // namespace
}  // namespace velmora::engine
