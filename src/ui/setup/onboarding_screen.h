// The onboarding screens as one view model: "Choose a Character" (the card
// stack over the nine templates, the front card chosen, "Confirm") and
// "User Information" (the language picker, the nickname with its
// checkmark, then the avatar and the role-setting editor, and the
// completion button). Choosing a card stores its gender's first voice;
// the language picker and the role-setting editor store as they change;
// completion writes the profile and "showMessengerView" (onboarding.h).
//
// The page reports the browser's language tag once ("pt-BR"); its bare
// language part chooses the preselected language while "language" was never
// stored.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/preference_keys.h"
#include "settings/setting_types.h"
#include "ui/setup/onboarding.h"

namespace velmora::ui::setup {

enum class OnboardingStage { chooseCharacter, userInformation };

struct OnboardingState {
  OnboardingStage stage = OnboardingStage::chooseCharacter;
  std::ptrdiff_t currentIndex = 0;  // the front card
  CharacterChoice choice = initialCharacterChoice();
  std::string userName;
  bool shouldShowAvatar = false;  // stage two of "User Information"
  bool showAlert = false;
  std::string alertMessage;
  std::string deviceLanguageCode;  // the bare code of the browser's language
  bool operator==(const OnboardingState&) const = default;
};

// The preferences onboarding shows.
struct OnboardingValues {
  std::optional<velmora::settings::Language> storedLanguage;  // nullopt while "language" was never stored
  std::string userSetting;
  // The conversation's mode: the stored one, else its own default.
  velmora::settings::Mode mode = velmora::settings::keys::mode.fallback;

  static OnboardingValues read(const platform::PreferenceStore& prefs);
};

namespace onboarding {
struct SetDeviceLanguage {
  std::string languageTag;  // "pt-BR", "fil", "zh-Hant-TW"
};
// The card stack settled with this card in front.
struct IndexSettled {
  std::ptrdiff_t index;
};
// A tap on a card: its values are chosen, the stack does not move.
struct TapCard {
  std::ptrdiff_t index;
};
struct ConfirmCharacter {};  // "Confirm" on the first screen
struct Back {};              // back to the cards, with their state kept
struct SetLanguage {
  velmora::settings::Language language;
};
struct NameEdited {
  std::string text;
};
struct ShowAvatar {};  // the checkmark
struct RoleSettingEdited {
  std::string text;
};
struct DismissAlert {};
struct Complete {};  // "Confirm" / "Skip"
}  // namespace onboarding

using OnboardingIntent =
    std::variant<onboarding::SetDeviceLanguage, onboarding::IndexSettled, onboarding::TapCard,
                 onboarding::ConfirmCharacter, onboarding::Back, onboarding::SetLanguage, onboarding::NameEdited,
                 onboarding::ShowAvatar, onboarding::RoleSettingEdited, onboarding::DismissAlert,
                 onboarding::Complete>;

struct OnboardingTransition {
  OnboardingState state;
  PreferenceWrites writes;  // to be stored in order
  bool completed = false;   // the shell shows the conversation now
};

// An error, with nothing changed, for an intent of the other screen, a tap
// on a card that does not exist, the checkmark or completion with an empty
// or blank nickname (name_rule.h). A tapped card comes to the front and is
// chosen; "Confirm" on the cards opens "User Information" afresh.
platform::Result<OnboardingTransition> updateOnboarding(OnboardingState state, const OnboardingValues& values,
                                                        const OnboardingIntent& intent);

// The bare language part of a browser language tag: "pt" for "pt-BR",
// lower-cased; empty when the tag has none.
std::string bareLanguageCode(std::string_view languageTag);

struct CardView {
  std::string name;  // also the picture's name
  std::string traits;
  std::string setting;
};

struct OnboardingView {
  OnboardingState state;
  std::vector<CardView> cards;  // the carousel, in order
  velmora::settings::Language language = velmora::settings::Language::English;
  std::string userSetting;
  bool checkmark = false;       // while the nickname is not blank
  bool nameReminder = false;    // "* Please enter your name", in stage one while it is blank
  bool roleSettingHint = false;  // "Your personality, or your relationship, etc."
  std::string completeLabel;    // "Confirm" / "Skip"
  bool completeEnabled = false;
};
OnboardingView viewOnboarding(const OnboardingState& state, const OnboardingValues& values);

}  // namespace velmora::ui::setup
