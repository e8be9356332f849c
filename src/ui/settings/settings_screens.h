// SettingsScreens: every settings screen as the server drives it. It keeps
// the screens' own state, reads their preferences at each intent and each
// snapshot, runs their `update`, and carries out the steps: preference
// writes and removals itself, the rest through SettingsEffects.
//
// Intents are named "<screen>.<intent>" ("basic.setVolume") with a JSON
// object of arguments; web/protocol.schema.json lists them. An unknown name,
// malformed arguments or an intent the screen refuses change nothing and
// come back as an error. `snapshot()` is the JSON the page renders. The own
// API key appears in it only masked; intents that carry it must not be
// logged (isSecretIntent).
//
// Threads: the main queue only. The store, random source, log and effects
// must outlive it.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/random.h"
#include "platform/result.h"
#include "ui/settings/advanced_settings.h"
#include "ui/settings/app_links.h"
#include "ui/settings/character_settings.h"
#include "ui/settings/voice_settings.h"

namespace velmora::ui::settings {

// What the screens need beyond the preference store. Main queue.
class SettingsEffects {
 public:
  virtual ~SettingsEffects() = default;
  // The conversation screen's message list: emptied in memory / reloaded
  // under the current character name.
  virtual void clearConversation() = 0;
  virtual void reloadConversation() = 0;
  // The page switches its icon (the answer comes back as advanced.appIconResult).
  virtual void switchAppIcon(bool alternate) = 0;
  // Stores the voice and plays its sample.
  virtual void playVoiceSample(const std::string& voiceID, const std::string& agentGender) = 0;
};

class SettingsScreens {
 public:
  // `lockRequired`: the app is served to other devices, so the lock cannot
  // be switched off.
  SettingsScreens(platform::PreferenceStore& prefs, platform::RandomSource& random, platform::Log& log,
                  SettingsEffects& effects, AppLinks links, bool lockRequired = false);

  // True for the names this object handles ("hub.", "basic.", "character.",
  // "voice.", "advanced.", "feedback.").
  static bool handles(std::string_view intentName);
  // True for intents whose arguments must never be logged.
  static bool isSecretIntent(std::string_view intentName);

  platform::Status handle(std::string_view intentName, const nlohmann::json& args);

  // {"hub":{…},"basic":{…},"character":{…},"voice":{…},"advanced":{…},"feedback":{…}}
  nlohmann::json snapshot() const;

 private:
  template <typename Intent>
  platform::Status dispatch(const Intent& intent);
  void run(const Steps& steps);

  platform::PreferenceStore& prefs_;
  platform::RandomSource& random_;
  platform::Log& log_;
  SettingsEffects& effects_;
  const AppLinks links_;
  const bool lockRequired_;

  AdvancedSettingsState advanced_;
  VoiceSettingsState voice_;
  CharacterSettingsState character_;
};

}  // namespace velmora::ui::settings
