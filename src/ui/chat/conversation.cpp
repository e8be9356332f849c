#include "ui/chat/conversation.h"

#include <string_view>

#include "engine/agent_types.h"

namespace velmora::ui::chat {
namespace {

using engine::kNarrationPrefix;

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos; }

class Updater {
 public:
  Updater(ConversationState state, const ConversationSettings& settings)
      : transition_{std::move(state), {}}, settings_(settings) {}

  Transition result() && { return std::move(transition_); }

  void operator()(const intent::Appeared&) {
    if (!state().initOpenApp) return;
    emit(effect::LoadMessages{});
    // The character opens the conversation; nothing is stored for the request.
    if (settings_.speakFirst) requestReply("");
    state().initOpenApp = false;
  }

  void operator()(const intent::InputEdited& edited) { state().inputText = edited.text; }

  void operator()(const intent::SendTyped&) {
    std::string text = std::move(state().inputText);
    state().inputText.clear();
    sendMessage(text);
    emit(effect::DismissKeyboard{});
  }

  void operator()(const intent::RequestReply& request) { requestReply(request.text); }

  void operator()(const intent::ReplyRequested&) {
    state().latestResponse.clear();
    state().showTypingIndicator = true;
  }

  void operator()(const intent::ReplyReceived& received) {
    std::string reply = received.reply;
    const bool narration = std::string_view(reply).starts_with(kNarrationPrefix);
    if (narration) reply.erase(0, kNarrationPrefix.size());

    emit(effect::AddMessage{reply, narration ? store::MessageRole::system : store::MessageRole::assistant});
    state().latestResponse = narration ? reply : reply + "\n \u2014\u2014 " + settings_.agentName;
    emit(effect::Log{"Model: " + settings_.model});
    emit(effect::Log{"Latest Response: " + state().latestResponse});
    state().showTypingIndicator = false;
    state().lastReply = std::move(reply);
    state().lastReplyIsNarration = narration;
    ++state().repliesReceived;
  }

 private:
  ConversationState& state() { return transition_.state; }
  void emit(Effect effect) { transition_.effects.push_back(std::move(effect)); }

  void sendMessage(const std::string& text) {
    if (isBlank(text)) return;
    state().showTypingIndicator = true;
    // An action: stored without its "/" as a narration line, sent with it.
    if (text.front() == '/') {
      emit(effect::AddMessage{text.substr(1), store::MessageRole::system});
    } else {
      emit(effect::AddMessage{text, store::MessageRole::user});
    }
    requestReply(text);
  }

  void requestReply(const std::string& text) {
    emit(effect::HapticRequestSent{});
    ++state().todayTotalChatCount;
    emit(effect::Post{intent::ReplyRequested{}});
    emit(effect::Respond{text});
  }

  Transition transition_;
  const ConversationSettings& settings_;
};

}  // namespace

Transition update(ConversationState state, const Intent& intent, const ConversationSettings& settings) {
  Updater updater(std::move(state), settings);
  std::visit(updater, intent);
  return std::move(updater).result();
}

}  // namespace velmora::ui::chat
