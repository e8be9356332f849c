// Thirty typed turns over several visits, through the controller, the engine
// and the offline gateway, with every prompt captured on the way: summaries
// become memories, their importance passes the threshold, reflection
// rewrites both summaries and adds a dated milestone, and the prompts that
// follow carry them.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "engine/generative_agent.h"
#include "engine/story_milestone.h"
#include "engine/work_tracker.h"
#include "gateway/embedded_gateway.h"
#include "platform/text.h"
#include "store/message_store.h"
#include "support/recording_server.h"
#include "support/test_platform.h"
#include "ui/chat/conversation_controller.h"
#include "ui/chat/engine_conversation_effects.h"

namespace velmora::ui::chat {
namespace {

using namespace std::chrono_literals;

// What the user says: thirty lines around one life event (a move), so that
// every summary names it and rates as important.
const char* const kLines[] = {
    "Big news: I'm moving to Lisbon!",
    "Moving is scary, to be honest",
    "/shows you the moving boxes",
    "The moving truck comes on Friday",
    "Will you help me with the moving plans?",
    "My sister thinks moving is brave",
    "Moving means a new job too",
    "I'm packing books for the moving day",
    "/tapes a moving box shut",
    "Moving day is in one week",
    "Do you think moving changes people?",
    "I'll miss this street after moving",
    "Moving costs more than I thought",
    "/hugs you before the moving day",
    "My parents are helping with the moving",
    "Moving feels real now",
    "The moving company called today",
    "What should I keep when moving?",
    "Moving with a cat is hard",
    "I found old photos while moving",
    "/laughs at a moving mishap",
    "The moving van is huge",
    "Moving tomorrow, can you believe it?",
    "Thanks for the moving advice",
    "Moving went well, I'm in Lisbon",
    "The view after moving is amazing",
    "/sends a photo of the moving boxes",
    "I unpacked half the moving boxes",
    "Moving was worth it",
    "Good night, Velmora, talk after the moving dust settles",
};

// Forwards every request to the offline gateway and answers with its answer.
class CapturingProxy {
 public:
  CapturingProxy() : gateway_(gateway::EmbeddedGateway::start({}).value()), http_(platform::makeCurlHttpClient()) {
    server_.setHandler([this](const platform::ServerRequest& request) { return forward(request); });
  }
  std::string url() const { return server_.url(); }

  std::vector<std::string> prompts() const {
    std::vector<std::string> all;
    for (const auto& request : server_.requests()) {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_object() && body.contains("messages")) all.push_back(body["messages"][0]["content"]);
    }
    return all;
  }

 private:
  platform::ServerResponse forward(const platform::ServerRequest& request) {
    platform::HttpRequest upstream{gateway_->modelUrl(), "POST", {}, request.body};
    for (const auto& [name, value] : request.headers) {
      if (name == "X-API-Service" || name == "Content-Type") upstream.headers.emplace_back(name, value);
    }
    std::promise<platform::HttpResult> answered;
    auto result = answered.get_future();
    http_->send(std::move(upstream), [&answered](platform::HttpResult r) { answered.set_value(std::move(r)); });
    platform::HttpResult response = result.get();
    if (!response) return {502, {}, response.error().description};
    return {static_cast<int>(response.value().status), response.value().headers, response.value().body};
  }

  std::unique_ptr<gateway::EmbeddedGateway> gateway_;
  std::unique_ptr<platform::HttpClient> http_;
  testing::RecordingServer server_;
};

class ConversationLifeTest : public ::testing::Test {
 protected:
  ConversationLifeTest() { platform::text::setLocalTimeZone("UTC"); }

  // One visit: the screen appears (the character speaks first), then the
  // user types `lines`. Everything each turn starts is finished before the
  // next one.
  void visit(std::span<const char* const> lines) {
    engine::GenerativeAgent agent(platform_, proxy_.url());
    store::MessageStore screenStore(platform_.prefs, platform_.log, platform_.clock);
    EngineConversationEffects effects(platform_, agent, screenStore);
    ConversationController controller(platform_.mainQueue, platform_.log, effects);
    auto statuses = agent.statusText.observe([this](const std::string& status) { statuses_.push_back(status); });

    onMain([&] { controller.dispatch(intent::Appeared{}); });
    for (const char* line : lines) {
      clock_.advance(3min);
      onMain([&] {
        controller.dispatch(intent::InputEdited{line});
        controller.dispatch(intent::SendTyped{});
      });
      ASSERT_FALSE(controller.state().showTypingIndicator) << line;
    }
  }

