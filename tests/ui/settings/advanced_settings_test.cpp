/*
 * Drives the advanced settings page without a window or a store. updateAdvancedSettings takes the
 * page state, the stored values and one intent, and returns either an error or a new state with a
 * list of steps such as writes and removals; viewAdvancedSettings derives what is shown from state
 * and values. The steps are compared here and not carried out, so a test that needs a write to
 * have happened changes the values by hand before its next call. Steps are compared as whole
 * lists, which makes their order part of what is checked.
 */
#include "ui/settings/advanced_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/input/text_limit.h"

namespace velmora::ui::settings {
namespace {

using platform::PrefValue;

// Three characters of prefix plus 48 letters and digits, 51 in all; the masking tests rely on that
// length.
const std::string kValidKey = "sk-" + std::string(24, 'A') + std::string(24, '7');

// For intents that must be accepted. A refusal is recorded as a test failure and an empty
// transition is returned, so the test carries on; tests that expect a refusal call
// updateAdvancedSettings directly.
AdvancedSettingsTransition run(AdvancedSettingsState state, const AdvancedSettingsValues& values,
                               const AdvancedSettingsIntent& intent) {
  auto next = updateAdvancedSettings(std::move(state), values, intent);
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().description);
  return next.ok() ? std::move(next).value() : AdvancedSettingsTransition{};
}

TEST(AdvancedSettings, SaveChecksTheWholeFieldAndStoresTheKeyOnlyWhenItPasses) {
  struct Case {
    std::string field;
    bool accepted;
  };
  const std::string otherValidKey = "sk-" + std::string(48, 'z');
  // An accepted key is the prefix followed by exactly 48 letters or digits. The rows with a dash
  // or an underscore keep that length, 23 + 1 + 24, so the odd character alone gets them refused.
  // Surrounding spaces are not trimmed away: they make the key fail.
  const Case cases[] = {
      {otherValidKey, true},
      {"sk-" + std::string(47, 'a'), false},
      {"sk-" + std::string(49, 'a'), false},
      {"sk-" + std::string(23, 'a') + "-" + std::string(24, 'a'), false},
      {"sk-" + std::string(23, 'a') + "_" + std::string(24, 'a'), false},
      {" " + otherValidKey, false},
      {otherValidKey + " ", false},
      // Save on the empty field after Edit: the key stored before is not
      // what is checked.
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The accepted flag keeps its default, because checking a key is refused while one is already
    // accepted.
    AdvancedSettingsValues values;
    values.useMyKey = true;
    values.myAPIKey = kValidKey;  // stored earlier, then Edit
    const AdvancedSettingsTransition checked = run({}, values, advanced::CheckKey{c.field});
    EXPECT_EQ(checked.state.checkedKeyInvalid, !c.accepted) << "\"Your API Key is invalid\"";
    EXPECT_EQ(checked.state.showAPIKeyValidAlert, c.accepted) << "\"API Key saved successfully!\"";
    // A failed check yields no steps at all, so the key stored earlier stays as it is. The switch
    // is already on in these values, hence no write for it.
    const Steps expected = c.accepted ? Steps{step::Write{"myAPIKey", PrefValue(c.field)},
                                              step::Write{"apikeyValid", PrefValue(true)}}
                                      : Steps{};
    EXPECT_EQ(checked.steps, expected);
  }
}

TEST(AdvancedSettings, SwitchingTheOwnKeyOnWithoutAnAcceptedKeyAsksForItFirst) {
  AdvancedSettingsValues values;
  // The default values hold no accepted key, so the request is remembered in the page state as a
  // pending question instead of being written.
  const AdvancedSettingsTransition asked = run({}, values, advanced::SetUseMyKey{true});
  EXPECT_TRUE(asked.steps.empty()) << "the switch stays off";
  EXPECT_TRUE(asked.state.askingForKey);
  AdvancedSettingsView view = viewAdvancedSettings(asked.state, values);
  EXPECT_FALSE(view.useMyKey);
  EXPECT_EQ(view.keySymbol, "key");
  EXPECT_TRUE(view.keyRows) << "the note, the warning and the field ask for the key";

  const AdvancedSettingsTransition refused = run(asked.state, values, advanced::CheckKey{"sk-short"});
  EXPECT_TRUE(refused.steps.empty());
  EXPECT_TRUE(refused.state.checkedKeyInvalid);
  EXPECT_TRUE(refused.state.askingForKey) << "still asking after a key that fails";

  // The pending question has survived the refused key, so this one check both saves the key and
  // completes the switch the user asked for earlier. That is where the third write comes from.
  const AdvancedSettingsTransition saved = run(refused.state, values, advanced::CheckKey{kValidKey});
  EXPECT_EQ(saved.steps, (Steps{step::Write{"myAPIKey", PrefValue(kValidKey)},
                                step::Write{"apikeyValid", PrefValue(true)}, step::Write{"useMyKey", PrefValue(true)}}))
      << "the key is stored before the switch that makes requests use it";
  EXPECT_FALSE(saved.state.askingForKey);
  EXPECT_FALSE(saved.state.checkedKeyInvalid);
  EXPECT_TRUE(saved.state.showAPIKeyValidAlert);

  // The switch the user sees is off while it asks: a second tap, or off,
  // withdraws the question and stores nothing.
  const AdvancedSettingsTransition again = run(asked.state, values, advanced::SetUseMyKey{true});
  EXPECT_FALSE(again.state.askingForKey);
  EXPECT_TRUE(again.steps.empty());
  EXPECT_FALSE(viewAdvancedSettings(again.state, values).keyRows);
  // This branches off the refused state, so switching off has two things to clear: the question
  // and the invalid mark. Unlike the second tap, an explicit off also writes the value.
  const AdvancedSettingsTransition off = run(refused.state, values, advanced::SetUseMyKey{false});
  EXPECT_FALSE(off.state.askingForKey);
  EXPECT_FALSE(off.state.checkedKeyInvalid);
  EXPECT_EQ(off.steps, (Steps{step::Write{"useMyKey", PrefValue(false)}}));

  // With an accepted key the switch goes on at once.
  values.myAPIKey = kValidKey;
  values.apikeyValid = true;
  // The page state starts empty here: the stored key and its accepted flag are enough for the
  // switch to be written without a question.
  const AdvancedSettingsTransition on = run({}, values, advanced::SetUseMyKey{true});
  EXPECT_FALSE(on.state.askingForKey);
  EXPECT_EQ(on.steps, (Steps{step::Write{"useMyKey", PrefValue(true)}}));
}

TEST(AdvancedSettings, AnAcceptedKeyIsSavedAgainOnlyAfterEditAndKeptWhenSwitchedOff) {
  AdvancedSettingsValues values;
  values.useMyKey = true;
  values.myAPIKey = kValidKey;
  values.apikeyValid = true;
  // Called directly because a refusal is expected; run would report it as a failure.
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::CheckKey{kValidKey}).ok()) << "Edit comes first";

  // The invalid mark is set by hand so that the test can see Edit and the switch each clear it.
  AdvancedSettingsState invalid;
  invalid.checkedKeyInvalid = true;
  const AdvancedSettingsTransition edit = run(invalid, values, advanced::EditKey{});
  EXPECT_FALSE(edit.state.checkedKeyInvalid);
  // Edit takes back the acceptance and leaves the key itself stored. With the flag false, a new
  // check is allowed again.
  EXPECT_EQ(edit.steps, (Steps{step::Write{"apikeyValid", PrefValue(false)}}));

  const AdvancedSettingsTransition off = run(invalid, values, advanced::SetUseMyKey{false});
  EXPECT_FALSE(off.state.checkedKeyInvalid);
  EXPECT_EQ(off.steps, (Steps{step::Write{"useMyKey", PrefValue(false)}})) << "key and its state are kept";
  // Stands for the write above having been applied. The accepted flag is still true, so switching
  // on again asks nothing.
  values.useMyKey = false;
  EXPECT_EQ(run(off.state, values, advanced::SetUseMyKey{true}).steps,
            (Steps{step::Write{"useMyKey", PrefValue(true)}}))
      << "on again with the key still accepted";
}

