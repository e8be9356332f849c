// Advanced settings: the app icon, haptics, speak-first and the lock
// switches; the user's own API key with its check and masked display; the
// story switch, probability and theme.
//
// The own key never goes back to the page in the clear: the view carries it
// only masked (its first 10 characters, then one asterisk per further
// character) while it is accepted, and while it is being entered the page
// keeps what the user types. The key is stored once, by "Save", and only
// when it passes the check; the intent that carries it must not be logged.
//
// "Use My Own API Key" switches on only with an accepted key: without one,
// switching it on asks for the key (the entry block shows while the switch
// stays off), and the Save that accepts the key switches it on.
//
// Switching the lock on needs a passcode first, so it is not an intent of
// this screen (see lock/app_lock.h); switching it off is, and forgets
// the passcode and the passkey, except while the lock is required.
//
// This screen reads "mode" with its own default `chat`.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/setting_types.h"
#include "ui/settings/screen_steps.h"

namespace velmora::ui::settings {

struct AdvancedSettingsValues {
  bool isHapticsOn = true;
  bool shouldLockApp = false;
  bool velmoraAlwaysSpeakFirst = true;
  bool streamReplies = false;  // a reply's text is shown as it arrives
  velmora::settings::Mode mode = velmora::settings::Mode::chat;
  bool hasChangedIcon = false;
  bool useMyKey = false;
  bool allowStory = true;
  double storyProbability = 0.1;
  std::string storyTheme;
  std::string myAPIKey;  // never shown unmasked
  bool apikeyValid = false;
  // Not a preference: set while the app is served to other devices, where
  // the lock is what keeps the conversation private, so it stays on.
  bool lockRequired = false;

  static AdvancedSettingsValues read(const platform::PreferenceStore& prefs);
};

// Screen state; every field starts false / empty each time the screen is
// built.
struct AdvancedSettingsState {
  bool showMaxInputAlert = false;
  std::string alertMessage;
  bool isEditing = false;  // the theme editor accepts input
  bool checkedKeyInvalid = false;
  bool showAPIKeyValidAlert = false;
  // "Use My Own API Key" was switched on without an accepted key: the entry
  // block asks for one until a key is saved or the switch is tapped again.
  bool askingForKey = false;
  bool operator==(const AdvancedSettingsState&) const = default;
};

namespace advanced {
struct ToggleAppIcon {};
// The page's answer to the icon switch: a diagnostic line only.
struct AppIconResult {
  bool ok;
  std::string error;
};
struct SetHaptics {
  bool on;
};
struct SetSpeakFirst {
  bool on;
};
struct SetStreamReplies {
  bool on;
};
struct SwitchLockOff {};
struct SetUseMyKey {
  bool on;
};
// "Save" with the key field's text, checked as it stands (not trimmed).
struct CheckKey {
  std::string text;
};
struct EditKey {};  // "Edit"
struct DismissKeyAlert {};
struct SetAllowStory {
  bool on;
};
struct SetStoryProbability {  // 0 … 0.5
  double probability;
};
struct ToggleThemeEditing {};  // the pencil, the cross and the tick
struct ThemeEdited {
  std::string text;
};
struct DismissLimitAlert {};
}  // namespace advanced

using AdvancedSettingsIntent =
    std::variant<advanced::ToggleAppIcon, advanced::AppIconResult, advanced::SetHaptics, advanced::SetSpeakFirst,
                 advanced::SwitchLockOff, advanced::SetUseMyKey, advanced::CheckKey,
                 advanced::EditKey, advanced::DismissKeyAlert, advanced::SetAllowStory,
                 advanced::SetStoryProbability, advanced::ToggleThemeEditing, advanced::ThemeEdited,
                 advanced::DismissLimitAlert, advanced::SetStreamReplies>;

struct AdvancedSettingsTransition {
  AdvancedSettingsState state;
  Steps steps;
};

// An error, with nothing changed, for a Save while the key is accepted, an
// edit of the theme while its editor is closed, or a probability outside
// 0 … 0.5.
platform::Result<AdvancedSettingsTransition> updateAdvancedSettings(AdvancedSettingsState state,
                                                                    const AdvancedSettingsValues& values,
                                                                    const AdvancedSettingsIntent& intent);

inline constexpr std::size_t kVisibleKeyCharacters = 10;

// The first `visible` user-perceived characters of `text`, then one "*" for
// each further character; the text unchanged when it is no longer.
std::string maskedText(std::string_view text, std::size_t visible);

struct AdvancedSettingsView {
  AdvancedSettingsState state;
  bool hasChangedIcon = false;
  std::string iconPreview;  // "girlfaceIcon" / "originIconPreview"
  bool hapticsRow = false;  // only in `chat` mode
  bool isHapticsOn = true;
  std::string hapticsLabel;   // "Haptics On" / "Haptics Off"
  std::string hapticsSymbol;  // "water.waves" / "water.waves.slash"
  bool velmoraAlwaysSpeakFirst = true;
  bool streamReplies = false;
  bool shouldLockApp = false;
  bool useMyKey = false;
  std::string keySymbol;  // "key.fill" / "key"
  // The note, the warning and the entry block: while the switch is on, or
  // while it asks for the key it needs to switch on.
  bool keyRows = false;
  bool apikeyValid = false;
  std::optional<std::string> maskedKey;  // set only while the key is accepted
  bool keyStored = false;                // some key text is stored
  bool allowStory = true;
  std::string storySymbol;  // "book.fill" / "book"
  double storyProbability = 0.1;
  std::string probabilityText;  // one decimal
  std::string storyTheme;
};
AdvancedSettingsView viewAdvancedSettings(const AdvancedSettingsState& state, const AdvancedSettingsValues& values);

}  // namespace velmora::ui::settings
