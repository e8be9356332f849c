/*
 * Turns one intent from the character page into a new state and an ordered list of steps, and
 * builds the page's view from that state and the stored values. updateCharacterSettings gives the
 * state to an Updater and visits the intent; the matching operator() changes the state, emits
 * steps, and ends in a transition or an error. No store is written here: writes leave as steps,
 * and the stored values come in as a snapshot, so a change shows in the view only once the values
 * have been read again.
 */
#include "ui/settings/character_settings.h"

#include "platform/text.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/name_rule.h"
#include "ui/input/text_limit.h"

namespace velmora::ui::settings {
namespace {

namespace keys = velmora::settings::keys;
using velmora::settings::readPreference;

// One editable section: its key, limit, message and the state it keeps.
struct SectionParts {
  // The reference members point into the Updater's state and the caller's values, so assigning
  // through a local SectionParts changes the real state. Don't keep one beyond the handler that
  // asked for it.
  const velmora::settings::PrefKey<std::string_view>& key;
  std::size_t limit;
  std::string_view limitMessage;
  bool& editing;
  std::string& working;
  const std::string& stored;
};

// Holds the state and the collected steps in its base while one intent is handled. The values are
// kept by reference and must outlive the visit.
class Updater : TransitionBuilder<CharacterSettingsTransition> {
 public:
  Updater(CharacterSettingsState state, const CharacterSettingsValues& values)
      : TransitionBuilder({std::move(state), {}}), values_(values) {}

  Outcome operator()(const character::Appeared&) {
    state().changedAgentName = values_.agentName;
    return done();
  }
  Outcome operator()(const character::NameEdited& edited) {
    state().changedAgentName = edited.text;
    return done();
  }
  // The comparison is exact: with "Mia" stored, "Mia " counts as a change, while "Mia" is refused
  // before the blank check runs.
  Outcome operator()(const character::ApplyNameChange&) {
    if (state().changedAgentName == values_.agentName) return platform::Error::own("The name is unchanged");
    // The conversation and memories are kept under the name; a blank one
    // would file them under nobody.
    if (auto refusal = input::blankNameRefusal(state().changedAgentName, input::kCharacterNameSubject)) {
      return platform::Error::own(std::move(*refusal));
    }
    // The order matters: the name is written first and the reload comes last, so the conversation
    // is loaded under the new name and not the old one.
    emit(writeStep(keys::agentName, state().changedAgentName));
    emit(writeStep(keys::userSummary, std::string()));
    emit(writeStep(keys::agentSummary, std::string()));
    emit(writeStep(keys::currentConverstaionCount, std::int64_t{0}));
    emit(writeStep(keys::fullStory, std::string()));
    emit(writeStep(keys::storyMilestone, std::string()));
    emit(step::ClearConversation{});
    emit(step::ReloadConversation{});
    return done();
  }
  Outcome operator()(const character::SetFemale& set) {
    return write(keys::agentGender, std::string(set.on ? "female" : "male"));
  }
  // Restarts from the stored text, so whatever an earlier edit left in the working copy is
  // dropped, as are unsaved changes if the section was already being edited.
  Outcome operator()(const character::BeginEdit& begin) {
    SectionParts section = parts(begin.section);
    section.working = section.stored;
    section.editing = true;
    return done();
  }
  // The text limitText hands back is kept even when the limit was exceeded; the alert is raised in
  // addition to the edit, not instead of it.
  Outcome operator()(const character::Edited& edited) {
    SectionParts section = parts(edited.section);
    if (!section.editing) return notEditing();
    input::LimitedText text = input::limitText(edited.text, section.limit);
    section.working = std::move(text.text);
    if (text.exceeded) {
      state().alertMessage = std::string(section.limitMessage);
      state().showAlert = true;
    }
    return done();
  }
  // Writes the working copy as it stands. The limit is applied when Edited arrives, not here.
  Outcome operator()(const character::SaveEdit& save) {
    SectionParts section = parts(save.section);
    if (!section.editing) return notEditing();
    emit(writeStep(section.key, section.working));
    section.editing = false;
    return done();
  }
  // The stored text was never touched, so dropping the flag is enough; BeginEdit overwrites the
  // leftover working copy.
  Outcome operator()(const character::CancelEdit& cancel) {
    SectionParts section = parts(cancel.section);
    if (!section.editing) return notEditing();
    section.editing = false;
    return done();
  }
  Outcome operator()(const character::DismissAlert&) {
    state().showAlert = false;
    return done();
  }
  Outcome operator()(const character::RequestReset&) {
    state().showingResetAlert = true;
    return done();
  }
  Outcome operator()(const character::CancelReset&) {
    state().showingResetAlert = false;
    return done();
  }
  // The flag set by RequestReset is the permission for this one. It is cleared at once, so a
  // second confirmation without a new request is refused.
  Outcome operator()(const character::ConfirmReset&) {
    if (!state().showingResetAlert) return platform::Error::own("Reset was not asked for");
    state().showingResetAlert = false;
    emit(writeStep(keys::agentSummary, std::string()));
    emit(writeStep(keys::fullStory, std::string()));
    emit(step::ClearConversation{});
    // Built from the stored name, not the one in the name field: with "Mia" stored and "Lea" typed
    // but not applied, Mia's entries are removed.
    const std::string memoriesKey = std::string(keys::memoriesPrefix) + values_.agentName;
    const std::string messagesKey = std::string(keys::messagesPrefix) + values_.agentName;
    emit(step::Remove{memoriesKey});
    // What each reply recalled quotes the memories.
    emit(step::Remove{std::string(keys::recallsPrefix) + values_.agentName});
    emit(step::Remove{messagesKey});
    // The user asked for every earlier message to go: copies kept aside,
    // the files' freed pages and the console's lines quote them too.
    emit(step::RemoveKeptAside{memoriesKey});
    emit(step::RemoveKeptAside{messagesKey});
    // Reloading after the removals makes the conversation come back empty. The remnants are erased
    // last, so that what the removals above left behind is covered too.
    emit(step::ReloadConversation{});
    emit(step::EraseRemnants{});
    return done();
  }
  Outcome operator()(const character::SetUserName& set) {
    if (auto refusal = input::blankNameRefusal(set.text, input::kNicknameSubject)) {
      return platform::Error::own(std::move(*refusal));
    }
    return write(keys::userName, set.text);
  }
  // Emits no step: the locale and zone live only in the page's state, where the view uses them to
  // format milestone dates.
  Outcome operator()(const character::SetLocale& set) {
    state().localeTag = set.localeTag;
    state().timeZone = set.timeZone;
    return done();
  }

