#include "ui/chat/conversation_controller.h"

namespace velmora::ui::chat {

ConversationController::ConversationController(platform::MainQueue& mainQueue, platform::Log& log,
                                               ConversationEffects& effects)
    : mainQueue_(mainQueue), log_(log), effects_(effects) {}

void ConversationController::dispatch(const Intent& intent) {
  Transition next = update(state_, intent, effects_.settings());
  state_ = std::move(next.state);
  for (const Effect& effect : next.effects) run(effect);
  for (const Observer& observer : observers_) observer(state_);
}

void ConversationController::run(const Effect& effect) {
  struct Runner {
    ConversationController& self;
    void operator()(const effect::LoadMessages&) { self.effects_.loadMessages(); }
    void operator()(const effect::AddMessage& add) { self.effects_.addMessage(add.content, add.role); }
    void operator()(const effect::DismissKeyboard&) { self.effects_.dismissKeyboard(); }
    void operator()(const effect::HapticRequestSent&) { self.effects_.hapticRequestSent(); }
    void operator()(const effect::Respond& respond) {
      ConversationController* controller = &self;
      self.effects_.respond(respond.input, [controller](std::string reply) {
        controller->mainQueue_.post(
            [controller, reply = std::move(reply)] { controller->dispatch(intent::ReplyReceived{reply}); });
      });
    }
    void operator()(const effect::Post& post) {
      ConversationController* controller = &self;
      self.mainQueue_.post([controller, intent = post.intent] { controller->dispatch(intent); });
    }
    void operator()(const effect::Log& log) { self.log_.line(log.line); }
  };
  std::visit(Runner{*this}, effect);
}

}  // namespace velmora::ui::chat
