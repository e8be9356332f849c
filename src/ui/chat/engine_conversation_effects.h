// EngineConversationEffects: the conversation screen's effects on the real
// pieces — the screen's own MessageStore, the companion engine and the
// preference store.
//
// Threads: main queue, like the controller that calls it. Everything
// referenced must outlive it.
#pragma once

#include "engine/generative_agent.h"
#include "platform/platform.h"
#include "store/message_store.h"
#include "ui/chat/conversation_controller.h"

namespace velmora::ui::chat {

class EngineConversationEffects final : public ConversationEffects {
 public:
  EngineConversationEffects(const platform::Platform& platform, engine::GenerativeAgent& agent,
                            store::MessageStore& messageStore);

  ConversationSettings settings() override;
  void loadMessages() override;
  void addMessage(std::string content, store::MessageRole role) override;
  void respond(std::string input, std::function<void(std::string)> completion) override;

 private:
  platform::Platform platform_;
  engine::GenerativeAgent& agent_;
  store::MessageStore& messageStore_;
};

}  // namespace velmora::ui::chat
