/*
 * Checks the character settings as a function from state, stored values and an intent to a new
 * state plus a list of steps. The tests never carry those steps out; they compare the list, so
 * both its content and its order are part of what is promised. What the screen shows is derived
 * separately, from the state together with the stored values. Most tests chain intents by feeding
 * the state of one transition into the next while the stored values stay as they were, which is
 * how an edit in progress is told apart from what is already saved.
 */
#include "ui/settings/character_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/text.h"
#include "settings/preference_keys.h"
#include "ui/input/text_limit.h"

namespace velmora::ui::settings {
namespace {

namespace keys = velmora::settings::keys;
using platform::PrefValue;

// The stored values most tests start from. Each call builds a fresh object, so a test that alters
// a field affects only its own copy; userName and userSetting keep their defaults here.
CharacterSettingsValues mia() {
  CharacterSettingsValues values;
  values.agentName = "Mia";
  values.agentGender = "female";
  values.traits = "Calm";
  values.agentSetting = "A gardener";
  values.agentSummary = "Warm";
  values.userSummary = "Kind";
  return values;
}

// For intents that have to be accepted. A refusal is recorded as a failure and an empty transition
// is returned, so the caller's later expectations still run without reading a value that does not
// exist. The state is taken by copy, which lets a test try several intents from the same starting
// point.
CharacterSettingsTransition run(CharacterSettingsState state, const CharacterSettingsValues& values,
                                const CharacterSettingsIntent& intent) {
  auto next = updateCharacterSettings(std::move(state), values, intent);
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().description);
  return next.ok() ? std::move(next).value() : CharacterSettingsTransition{};
}

TEST(CharacterSettings, ANameChangeWritesTheNameClearsWhatWasLearnedThenReloadsTheConversation) {
  // Appeared copies the stored name into the editable one. Both are then "Mia", so no change is
  // reported yet.
  CharacterSettingsState state = run({}, mia(), character::Appeared{}).state;
  EXPECT_EQ(state.changedAgentName, "Mia");
  EXPECT_FALSE(viewCharacterSettings(state, mia()).nameChanged);

  state = run(state, mia(), character::NameEdited{"Alex"}).state;
  // The values passed in still say "Mia" while the state holds "Alex"; that difference is what the
  // view reports.
  EXPECT_TRUE(viewCharacterSettings(state, mia()).nameChanged) << "checkmark and warning shown";

  // The whole sequence is compared. The new name comes first and the reload last, after the
  // learned texts are emptied and the conversation is cleared. The counter must be an std::int64_t
  // because PrefValue also compares which type it holds, and the key strings are matched letter by
  // letter, so respelling one here alone makes the test fail. Traits, gender and setting are
  // absent: a new name leaves them alone.
  const Steps expected{
      step::Write{"agentName", PrefValue(std::string("Alex"))},
      step::Write{"userSummary", PrefValue(std::string())},
      step::Write{"agentSummary", PrefValue(std::string())},
      step::Write{"currentConverstaionCount", PrefValue(std::int64_t{0})},
      step::Write{"fullStory", PrefValue(std::string())},
      step::Write{"storyMilestone", PrefValue(std::string())},
      step::ClearConversation{},
      step::ReloadConversation{},
  };
  EXPECT_EQ(run(state, mia(), character::ApplyNameChange{}).steps, expected);
}

// A blank name would file the conversation under nobody: it is refused with
// the reason in place of the checkmark. Any other new name is applied as
// typed, surrounding spaces included; an unchanged one is refused.
TEST(CharacterSettings, ABlankOrUnchangedNameIsRefusedAndAnyOtherIsAppliedAsTyped) {
  const std::string blank = "The character's name cannot be empty or only white space.";
  struct Case {
    std::string typed;
    bool applied;
    // Empty both for an accepted name and for the unchanged one, which is refused without a reason
    // on screen.
    std::optional<std::string> refusal;  // shown in the view
  };
  // The blank rows go beyond ASCII: ideographic space, no-break space, line separator and narrow
  // no-break space all count as white space. The zero-width space in the last row does not, so
  // that name differs from "Mia" and is applied although the two look alike.
  const Case cases[] = {
      {"", false, blank},
      {"   ", false, blank},
      {"\u3000", false, blank},
      {" \u00A0\t\u2028\u202F", false, blank},
      {"Mia", false, std::nullopt},
      {" Zo\u00EB ", true, std::nullopt},
      {"\u200BMia", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.typed + "]");
    // NameEdited works without a preceding Appeared: it sets the typed name by itself, and the
    // comparison is against the stored "Mia".
    const CharacterSettingsState state = run({}, mia(), character::NameEdited{c.typed}).state;
    const CharacterSettingsView view = viewCharacterSettings(state, mia());
    EXPECT_EQ(view.nameChanged, c.applied) << "checkmark and warning";
    EXPECT_EQ(view.nameRefusal, c.refusal);
    // Called directly instead of through run(), which would report the refusals expected in some
    // rows as failures.
    auto applied = updateCharacterSettings(state, mia(), character::ApplyNameChange{});
    // Stops the test on a mismatch, because the branches below read value() or error() and each
    // exists in one outcome only.
    ASSERT_EQ(applied.ok(), c.applied);
    if (c.applied) {
      ASSERT_FALSE(applied.value().steps.empty());
      EXPECT_EQ(applied.value().steps.front(), Step(step::Write{"agentName", PrefValue(c.typed)}));
    } else if (c.refusal) {
      // The view and the refused intent must give the same sentence. The unchanged name has none
      // to compare, so there only the refusal itself is checked.
      EXPECT_EQ(applied.error().description, *c.refusal);
    }
  }
}

TEST(CharacterSettings, ResetAsksFirstThenRemovesMemoriesAndConversationOfTheCurrentName) {
  // A default state has no open question, so a confirmation arriving on its own is refused.
  EXPECT_FALSE(updateCharacterSettings({}, mia(), character::ConfirmReset{}).ok()) << "not asked for";

  CharacterSettingsState asked = run({}, mia(), character::RequestReset{}).state;
  EXPECT_TRUE(asked.showingResetAlert);
  // Cancelling and confirming both start from the same copy of the asked state, so neither
  // influences the other.
  EXPECT_FALSE(run(asked, mia(), character::CancelReset{}).state.showingResetAlert);
  EXPECT_TRUE(run(asked, mia(), character::CancelReset{}).steps.empty());

  const CharacterSettingsTransition reset = run(asked, mia(), character::ConfirmReset{});
  EXPECT_FALSE(reset.state.showingResetAlert);
  // The removed keys end in "Mia", the name in the stored values. Memories and messages are also
  // removed from what was kept aside, while recalls have no such step. The reload follows the
  // removals, and erasing remnants closes the sequence.
  const Steps expected{
      step::Write{"agentSummary", PrefValue(std::string())},
      step::Write{"fullStory", PrefValue(std::string())},
      step::ClearConversation{},
      step::Remove{"memoriesWithMia"},
      step::Remove{"recallsWithMia"},
      step::Remove{"messagesWithMia"},
      step::RemoveKeptAside{"memoriesWithMia"},
      step::RemoveKeptAside{"messagesWithMia"},
      step::ReloadConversation{},
      step::EraseRemnants{},
  };
  EXPECT_EQ(reset.steps, expected) << "userSummary, milestones, counter and profile stay";
}

// One edit and its outcome. The kept length is counted in characters, although the alert depends
// on bytes, so the two can disagree for text outside ASCII; message is empty where no alert is
// expected.
struct LimitCase {
  ProfileSection section;
  std::string text;
  std::size_t keptCharacters;
  bool alert;
  std::string_view message;
};

TEST(CharacterSettings, EditorsCutAtTheirByteLimitAndRaiseTheirAlert) {
  // Repeated 600 times below, this gives 1200 characters in 3000 bytes. 1000 characters remain,
  // which is 500 repetitions or 2500 bytes, so the cut itself counts characters and never splits
  // one.
  const std::string wide = "\u00E9\u4E2D";  // 2 + 3 bytes, two characters
  const LimitCase cases[] = {
      {ProfileSection::traits, std::string(150, 'a'), 150, false, ""},
      {ProfileSection::traits, std::string(151, 'a'), 150, true, input::kTraitsLimitMessage},
      // 60 three-byte characters: 180 bytes, so the alert, but fewer than 150 characters: kept whole.
      {ProfileSection::traits, [] { std::string s; for (int i = 0; i < 60; ++i) s += "\u4E2D"; return s; }(), 60,
       true, input::kTraitsLimitMessage},
      {ProfileSection::setting, std::string(1000, 'b'), 1000, false, ""},
      {ProfileSection::setting, std::string(1001, 'b'), 1000, true, input::kSettingLimitMessage},
      {ProfileSection::setting, [&] { std::string s; for (int i = 0; i < 600; ++i) s += wide; return s; }(), 1000,
       true, input::kSettingLimitMessage},
      // The user's role: onboarding's role editor's limit and message.
      {ProfileSection::role, std::string(1000, 'c'), 1000, false, ""},
      {ProfileSection::role, std::string(1001, 'c'), 1000, true, input::kSettingLimitMessage},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.text.size());
    // The section has to be opened first, since an edit to a closed section is refused.
    CharacterSettingsState state = run({}, mia(), character::BeginEdit{c.section}).state;
    const CharacterSettingsTransition edited = run(state, mia(), character::Edited{c.section, c.text});
    // Each section has its own working text in the state; this picks the one the case edits.
    const std::string& working = c.section == ProfileSection::traits ? edited.state.tempTraits
                                 : c.section == ProfileSection::role ? edited.state.tempUserSetting
                                                                      : edited.state.tempSettings;
    EXPECT_EQ(platform::text::characterCount(working), c.keptCharacters);
    // Together with the character count this fixes the exact result: the start of the typed text,
    // cut at its end and otherwise unaltered.
    EXPECT_TRUE(c.text.starts_with(working));
    EXPECT_EQ(edited.state.showAlert, c.alert);
    EXPECT_EQ(edited.state.alertMessage, c.message);
    EXPECT_TRUE(edited.steps.empty()) << "nothing is stored before Save";
  }
}

