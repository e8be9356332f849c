// The agent may be destroyed at any moment of a turn: every continuation
// that arrives afterwards (on the main queue, the HTTP thread or the store
// queue) must do nothing — no request, no write, no call into freed memory
// (AddressSanitizer watches the last).
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "engine/agent_harness.h"
#include "engine/lifetime.h"

namespace velmora::engine {
namespace {

// Every key with its revision: equal snapshots mean nothing was written.
std::map<std::string, std::uint64_t> snapshot(const platform::PreferenceStore& prefs) {
  std::map<std::string, std::uint64_t> revisions;
  // A key that appears or vanishes shows as well, because the two maps then differ in their keys.
  for (const std::string& key : prefs.keys().value()) revisions[key] = prefs.revision(key);
  return revisions;
}

// The query and the new memories are embedded through the same service, so the name alone cannot
// tell the two requests apart; the cases also look for "Date: " in the body.
bool isEmbedding(const std::string& service) { return service == "openai-embedding"; }
bool hasText(const std::string& body, const char* text) { return body.find(text) != std::string::npos; }

// The vectors have eight entries, like those the harness's gateway answers, so the query's vector
// can be compared with them.
void storeThreeMemories(GenerativeAgent& agent) {
  for (const char* text : {"Date: a, we met", "Date: b, we talked", "Date: c, we laughed"}) {
    agent.memoryStream().archive().appendMemory(
        services::EmbeddingData{text, std::vector<float>(8, 0.3f), services::fromReferenceSeconds(1000), 0.1f},
        agent.settings().memoriesKey());
  }
}

TEST(AgentLifetime, DestroyingTheAgentWhereATurnWaitsLeavesNothingBehind) {
  using Held = std::function<bool(const std::string& service, const std::string& body)>;
  const struct {
    const char* point;
    std::function<void(AgentHarness&)> prepare;
    std::string input;
    Held held;
    bool repliedBefore;  // the reply reached the screen before the wait
  } cases[] = {
      {"memory search", [](AgentHarness& h) { storeThreeMemories(h.agent()); }, "hello",
       [](const std::string& s, const std::string& b) { return isEmbedding(s) && !hasText(b, "Date: "); }, false},
      {"reply", [](AgentHarness&) {}, "hello",
       [](const std::string&, const std::string& b) { return hasText(b, "what will you respond"); }, false},
      {"summary", [](AgentHarness& h) { h.setPref("currentConverstaionCount", std::int64_t{10}); }, "hello",
       [](const std::string&, const std::string& b) { return hasText(b, "The following is a chat between"); }, true},
      {"importance rating", [](AgentHarness& h) { h.setPref("currentConverstaionCount", std::int64_t{10}); },
       "hello", [](const std::string&, const std::string& b) { return hasText(b, "On the scale of 1 to 10"); }, true},
      {"memory embedding", [](AgentHarness& h) { h.setPref("currentConverstaionCount", std::int64_t{10}); },
       "hello", [](const std::string& s, const std::string& b) { return isEmbedding(s) && hasText(b, "Date: "); },
       true},
      {"reflection",
       [](AgentHarness& h) {
         h.setPref("currentConverstaionCount", std::int64_t{10});
         h.setPref("currentImportanceSum", 0.45);
       },
       "hello", [](const std::string&, const std::string& b) { return hasText(b, "Here is the story about"); },
       true},
      {"mood", [](AgentHarness& h) { h.setPref("mode", std::string("chat")); }, "hello",
       [](const std::string&, const std::string& b) { return hasText(b, "Given the following statement"); }, true},
      {"first greeting", [](AgentHarness&) {}, "",
       [](const std::string&, const std::string& b) { return hasText(b, "first-person perspective to engage"); },
       false},
      {"story",
       [](AgentHarness& h) {
         // An empty list, not an absent key: the first greeting case sends the same empty input
         // with nothing stored here.
         h.setPref("messagesWithVelmora", platform::Bytes{"[]"});
         h.setPref("allowNSFW", false);
         // The declared default is 0.1 and the harness draws 0.5, so certainty here keeps the case
         // from hanging on the draw.
         h.setPref("VelmoraStoryProb", 1.0);
       },
       "", [](const std::string&, const std::string& b) { return hasText(b, "You are continuing the story of"); },
       false},
  };
  // A fresh harness for each case keeps preferences and request counts apart; held_ is never set
  // back, so a reused one would report a held request at once.
  for (const auto& c : cases) {
    AgentHarness harness;
    harness.answerWith([](const std::string& prompt) -> std::string {
      if (prompt.starts_with("On the scale of 1 to 10")) return "10";
      if (prompt.starts_with("The following is a chat between")) return "We said hello.";
      return "(smiles) \"Hi!\"";
    });
    c.prepare(harness);
    harness.holdRequests(c.held);
    bool replied = false;
    // The agent may be built only inside this task, after prepare has set its preferences. The
    // task runs within runUntilHeld() below, while everything it captures by reference is still
    // alive.
    harness.base_.queue.post([&] { harness.agent().respond(c.input, [&](TurnOutcome) { replied = true; }); });
    ASSERT_TRUE(harness.runUntilHeld()) << c.point << ": the turn never reached its wait";
    EXPECT_EQ(replied, c.repliedBefore) << c.point;

    // The snapshot and the count are taken after the destruction and before the release, so
    // whatever the destructor does is already in them and only the late answer is judged. No
    // agent() or onMain() may follow, since either would build a new agent.
    harness.destroyAgent();
    const auto stored = snapshot(*harness.base_.prefs);
    const std::size_t requests = harness.gateway_.requestCount();
    harness.release();
    // The tracker belongs to the harness and not to the agent, so it can still tell when the last
    // continuation has come to rest.
    ASSERT_TRUE(harness.runUntilQuiet()) << c.point;

    EXPECT_EQ(replied, c.repliedBefore) << c.point << ": no reply after the agent is gone";
    EXPECT_EQ(harness.gateway_.requestCount(), requests) << c.point << ": no request after the agent is gone";
    EXPECT_EQ(snapshot(*harness.base_.prefs), stored) << c.point << ": no write after the agent is gone";
  }
}

TEST(LifetimeGuard, AVisitRunsWhollyWhileAliveAndNothingRunsAfterTheEnd) {
  auto life = std::make_unique<Lifetime>();
  int calls = 0;
  auto guarded = life->guard([&](int add) { calls += add; });
  guarded(2);
  {
    auto outer = life->visit();
    auto inner = life->visit();
    EXPECT_TRUE(outer && inner) << "visits nest on one thread";
  }

  // A visit in progress on another thread holds end() until it has left.
  std::promise<void> entered;
  std::promise<void> finish;
  // The visitor sets this while its visit is still running, and the ender reads it once end() has
  // returned, so it must be true however the two threads interleave.
  bool leftBeforeEnd = false;
  std::thread visitor([&, wait = finish.get_future().share()] {
    auto visiting = life->visit();
    entered.set_value();
    wait.wait();
    leftBeforeEnd = true;
  });
  // Without this wait end() could come first, and the visitor would then be refused its visit, as
  // the check after the end shows.
  entered.get_future().wait();
  std::thread ender([&] {
    life->end();
    EXPECT_TRUE(leftBeforeEnd) << "end() returned while a visit was running";
  });
  finish.set_value();
  visitor.join();
  ender.join();

  // Only the 2 of the first call is ever added. The 5 is dropped here and the 7 below, where the
  // Lifetime itself no longer exists, so the guard cannot rely on the object that made it.
  guarded(5);
  EXPECT_EQ(calls, 2) << "a guarded call after the end does nothing";
  EXPECT_FALSE(life->visit());
  life.reset();
  guarded(7);
  EXPECT_EQ(calls, 2) << "the guard may outlive its object";
}

}  // namespace
}  // namespace velmora::engine
