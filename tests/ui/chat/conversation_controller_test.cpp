#include "ui/chat/conversation_controller.h"

#include <gtest/gtest.h>

namespace velmora::ui::chat {
namespace {

// Records what the controller asks for; the engine answers at once.
class RecordingEffects final : public ConversationEffects {
 public:
  ConversationSettings settings() override { return {true, "Mia", "gpt-3.5-turbo"}; }
  void loadMessages() override { calls.push_back("load"); }
  void addMessage(std::string content, store::MessageRole role) override {
    calls.push_back(std::string(store::roleRawValue(role)) + ": " + content);
  }
  void respond(std::string input, std::function<void(std::string)> completion) override {
    calls.push_back("respond " + input);
    if (answer) completion(*answer);
  }
  void dismissKeyboard() override { calls.push_back("dismiss"); }

  std::optional<std::string> answer;
  std::vector<std::string> calls;
};

TEST(ConversationControllerTest, TypedTurnStoresBothSidesInOrder) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  effects.answer = "SYSTEM:Rain began to fall.";
  ConversationController controller(queue, log, effects);
  std::vector<std::pair<bool, std::string>> seen;  // indicator, typewriter line
  controller.observe([&](const ConversationState& s) { seen.emplace_back(s.showTypingIndicator, s.latestResponse); });

  queue.post([&] {
    controller.dispatch(intent::InputEdited{"/opens the window"});
    controller.dispatch(intent::SendTyped{});
  });
  queue.runPending();

  EXPECT_EQ(effects.calls, (std::vector<std::string>{"system: opens the window", "respond /opens the window",
                                                     "dismiss", "system: Rain began to fall."}));
  // The line is cleared after the engine call and before the reply lands.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], std::make_pair(true, std::string()));
  EXPECT_EQ(seen[3], std::make_pair(false, std::string("Rain began to fall.")));
  EXPECT_TRUE(log.contains("Latest Response: Rain began to fall."));
}

TEST(ConversationControllerTest, NoReplyLeavesTheIndicatorShown) {
  platform::ManualQueue queue;
  platform::CapturingLog log;
  RecordingEffects effects;
  ConversationController controller(queue, log, effects);
  queue.post([&] { controller.dispatch(intent::Appeared{}); });
  queue.runPending();
  EXPECT_EQ(effects.calls, (std::vector<std::string>{"load", "respond "}));
  EXPECT_TRUE(controller.state().showTypingIndicator);
  EXPECT_EQ(controller.state().repliesReceived, 0);
}

}  // namespace
}  // namespace velmora::ui::chat