TEST(CharacterSettings, SaveStoresTheWorkingTextAndCancelLeavesTheStoredOne) {
  CharacterSettingsState state = run({}, mia(), character::BeginEdit{ProfileSection::traits}).state;
  EXPECT_EQ(state.tempTraits, "Calm") << "editing starts from the stored text";
  state = run(state, mia(), character::Edited{ProfileSection::traits, "Bold"}).state;

  // Cancel and, further down, save both start from the state holding "Bold", so each is seen
  // acting on the same unsaved edit.
  const CharacterSettingsTransition cancelled = run(state, mia(), character::CancelEdit{ProfileSection::traits});
  EXPECT_TRUE(cancelled.steps.empty());
  EXPECT_FALSE(cancelled.state.isEditingTraits);
  // Reopening reads the stored text again, so "Bold" is gone even though the state after the
  // cancel was passed on.
  EXPECT_EQ(run(cancelled.state, mia(), character::BeginEdit{ProfileSection::traits}).state.tempTraits, "Calm")
      << "a cancelled edit never comes back";

  const CharacterSettingsTransition saved = run(state, mia(), character::SaveEdit{ProfileSection::traits});
  EXPECT_EQ(saved.steps, (Steps{step::Write{"traits", PrefValue(std::string("Bold"))}}));
  EXPECT_FALSE(saved.state.isEditingTraits);

  state = run({}, mia(), character::BeginEdit{ProfileSection::setting}).state;
  state = run(state, mia(), character::Edited{ProfileSection::setting, "A pilot"}).state;
  EXPECT_EQ(run(state, mia(), character::SaveEdit{ProfileSection::setting}).steps,
            (Steps{step::Write{"agentSetting", PrefValue(std::string("A pilot"))}}));

  // Without BeginEdit there is no working text, so neither typing nor saving is accepted.
  EXPECT_FALSE(updateCharacterSettings({}, mia(), character::Edited{ProfileSection::traits, "x"}).ok());
  EXPECT_FALSE(updateCharacterSettings({}, mia(), character::SaveEdit{ProfileSection::setting}).ok());
}

