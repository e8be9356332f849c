// EngineConversationEffects: the conversation screen's effects on the real
// pieces — the screen's own MessageStore, the companion engine and the
// preference store. The voice and page effects are added by the front end
// that has them (ScreenEffects, for the web app).
//
// Threads: main queue, like the controller that calls it. Everything
// referenced must outlive it.
#pragma once

#include <utility>

#include "engine/generative_agent.h"
#include "platform/platform.h"
#include "store/message_store.h"
#include "ui/chat/conversation_controller.h"

namespace velmora::ui::chat {

class EngineConversationEffects : public ConversationEffects {
 public:
  EngineConversationEffects(const platform::Platform& platform, engine::GenerativeAgent& agent,
                            store::MessageStore& messageStore);

  // The screen's settings, with the defaults the conversation screen
  // declares ("enableBackgroundSound" off until it is switched on).
  ConversationSettings settings() override;
  void loadMessages() override;
  void addMessage(std::string content, store::MessageRole role, std::string id) override;
  // Streamed when "streamReplies" is on; whole otherwise.
  void respond(std::string input, engine::ReplyPieces pieces,
               std::function<void(engine::TurnOutcome)> completion) override;
  void storeSetting(const std::string& key, const platform::PrefValue& value) override;

  // How the last save of the conversation went: a front end must not report
  // a message as stored while this is an error. (A later save that succeeds
  // stores the messages an earlier one could not.)
  const platform::Status& lastSave() const { return lastSave_; }

 protected:
  // Told after the screen's list changed: one message added or changed, or
  // the whole list replaced by a load.
  virtual void messageChanged(const store::Message&) {}
  virtual void messagesReplaced() {}

  const platform::Platform& platform() const { return platform_; }
  engine::GenerativeAgent& agent() { return agent_; }
  store::MessageStore& messageStore() { return messageStore_; }

  // Keeps how a save of the conversation went, for lastSave().
  void recordSave(platform::Status saved) { lastSave_ = std::move(saved); }

 private:
  platform::Platform platform_;
  engine::GenerativeAgent& agent_;
  store::MessageStore& messageStore_;
  platform::Status lastSave_ = platform::okStatus();
};

}  // namespace velmora::ui::chat
