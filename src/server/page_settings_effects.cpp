/*
 * Passes the effects of settings on to what carries them out: the conversation screen, the voice
 * preview or, for the icon, the active page.
 */
#include "server/page_settings_effects.h"

#include <array>

#include "server/page_messages.h"

namespace velmora::server {

PageSettingsEffects::PageSettingsEffects(ui::chat::ConversationScreen& screen, PageHub& hub,
                                         audio::VoicePreview& preview)
    : screen_(screen), hub_(hub), preview_(preview) {}

void PageSettingsEffects::clearConversation() { screen_.clearMessages(); }

void PageSettingsEffects::reloadConversation() { screen_.reloadMessages(); }

// Nothing is remembered here: with no page open the hub drops the command, and a page opened later
// is not told by this class.
void PageSettingsEffects::switchAppIcon(bool alternate) {
  const std::array<CommandField, 1> fields{{{"icon", std::string(alternate ? "alternate" : "primary")}}};
  hub_.sendToActive(commandMessage("appIcon", fields));
}

void PageSettingsEffects::playVoiceSample(const std::string& voiceID, const std::string& agentGender) {
  preview_.playPreview(voiceID, agentGender);
}

}  // namespace velmora::server