TEST(AdvancedSettings, MaskShowsTheFirstTenCharactersThenOneAsteriskEach) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Ten characters stay readable, and a text of ten or fewer gets no asterisk. The valid key has
  // 51, so 41 are masked. The last row shows that characters are counted, not bytes: its two extra
  // characters take 2 + 4 bytes in UTF-8 but give two asterisks.
  const Case cases[] = {
      {kValidKey, kValidKey.substr(0, 10) + std::string(41, '*')},
      {"0123456789", "0123456789"},
      {"short", "short"},
      {"", ""},
      {"0123456789\u00E9\U0001F600", "0123456789**"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskedText(c.text, kVisibleKeyCharacters), c.shown) << c.text;
}

TEST(AdvancedSettings, TheViewCarriesTheKeyOnlyMaskedAndOnlyOnceAccepted) {
  AdvancedSettingsValues values;
  values.useMyKey = true;
  values.myAPIKey = kValidKey;
  // Switched on but not accepted yet: the view says that a key is stored and shows the key rows,
  // but holds no masked text.
  AdvancedSettingsView view = viewAdvancedSettings({}, values);
  EXPECT_FALSE(view.maskedKey.has_value()) << "the page keeps what is typed";
  EXPECT_TRUE(view.keyStored);
  EXPECT_TRUE(view.keyRows);
  values.apikeyValid = true;
  view = viewAdvancedSettings({}, values);
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(view.maskedKey.has_value());
  EXPECT_EQ(*view.maskedKey, kValidKey.substr(0, 10) + std::string(41, '*'));
  EXPECT_EQ(view.keySymbol, "key.fill");
}

