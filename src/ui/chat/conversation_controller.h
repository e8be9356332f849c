// ConversationController: runs the conversation screen's `update` on the
// main queue and carries out the effects it asks for through an injected
// ConversationEffects (storing messages, calling the engine). Views read
// `state()` and observe changes; they send intents and hold no logic.
//
// Threads: construct, dispatch and read on the main queue only. The engine's
// reply is moved to the main queue before it is dispatched. The queue, the
// log and the effects must outlive the controller and every turn it started.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/main_queue.h"
#include "ui/chat/conversation.h"

namespace velmora::ui::chat {

// The side effects of the conversation screen; called on the main queue.
class ConversationEffects {
 public:
  virtual ~ConversationEffects() = default;
  virtual ConversationSettings settings() = 0;
  virtual void loadMessages() = 0;
  virtual void addMessage(std::string content, store::MessageRole role) = 0;
  // One engine turn; `completion` runs at most once, on any thread.
  virtual void respond(std::string input, std::function<void(std::string reply)> completion) = 0;
  virtual void dismissKeyboard() {}
  virtual void hapticRequestSent() {}
};

class ConversationController {
 public:
  using Observer = std::function<void(const ConversationState&)>;

  ConversationController(platform::MainQueue& mainQueue, platform::Log& log, ConversationEffects& effects);

  // REQUIRES: on the main queue.
  void dispatch(const Intent& intent);
  const ConversationState& state() const { return state_; }

  // Called on the main queue after every dispatch, with the new state.
  void observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  void run(const Effect& effect);

  platform::MainQueue& mainQueue_;
  platform::Log& log_;
  ConversationEffects& effects_;
  ConversationState state_;
  std::vector<Observer> observers_;
};

}  // namespace velmora::ui::chat