  void onMain(std::function<void()> step) {
    platform_.mainQueue.post(std::move(step));
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (tracker_.outstanding() > 0 && std::chrono::steady_clock::now() < giveUp) {
      queue_.runPending();
      queue_.waitForTask(10ms);
    }
    ASSERT_EQ(tracker_.outstanding(), 0u);
  }

  std::size_t count(std::string_view start) const {
    std::size_t n = 0;
    for (const std::string& prompt : proxy_.prompts()) n += prompt.starts_with(start) ? 1 : 0;
    return n;
  }

  testing::TestPlatform base_{{.start = std::chrono::sys_days{std::chrono::March / 1 / 2024} + 18h, .seed = 7}};
  std::unique_ptr<platform::PreferenceStore>& prefs_ = base_.prefs;
  platform::ManualClock& clock_ = base_.clock;
  platform::ManualQueue& queue_ = base_.queue;
  platform::CapturingLog& log_ = base_.log;
  CapturingProxy proxy_;
  engine::WorkTracker tracker_{base_.platform()};
  platform::Platform platform_ = tracker_.platform();
  std::vector<std::string> statuses_;
};

TEST_F(ConversationLifeTest, MemoriesGrowIntoReflectionThatLaterPromptsCarry) {
  ASSERT_TRUE(prefs_->setValue("userName", std::string("Sam")).ok());
  const std::span<const char* const> lines(kLines);
  for (std::size_t start = 0; start < lines.size(); start += 3) {
    clock_.advance(24h);
    visit(lines.subspan(start, 3));
  }

  // Ten openings and thirty replies: summaries at the 11th, 19th, 27th and
  // 35th, each rated and stored as a dated memory.
  EXPECT_EQ(count("The following is a chat between Velmora and Sam"), 4u);
  EXPECT_EQ(count("On the scale of 1 to 10"), 4u);
  const auto stored = prefs_->dataValue("memoriesWithVelmora");
  ASSERT_TRUE(stored.has_value());
  const auto memories = nlohmann::json::parse(*stored);
  ASSERT_EQ(memories.size(), 4u);
  for (const auto& memory : memories) EXPECT_TRUE(memory["context"].get<std::string>().starts_with("Date: "));

  // The importance passed the threshold once: one reflection, after which
  // the sum starts again.
  EXPECT_EQ(count("Here is the story about Velmora and Sam."), 1u);
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Personality evolution in progress..."), statuses_.end());
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Personality evolved."), statuses_.end());
  EXPECT_LT(prefs_->doubleValue("currentImportanceSum", -1), 0.5);

  const std::string agentSummary = prefs_->textValue("agentSummary", "");
  const std::string userSummary = prefs_->textValue("userSummary", "");
  const std::string milestones = prefs_->textValue("storyMilestone", "");
  EXPECT_FALSE(agentSummary.empty());
  EXPECT_FALSE(userSummary.empty());
  platform::ScriptedRandom ids({0.5});
  const auto parsed = engine::parseMilestones(milestones, ids);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_FALSE(parsed[0].storyText.empty());

  // The last reply prompt carries both summaries and the milestone.
  const auto prompts = proxy_.prompts();
  const auto lastReply = std::find_if(prompts.rbegin(), prompts.rend(), [](const std::string& p) {
    return p.find("Now Sam has just said \"Good night, Velmora") != std::string::npos;
  });
  ASSERT_NE(lastReply, prompts.rend());
  EXPECT_NE(lastReply->find("," + agentSummary + "\"\n\n"), std::string::npos);
  EXPECT_NE(lastReply->find(" " + userSummary + "\". You will engage"), std::string::npos);
  EXPECT_NE(lastReply->find("Below are some key milestone events in the story:\n" + milestones), std::string::npos);

  // The conversation holds every typed line and every reply.
  store::MessageStore store(*prefs_, log_, clock_);
  store.loadMessages();
  EXPECT_EQ(store.messages().size(), 30u + 30u + 10u);
}

}  // namespace
}  // namespace velmora::ui::chat
