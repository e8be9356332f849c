// The offline demo companion, through the whole engine: a person who talks
// about their life meets the first reflection after about 45 replies; small
// talk alone brings none within 100.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/generative_agent.h"
#include "engine/reflection_history.h"
#include "support/test_platform.h"
#include "engine/work_tracker.h"
#include "gateway/embedded_gateway.h"
#include "platform/text.h"
#include "store/message_store.h"

namespace velmora::gateway {
namespace {

// What one run of talk() hands back to a test. A run cut short by a failed start or an unsettled
// reply also leaves firstReflection empty, so the second test's EXPECT_EQ means something only if
// no earlier expectation failed.
struct Conversation {
  // The reply (1-based) after which the first reflection was recorded;
  // nullopt when none came.
  std::optional<int> firstReflection;
  std::string memories;  // each memory's importance and text, for a failure's message
};

// Plays the person's side of a chat, cycling through the lines, and stops at the first recorded
// reflection or after the given number of replies. The gateway gets an empty Environment, so no
// key is set and the answers come from the offline providers.
Conversation talk(const std::vector<std::string>& lines, int replies) {
  auto gateway = EmbeddedGateway::start(Environment{});
  EXPECT_TRUE(gateway.ok());
  // EXPECT_TRUE records the failure but does not leave the function, and gtest's ASSERT macros
  // cannot be used where a value is returned, hence the explicit return before value() is touched.
  if (!gateway.ok()) return {};
  testing::TestPlatform base;
  platform::text::setLocalTimeZone("UTC");
  // The test clock starts at 15:00 UTC and gains two minutes per reply, so even 100 replies end at
  // 18:20 on the same day.
  base.clock.set(std::chrono::sys_days{std::chrono::January / 5 / 2024} + std::chrono::hours(15));
  engine::WorkTracker tracker(base.platform());
  platform::Platform platform = tracker.platform();
  base.prefs->setValue("userName", std::string("Sam")).value();
  engine::GenerativeAgent agent(platform, gateway.value()->modelUrl());
  store::MessageStore screen(*base.prefs, base.log, base.clock);

  // Pumps the task queue on this thread until the condition holds and the tracker has nothing
  // outstanding. The deadline uses steady_clock because base.clock moves only when the test
  // advances it and could never time out here.
  auto settle = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
      base.queue.runPending();
      // The reply alone is not enough: work started for the turn may still be running when it
      // arrives, and reading the reflections then could credit one to a later reply.
      if (done() && tracker.outstanding() == 0) return true;
      base.queue.waitForTask(std::chrono::milliseconds(5));
    }
    return false;
  };
  Conversation result;
  auto memories = [&] {
    std::string list;
    for (const auto& memory :
         agent.memoryStream().archive().loadMemories(agent.settings().memoriesKey()).value_or(
             std::vector<services::EmbeddingData>{})) {
      list += std::to_string(memory.importance) + "  " + memory.context + "\n";
    }
    return list;
  };
  for (int reply = 1; reply <= replies && !result.firstReflection; ++reply) {
    // Replies count from 1 and lines from 0: with twelve lines, reply 12 takes index 11 and reply
    // 13 starts again at index 0.
    const std::string& line = lines[static_cast<std::size_t>(reply - 1) % lines.size()];
    screen.append(store::makeMessage(store::MessageRole::user, line, base.clock, *base.random));
    EXPECT_TRUE(screen.saveMessages().ok());
    std::optional<engine::TurnOutcome> outcome;
    // The task is only queued here; it runs from runPending() inside settle, which then sees
    // outcome filled in by the callback.
    base.queue.post([&] { agent.respond(line, [&](engine::TurnOutcome o) { outcome = std::move(o); }); });
    if (!settle([&] { return outcome.has_value(); })) {
      ADD_FAILURE() << "reply " << reply << " did not settle";
      break;
    }
    EXPECT_TRUE(outcome->ok()) << reply;
    screen.append(store::makeMessage(store::MessageRole::assistant, outcome->reply, base.clock, *base.random));
    EXPECT_TRUE(screen.saveMessages().ok());
    base.clock.advance(std::chrono::minutes(2));
    auto history = engine::loadReflections(*base.prefs, agent.settings().reflectionsKey());
    // Setting this also ends the loop through its condition, so the number kept is that of the
    // first reflection.
    if (history.ok() && !history.value().empty()) result.firstReflection = reply;
  }
  result.memories = memories();
  return result;
}

TEST(DemoReflection, LifeTalkReachesTheFirstReflectionAfterAboutFortyFiveReplies) {
  const std::vector<std::string> lifeTalk = {
      "I had a job interview today and I think it went well",
      "My sister is visiting next week, I'm a bit nervous about it",
      "I've been feeling lonely since I moved to this city",
      "We're planning a trip to the mountains in spring",
      "My dad is in the hospital again, I'm worried about him",
      "I finally finished the painting I started last month",
      "I argued with my best friend yesterday and we haven't talked since",
      "I'm thinking about going back to school to study nursing",
      "My cat knocked over my coffee this morning, I was so tired",
      "I got promoted! I still can't believe it",
      "My grandmother taught me to bake bread when I was little",
      "I'm scared about the exam on Friday",
  };
  const Conversation conversation = talk(lifeTalk, 70);
  ASSERT_TRUE(conversation.firstReflection.has_value()) << "none within 70 replies:\n" << conversation.memories;
  // The band allows ten replies either side of 45. The limit of 70 passed to talk() lies beyond
  // it, so a late reflection is reported with its number instead of as none.
  EXPECT_GE(*conversation.firstReflection, 35) << conversation.memories;
  EXPECT_LE(*conversation.firstReflection, 55) << conversation.memories;
}

TEST(DemoReflection, SmallTalkAloneBringsNoReflectionWithinAHundredReplies) {
  const std::vector<std::string> smallTalk = {"hi", "how are you?", "nice weather today", "what's up", "lol",
                                              "ok", "good morning", "haha", "cool", "hey there"};
  const Conversation conversation = talk(smallTalk, 100);
  EXPECT_EQ(conversation.firstReflection, std::nullopt) << conversation.memories;
}

}  // namespace
}  // namespace velmora::gateway
