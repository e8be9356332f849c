// Character settings: the character's avatar, gender, name, traits and
// setting; the user's own name and role; what the engine has learned
// (personality, impression of the user, story milestones); and the memory
// reset. The user's name is stored as typed unless blank, which is refused;
// the role ("userSetting") is edited like the traits, under the limit
// onboarding's role editor has.
//
// A name change writes the new name, then clears the user and character
// summaries, the conversation counter, the story and the milestones, then
// empties the shared conversation in memory and reloads it under the new
// name; what was stored under the old name stays. "Reset Memory" clears the
// character summary and the story, empties the conversation in memory,
// removes the memories and then the conversation stored under the current
// name with the copies kept aside of either, reloads (nothing), and leaves
// no readable trace of them in the store's files or the console. The traits and setting sections edit a
// working copy under the free-text limit and store it only on "Save".
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/story_milestone.h"
#include "platform/preference_store.h"
#include "platform/result.h"
#include "ui/settings/screen_steps.h"

namespace velmora::ui::settings {

struct CharacterSettingsValues {
  std::string agentName;
  std::string agentGender;
  std::string traits;
  std::string agentSetting;
  std::string agentSummary;
  std::string userSummary;
  std::string userName;
  std::string userSetting;
  std::vector<engine::StoryMilestone> milestones;  // parsed from "storyMilestone", in stored order

  static CharacterSettingsValues read(const platform::PreferenceStore& prefs, platform::RandomSource& random);
};

enum class ProfileSection { traits, setting, role };

struct CharacterSettingsState {
  bool showingResetAlert = false;
  std::string changedAgentName;
  bool isEditingTraits = false;
  bool isEditingAgentSettings = false;
  std::string tempTraits;
  std::string tempSettings;
  bool isEditingUserSetting = false;
  std::string tempUserSetting;
  bool showAlert = false;
  std::string alertMessage;
  // The page's locale and zone, for the milestone dates.
  std::string localeTag;
  std::string timeZone;
  bool operator==(const CharacterSettingsState&) const = default;
};

namespace character {
struct Appeared {};  // the name field shows the stored name again
struct NameEdited {
  std::string text;
};
struct ApplyNameChange {};  // the checkmark
struct SetFemale {
  bool on;
};
struct BeginEdit {
  ProfileSection section;
};
struct Edited {
  ProfileSection section;
  std::string text;
};
struct SaveEdit {
  ProfileSection section;
};
struct CancelEdit {
  ProfileSection section;
};
struct DismissAlert {};
struct RequestReset {};  // "Reset Memory"
struct CancelReset {};
struct ConfirmReset {};  // "Reset"
struct SetLocale {
  std::string localeTag;
  std::string timeZone;
};
struct SetUserName {
  std::string text;
};
}  // namespace character

using CharacterSettingsIntent =
    std::variant<character::Appeared, character::NameEdited, character::ApplyNameChange, character::SetFemale,
                 character::BeginEdit, character::Edited, character::SaveEdit, character::CancelEdit,
                 character::DismissAlert, character::RequestReset, character::CancelReset,
                 character::ConfirmReset, character::SetLocale, character::SetUserName>;

struct CharacterSettingsTransition {
  CharacterSettingsState state;
  Steps steps;
};

inline constexpr std::string_view kNameChangeWarning = "Change name will reset history.";
inline constexpr std::string_view kResetAlertMessage =
    "Are you sure you want to reset? This will remove all previous messages and memories.";

// An error, with nothing changed, for an edit or save of a section that is
// not in edit mode, a name change while the field holds the stored name, a
// blank user name, or a reset that was not asked for.
platform::Result<CharacterSettingsTransition> updateCharacterSettings(CharacterSettingsState state,
                                                                      const CharacterSettingsValues& values,
                                                                      const CharacterSettingsIntent& intent);

struct MilestoneRow {
  std::string dateText;  // medium date, short time, in the page's locale
  std::string storyText;
  bool divider = false;  // before every entry but the first
};

struct CharacterSettingsView {
  CharacterSettingsState state;
  std::string agentName;
  bool isFemale = true;
  std::string genderLabel;   // "Female" / "Male"
  std::string genderSymbol;  // "eyebrow" / "mustache"
  bool nameChanged = false;  // checkmark and warning shown
  // Why the typed name cannot be applied (it is blank), shown in place of
  // the checkmark and warning.
  std::optional<std::string> nameRefusal;
  std::string traits;
  std::string agentSetting;
  std::string agentSummary;  // "Personality:" block when not empty
  std::string userSummary;   // "Impression of you:" block when not empty
  std::string userName;
  std::string userSetting;
  std::vector<MilestoneRow> milestones;
};
CharacterSettingsView viewCharacterSettings(const CharacterSettingsState& state,
                                            const CharacterSettingsValues& values);

}  // namespace velmora::ui::settings