TEST(AdvancedSettings, TheThemeIsCutAtThreeHundredBytesWhileItsEditorIsOpen) {
  AdvancedSettingsValues values;
  // Edits are refused unless the state says the editor is open, which is why the cases below start
  // from a toggled state.
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::ThemeEdited{"x"}).ok()) << "editor closed";

  AdvancedSettingsState editing = run({}, values, advanced::ToggleThemeEditing{}).state;
  ASSERT_TRUE(editing.isEditing);
  // Exactly 300 bytes is still within the limit, so the text is written unchanged and no alert is
  // raised.
  const AdvancedSettingsTransition fits = run(editing, values, advanced::ThemeEdited{std::string(300, 't')});
  EXPECT_FALSE(fits.state.showMaxInputAlert);
  EXPECT_EQ(fits.steps, (Steps{step::Write{"VelmoraStoryTheme", PrefValue(std::string(300, 't'))}}));

  // One byte more is not refused: the first 300 bytes are still written, and the alert tells the
  // user about the cut.
  const AdvancedSettingsTransition cut = run(editing, values, advanced::ThemeEdited{std::string(301, 't')});
  EXPECT_TRUE(cut.state.showMaxInputAlert);
  EXPECT_EQ(cut.state.alertMessage, input::kStoryThemeLimitMessage);
  EXPECT_EQ(cut.steps, (Steps{step::Write{"VelmoraStoryTheme", PrefValue(std::string(300, 't'))}}));
  EXPECT_FALSE(run(cut.state, values, advanced::DismissLimitAlert{}).state.showMaxInputAlert);
  EXPECT_FALSE(run(editing, values, advanced::ToggleThemeEditing{}).state.isEditing) << "cross or tick end it";
}