 private:
  static platform::Error notEditing() { return platform::Error::own("The section is not being edited"); }

  // Maps a section to its key, limit, message and fields, so the edit handlers share one path. The
  // last return takes any value that is neither traits nor role, so a new ProfileSection needs its
  // own branch or it would edit the character's setting.
  SectionParts parts(ProfileSection section) {
    if (section == ProfileSection::traits) {
      return {keys::agentTraits, input::kTraitsLimit, input::kTraitsLimitMessage, state().isEditingTraits,
              state().tempTraits, values_.traits};
    }
    if (section == ProfileSection::role) {
      return {keys::userSetting, input::kRoleSettingLimit, input::kSettingLimitMessage, state().isEditingUserSetting,
              state().tempUserSetting, values_.userSetting};
    }
    return {keys::agentSetting, input::kCharacterSettingLimit, input::kSettingLimitMessage, state().isEditingAgentSettings,
            state().tempSettings, values_.agentSetting};
  }

  const CharacterSettingsValues& values_;
};

}  // namespace

CharacterSettingsValues CharacterSettingsValues::read(const platform::PreferenceStore& prefs,
                                                      platform::RandomSource& random) {
  return {
      .agentName = readPreference(prefs, keys::agentName),
      .agentGender = readPreference(prefs, keys::agentGender),
      .traits = readPreference(prefs, keys::agentTraits),
      .agentSetting = readPreference(prefs, keys::agentSetting),
      .agentSummary = readPreference(prefs, keys::agentSummary),
      .userSummary = readPreference(prefs, keys::userSummary),
      .userName = readPreference(prefs, keys::userName),
      .userSetting = readPreference(prefs, keys::userSetting),
      .milestones = engine::parseMilestones(readPreference(prefs, keys::storyMilestone), random),
  };
}

// The state is taken by value and a refusal carries none back, so a caller that wants to go on
// after an error must keep its own copy.
platform::Result<CharacterSettingsTransition> updateCharacterSettings(CharacterSettingsState state,
                                                                      const CharacterSettingsValues& values,
                                                                      const CharacterSettingsIntent& intent) {
  Updater updater(std::move(state), values);
  return std::visit(updater, intent);
}

CharacterSettingsView viewCharacterSettings(const CharacterSettingsState& state,
                                            const CharacterSettingsValues& values) {
  // Any stored value other than exactly "female", an empty one included, is shown as male.
  const bool female = values.agentGender == "female";
  const bool renamed = state.changedAgentName != values.agentName;
  // The name is checked only when it differs from the stored one. With "Mia" stored, typing "Lea"
  // sets nameChanged; clearing the field gives a refusal instead and leaves nameChanged false.
  std::optional<std::string> nameRefusal =
      renamed ? input::blankNameRefusal(state.changedAgentName, input::kCharacterNameSubject) : std::nullopt;
  CharacterSettingsView view{
      .state = state,
      .agentName = values.agentName,
      .isFemale = female,
      .genderLabel = female ? "Female" : "Male",
      .genderSymbol = female ? "eyebrow" : "mustache",
      .nameChanged = renamed && !nameRefusal,
      .nameRefusal = std::move(nameRefusal),
      .traits = values.traits,
      .agentSetting = values.agentSetting,
      .agentSummary = values.agentSummary,
      .userSummary = values.userSummary,
      .userName = values.userName,
      .userSetting = values.userSetting,
      .milestones = {},
  };
  // The first milestone is recognised by its id, so the dividers rely on the ids being distinct.
  // front() is reached only inside the loop, hence never on an empty list.
  for (const engine::StoryMilestone& milestone : values.milestones) {
    view.milestones.push_back({platform::text::localizedDateTime(milestone.date, state.localeTag, state.timeZone),
                               milestone.storyText, milestone.id != values.milestones.front().id});
  }
  return view;
}

}  // namespace velmora::ui::settings
