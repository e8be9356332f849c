// Onboarding's logic without its screens: choosing a card, the role-setting
// editor's limit, the conversation language a device suggests, and the
// profile written when onboarding completes. A screen (terminal or web)
// keeps a CharacterChoice while the user browses and applies the returned
// writes, in order, to the preference store.
//
// Pure functions, except applyPreferenceWrites; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/setting_types.h"
#include "ui/input/text_limit.h"
#include "ui/setup/character_template.h"

namespace velmora::ui::setup {

// One value to store under a key of the preference table, in its stored form.
struct PreferenceWrite {
  std::string_view key;
  platform::PrefValue value;
  bool operator==(const PreferenceWrite&) const = default;
};
using PreferenceWrites = std::vector<PreferenceWrite>;

// The character being chosen. Starts as the velmora card without any
// selection, so "voiceID" stays as stored until a card is selected.
struct CharacterChoice {
  std::string characterName;
  bool isFemale = true;
  std::string traits;
  std::string settings;
  bool operator==(const CharacterChoice&) const = default;
};
CharacterChoice initialCharacterChoice();

struct TemplateSelection {
  CharacterChoice choice;
  // "voiceID" ← the first voice of the chosen gender's catalogue list.
  PreferenceWrites writes;
};
TemplateSelection selectTemplate(CharacterTemplate character);

// The card at a reported carousel index, clamped into the nine cards.
CharacterTemplate carouselTemplateAt(std::ptrdiff_t index);

// The role-setting editor's limit: the free-text rule of ui/input/text_limit.h with
// kRoleSettingLimit.
inline constexpr std::string_view kRoleSettingAlertMessage = input::kSettingLimitMessage;

struct RoleSettingEdit {
  std::string stored;  // what "userSetting" receives
  bool showAlert = false;
  PreferenceWrites writes;
};
RoleSettingEdit setRoleSetting(std::string_view text);

// The conversation language a device's bare language code ("de", "zh",
// "fil") suggests; English for an empty or unknown code.
velmora::settings::Language deviceDefaultLanguage(std::string_view languageCode);

// The writes that complete onboarding, in this order: "agentName",
// "agentGender", "traits", "userName", "agentSetting", "language", "mode",
// then "showMessengerView" ← true. "userSetting" and "voiceID" are not among
// them: the editor and the card selection stored those already.
//
// `mode` is the mode the conversation will open in (the stored one, else
// the conversation's own default). Storing it means no screen that reads
// "mode" with another default ever shows a mode the conversation is not in.
PreferenceWrites completeOnboarding(const CharacterChoice& choice, std::string_view userName,
                                    velmora::settings::Language language, velmora::settings::Mode mode);

// Makes `character` the current character keeping the user's name, language
// and mode, in one store transaction (settings/character_switch.h): the
// character left keeps its values, one met before comes back as it was
// left, one never met starts with the card's voice and profile as
// onboarding writes them. For a Characters screen and `velmora use`.
platform::Status switchToTemplate(platform::PreferenceStore& store, CharacterTemplate character);

// As switchToTemplate, but the character is called `name`: a new character
// that starts from the card's voice and profile. The caller checks the name
// is usable and unused; a name met before comes back as it was left.
platform::Status switchToTemplateNamed(platform::PreferenceStore& store, CharacterTemplate character,
                                       std::string_view name);

// Stores the writes in order; stops at the first failure and returns it.
platform::Status applyPreferenceWrites(platform::PreferenceStore& store, const PreferenceWrites& writes);

}  // namespace velmora::ui::setup