TEST(CharacterSettings, TheUsersNameAndRoleAreTheirsToEdit) {
  CharacterSettingsValues values = mia();
  values.userName = "Tim";
  values.userSetting = "A night-shift nurse";
  const CharacterSettingsView view = viewCharacterSettings({}, values);
  EXPECT_EQ(view.userName, "Tim");
  EXPECT_EQ(view.userSetting, "A night-shift nurse");

  // Unlike the sections, the user's name has no editing session: one intent gives one write, and
  // nothing learned is cleared.
  EXPECT_EQ(run({}, values, character::SetUserName{" Sam "}).steps,
            (Steps{step::Write{"userName", PrefValue(std::string(" Sam "))}}))
      << "stored as typed, as onboarding stores it";
  for (const std::string blank : {"", "  ", "\u3000\t"}) {
    auto refused = updateCharacterSettings({}, values, character::SetUserName{blank});
    ASSERT_FALSE(refused.ok()) << "[" << blank << "]";
    // Looks for a fragment only, leaving the rest of the sentence free to change.
    EXPECT_NE(refused.error().description.find("Your nickname"), std::string::npos) << refused.error().description;
  }

  CharacterSettingsState state = run({}, values, character::BeginEdit{ProfileSection::role}).state;
  EXPECT_EQ(state.tempUserSetting, "A night-shift nurse");
  state = run(state, values, character::Edited{ProfileSection::role, "A lighthouse keeper"}).state;
  EXPECT_EQ(run(state, values, character::SaveEdit{ProfileSection::role}).steps,
            (Steps{step::Write{"userSetting", PrefValue(std::string("A lighthouse keeper"))}}));
  EXPECT_FALSE(state.isEditingTraits) << "the role is its own section";
}