TEST(AdvancedSettings, AppIconFlipsThePreferenceAtOnceAndTellsThePage) {
  AdvancedSettingsValues values;
  // The preference is written in the same list as the icon request, without waiting for its
  // outcome. The outcome arrives later as an intent of its own, and in both cases below that
  // intent yields just a log line.
  EXPECT_EQ(run({}, values, advanced::ToggleAppIcon{}).steps,
            (Steps{step::SwitchAppIcon{true}, step::Write{"hasChangedIcon", PrefValue(true)}}));
  values.hasChangedIcon = true;
  EXPECT_EQ(viewAdvancedSettings({}, values).iconPreview, "girlfaceIcon");
  EXPECT_EQ(run({}, values, advanced::ToggleAppIcon{}).steps,
            (Steps{step::SwitchAppIcon{false}, step::Write{"hasChangedIcon", PrefValue(false)}}));
  EXPECT_EQ(run({}, values, advanced::AppIconResult{true, ""}).steps,
            (Steps{step::Log{"Icon changed successfully!"}}));
  EXPECT_EQ(run({}, values, advanced::AppIconResult{false, "not allowed"}).steps,
            (Steps{step::Log{"Error setting icon: not allowed"}}));
}

TEST(AdvancedSettings, RowsAndLabelsFollowTheirSettings) {
  AdvancedSettingsValues values;
  AdvancedSettingsView view = viewAdvancedSettings({}, values);
  EXPECT_TRUE(view.hapticsRow) << "chat mode is this screen's default";
  EXPECT_EQ(view.hapticsLabel, "Haptics On");
  EXPECT_EQ(view.hapticsSymbol, "water.waves");
  EXPECT_EQ(view.probabilityText, "0.1");
  EXPECT_EQ(view.iconPreview, "originIconPreview");
  EXPECT_EQ(view.storySymbol, "book.fill");

  // Spelled out from velmora because inside this namespace a bare settings:: would find
  // velmora::ui::settings first.
  values.mode = velmora::settings::Mode::chathistory;
  values.isHapticsOn = false;
  values.allowStory = false;
  view = viewAdvancedSettings({}, values);
  EXPECT_FALSE(view.hapticsRow);
  EXPECT_EQ(view.hapticsLabel, "Haptics Off");
  EXPECT_EQ(view.hapticsSymbol, "water.waves.slash");
  EXPECT_EQ(view.storySymbol, "book");
}

TEST(AdvancedSettings, StreamRepliesIsOffUntilSwitchedAndStoredAsTheSwitchSays) {
  AdvancedSettingsValues values;
  EXPECT_FALSE(viewAdvancedSettings({}, values).streamReplies);
  // The intent carries the wanted position and does not flip the stored one: false is written even
  // though the values already say off.
  for (const bool on : {true, false}) {
    EXPECT_EQ(run({}, values, advanced::SetStreamReplies{on}).steps,
              (Steps{step::Write{"streamReplies", PrefValue(on)}}));
  }
  values.streamReplies = true;
  EXPECT_TRUE(viewAdvancedSettings({}, values).streamReplies);
}

TEST(AdvancedSettings, ProbabilityStaysWithinItsSliderAndLockOnlySwitchesOffHere) {
  AdvancedSettingsValues values;
  EXPECT_EQ(run({}, values, advanced::SetStoryProbability{0.5}).steps,
            (Steps{step::Write{"VelmoraStoryProb", PrefValue(0.5)}}));
  // A value outside the slider is refused with an error, not clamped to the nearest end; 0.5
  // itself is still accepted.
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SetStoryProbability{0.51}).ok());
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SetStoryProbability{-0.1}).ok());
  // Switching the lock off also removes the two stored lock entries, after the flag has been
  // written.
  EXPECT_EQ(run({}, values, advanced::SwitchLockOff{}).steps,
            (Steps{step::Write{"shouldLockApp", PrefValue(false)}, step::Remove{"lockPasscodeHash"},
                   step::Remove{"lockPasskey"}}));
  // Served to other devices, the lock is what keeps the conversation private.
  values.shouldLockApp = true;
  // When the lock is required, the same intent that succeeded above is refused.
  values.lockRequired = true;
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SwitchLockOff{}).ok());
}

}  // namespace
}  // namespace velmora::ui::settings
