// PageSettingsEffects: what the settings screens change beyond the
// preferences, carried out in the web app: the conversation's message list
// emptied (a reset) or reloaded under the current character name (a
// rename), after which every page gets the whole list again; the page's
// icon switched (a command to the active page, which answers with
// "advanced.appIconResult"); a chosen voice stored and its sample played
// on the active page.
//
// Threads: main queue only. Everything passed in must outlive it.
#pragma once

#include <string>

#include "audio/voice_preview.h"
#include "server/page_hub.h"
#include "ui/chat/conversation_screen.h"
#include "ui/settings/settings_screens.h"

namespace velmora::server {

class PageSettingsEffects final : public ui::settings::SettingsEffects {
 public:
  PageSettingsEffects(ui::chat::ConversationScreen& screen, PageHub& hub, audio::VoicePreview& preview);

  void clearConversation() override;
  void reloadConversation() override;
  void switchAppIcon(bool alternate) override;
  void playVoiceSample(const std::string& voiceID, const std::string& agentGender) override;

 private:
  ui::chat::ConversationScreen& screen_;
  PageHub& hub_;
  audio::VoicePreview& preview_;
};

}  // namespace velmora::server
