#include "ui/chat/engine_conversation_effects.h"

#include "settings/preference_field.h"

namespace velmora::ui::chat {

EngineConversationEffects::EngineConversationEffects(const platform::Platform& platform,
                                                     engine::GenerativeAgent& agent,
                                                     store::MessageStore& messageStore)
    : platform_(platform), agent_(agent), messageStore_(messageStore) {}

ConversationSettings EngineConversationEffects::settings() {
  return ConversationSettings{settings::readPreference(platform_.prefs, settings::keys::velmoraAlwaysSpeakFirst),
                              agent_.agentName.get(), agent_.model.get()};
}

void EngineConversationEffects::loadMessages() { messageStore_.loadMessages(); }

void EngineConversationEffects::addMessage(std::string content, store::MessageRole role) {
  messageStore_.append(store::makeMessage(role, std::move(content), platform_.clock, platform_.random));
  messageStore_.saveMessages();
}

void EngineConversationEffects::respond(std::string input, std::function<void(std::string)> completion) {
  agent_.respond(std::move(input), std::move(completion));
}

}  // namespace velmora::ui::chat