TEST(CharacterSettings, GenderSwitchWritesOnlyTheGenderAndLabelsFollowIt) {
  // The switch gives a single write, so changing gender leaves learned texts and the conversation
  // alone.
  EXPECT_EQ(run({}, mia(), character::SetFemale{false}).steps,
            (Steps{step::Write{"agentGender", PrefValue(std::string("male"))}}));
  CharacterSettingsValues values = mia();
  CharacterSettingsView view = viewCharacterSettings({}, values);
  EXPECT_EQ(view.genderLabel, "Female");
  EXPECT_EQ(view.genderSymbol, "eyebrow");
  // A capital letter is enough to miss the exact match, and any such value falls to the male label
  // and symbol.
  values.agentGender = "Female";
  view = viewCharacterSettings({}, values);
  EXPECT_FALSE(view.isFemale) << "only \"female\" exactly";
  EXPECT_EQ(view.genderLabel, "Male");
  EXPECT_EQ(view.genderSymbol, "mustache");
}

TEST(CharacterSettings, MilestonesShowLocaleDatesAndADividerBeforeAllButTheFirst) {
  ASSERT_TRUE(platform::text::setLocalTimeZone("UTC"));
  platform::ScriptedRandom random({0.0});
  CharacterSettingsValues values = mia();
  // 2024-01-05 15:04 UTC
  const auto date = platform::TimePoint(std::chrono::seconds(1704467040));
  // Builds the story text in the form the parser reads, each entry starting with "Date: " on a new
  // line. The stamps are written in UTC, the zone set above, and the second lies a day after the
  // first.
  values.milestones = engine::parseMilestones(
      "\nDate: " + platform::text::mediumDateTime(date) + " Met at the shop.\nDate: " +
          platform::text::mediumDateTime(date + std::chrono::hours(24)) + " Went to the sea.",
      random);
  ASSERT_EQ(values.milestones.size(), 2u);

  CharacterSettingsState state = run({}, values, character::SetLocale{"de-DE", "Europe/Berlin"}).state;
  CharacterSettingsView view = viewCharacterSettings(state, values);
  ASSERT_EQ(view.milestones.size(), 2u);
  // Berlin is one hour ahead of UTC in January, so 15:04 is shown as 16:04.
  EXPECT_EQ(view.milestones[0].dateText, "05.01.2024, 16:04");
  EXPECT_EQ(view.milestones[0].storyText, "Met at the shop.");
  EXPECT_FALSE(view.milestones[0].divider);
  EXPECT_TRUE(view.milestones[1].divider);

  state = run(state, values, character::SetLocale{"en-US", "UTC"}).state;
  view = viewCharacterSettings(state, values);
  // Only the locale in the state changed; the parsed milestones are the same. The narrow no-break
  // space before PM belongs to the English format, and a plain space would not compare equal.
  EXPECT_EQ(view.milestones[1].dateText, "Jan 6, 2024, 3:04\u202FPM");

  values.milestones.resize(1);
  EXPECT_FALSE(viewCharacterSettings(state, values).milestones.front().divider) << "one entry, no divider";
}

}  // namespace
}  // namespace velmora::ui::settings
