/*
 * Exercises the advanced settings screen through its two functions. updateAdvancedSettings takes
 * the screen state, the stored values and one intent, and gives either the next state with a list
 * of steps or an error. viewAdvancedSettings turns state and values into what the page shows. The
 * steps are compared and not carried out, so the values do not follow from an earlier update, and
 * each test sets them by hand before the next stage.
 */
#include "ui/settings/advanced_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/setup/text_limit.h"

namespace velmora::ui::settings {
namespace {

using platform::PrefValue;

// 3 + 24 + 24 = 51 characters, with letters and digits both present. The masking tests rely on
// this length: ten characters shown leave 41 asterisks.
const std::string kValidKey = "sk-" + std::string(24, 'A') + std::string(24, '7');

// For intents that must be accepted. A refusal is recorded as a failure with its description, and
// a default transition is returned so that the test can go on without reading the value of a
// failed result. Tests that expect a refusal call updateAdvancedSettings directly.
AdvancedSettingsTransition run(AdvancedSettingsState state, const AdvancedSettingsValues& values,
                               const AdvancedSettingsIntent& intent) {
  auto next = updateAdvancedSettings(std::move(state), values, intent);
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().description);
  return next.ok() ? std::move(next).value() : AdvancedSettingsTransition{};
}

TEST(AdvancedSettings, SaveChecksTheWholeStoredKeyAgainstThePattern) {
  struct Case {
    std::string key;
    bool accepted;
  };
  // Accepted is "sk-" followed by 48 letters or digits. 47 and 49 are refused, and so is a tail of
  // the right length, 23 + 1 + 24 = 48, that has "-" or "_" in it. A space at either end is
  // refused too, so the key is not trimmed before the check.
  const Case cases[] = {
      {kValidKey, true},
      {"sk-" + std::string(47, 'a'), false},
      {"sk-" + std::string(49, 'a'), false},
      {"sk-" + std::string(23, 'a') + "-" + std::string(24, 'a'), false},
      {"sk-" + std::string(23, 'a') + "_" + std::string(24, 'a'), false},
      {" " + kValidKey, false},
      {kValidKey + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    AdvancedSettingsValues values;
    values.useMyKey = true;
    values.myAPIKey = c.key;
    const AdvancedSettingsTransition checked = run({}, values, advanced::CheckKey{});
    EXPECT_EQ(checked.state.checkedKeyInvalid, !c.accepted) << "\"Your API Key is invalid\"";
    EXPECT_EQ(checked.state.showAPIKeyValidAlert, c.accepted);
    // A refused key produces no write at all. The refusal lives in the screen state alone, and
    // apikeyValid is written only on success.
    const Steps expected = c.accepted ? Steps{step::Write{"apikeyValid", PrefValue(true)}} : Steps{};
    EXPECT_EQ(checked.steps, expected);
  }
}

TEST(AdvancedSettings, TheKeyIsStoredAsTypedOnlyWhileNotAccepted) {
  AdvancedSettingsValues values;
  values.useMyKey = true;
  EXPECT_EQ(run({}, values, advanced::KeyEdited{"sk-ab"}).steps,
            (Steps{step::Write{"myAPIKey", PrefValue(std::string("sk-ab"))}}));
  // Once apikeyValid is stored as true, typing is refused. EditKey below is the way back, because
  // it writes the flag as false.
  values.apikeyValid = true;
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::KeyEdited{"x"}).ok());

  // Starts from a refused check to show that both EditKey and switching the own key off clear the
  // mark. Neither writes myAPIKey, so the stored text survives.
  AdvancedSettingsState invalid;
  invalid.checkedKeyInvalid = true;
  const AdvancedSettingsTransition edit = run(invalid, values, advanced::EditKey{});
  EXPECT_FALSE(edit.state.checkedKeyInvalid);
  EXPECT_EQ(edit.steps, (Steps{step::Write{"apikeyValid", PrefValue(false)}}));

  const AdvancedSettingsTransition off = run(invalid, values, advanced::SetUseMyKey{false});
  EXPECT_FALSE(off.state.checkedKeyInvalid);
  EXPECT_EQ(off.steps, (Steps{step::Write{"useMyKey", PrefValue(false)}})) << "key and its state are kept";
}

TEST(AdvancedSettings, MaskShowsTheFirstTenCharactersThenOneAsteriskEach) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The valid key gives 51 - 10 = 41 asterisks, and text of up to ten characters is shown whole.
  // In the last row the two characters after the digits take 2 and 4 bytes but give two asterisks,
  // so the mask counts characters and not bytes.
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
  AdvancedSettingsView view = viewAdvancedSettings({}, values);
  EXPECT_FALSE(view.maskedKey.has_value()) << "the page keeps what is typed";
  // keyStored tells the page that a key exists without handing over its text.
  EXPECT_TRUE(view.keyStored);
  values.apikeyValid = true;
  view = viewAdvancedSettings({}, values);
  ASSERT_TRUE(view.maskedKey.has_value());
  EXPECT_EQ(*view.maskedKey, kValidKey.substr(0, 10) + std::string(41, '*'));
  EXPECT_EQ(view.keySymbol, "key.fill");
}

TEST(AdvancedSettings, TheThemeIsCutAtThreeHundredBytesWhileItsEditorIsOpen) {
  AdvancedSettingsValues values;
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::ThemeEdited{"x"}).ok()) << "editor closed";

  // Whether the editor is open is kept in the state and not in the stored values, so the state
  // returned by the toggle has to be passed on for ThemeEdited to be accepted.
  AdvancedSettingsState editing = run({}, values, advanced::ToggleThemeEditing{}).state;
  ASSERT_TRUE(editing.isEditing);
  const AdvancedSettingsTransition fits = run(editing, values, advanced::ThemeEdited{std::string(300, 't')});
  EXPECT_FALSE(fits.state.showMaxInputAlert);
  EXPECT_EQ(fits.steps, (Steps{step::Write{"VelmoraStoryTheme", PrefValue(std::string(300, 't'))}}));

  // One byte over the limit. The edit is shortened and not refused: the first 300 bytes are still
  // written, in the same transition that raises the alert.
  const AdvancedSettingsTransition cut = run(editing, values, advanced::ThemeEdited{std::string(301, 't')});
  EXPECT_TRUE(cut.state.showMaxInputAlert);
  EXPECT_EQ(cut.state.alertMessage, setup::kStoryThemeLimitMessage);
  EXPECT_EQ(cut.steps, (Steps{step::Write{"VelmoraStoryTheme", PrefValue(std::string(300, 't'))}}));
  EXPECT_FALSE(run(cut.state, values, advanced::DismissLimitAlert{}).state.showMaxInputAlert);
  EXPECT_FALSE(run(editing, values, advanced::ToggleThemeEditing{}).state.isEditing) << "cross or tick end it";
}

TEST(AdvancedSettings, AppIconFlipsThePreferenceAtOnceAndTellsThePage) {
  AdvancedSettingsValues values;
  // The icon switch comes before the write, and both are issued before any AppIconResult arrives.
  // The result intent only adds a log line.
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

  // The haptics row depends on the mode, but its label and symbol follow isHapticsOn even while
  // the row is hidden.
  values.mode = velmora::settings::Mode::chathistory;
  values.isHapticsOn = false;
  values.allowStory = false;
  view = viewAdvancedSettings({}, values);
  EXPECT_FALSE(view.hapticsRow);
  EXPECT_EQ(view.hapticsLabel, "Haptics Off");
  EXPECT_EQ(view.hapticsSymbol, "water.waves.slash");
  EXPECT_EQ(view.storySymbol, "book");
}

TEST(AdvancedSettings, ProbabilityStaysWithinItsSliderAndLockOnlySwitchesOffHere) {
  AdvancedSettingsValues values;
  EXPECT_EQ(run({}, values, advanced::SetStoryProbability{0.5}).steps,
            (Steps{step::Write{"VelmoraStoryProb", PrefValue(0.5)}}));
  // The upper end, 0.5, is accepted above. Values outside the range are refused and not clamped,
  // so no step comes out of them.
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SetStoryProbability{0.51}).ok());
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SetStoryProbability{-0.1}).ok());
  // Switching the lock off also removes the stored passcode hash and passkey, so neither is left
  // in the preferences once the lock is gone.
  EXPECT_EQ(run({}, values, advanced::SwitchLockOff{}).steps,
            (Steps{step::Write{"shouldLockApp", PrefValue(false)}, step::Remove{"lockPasscodeHash"},
                   step::Remove{"lockPasskey"}}));
  // Served to other devices, the lock is what keeps the conversation private.
  values.shouldLockApp = true;
  values.lockRequired = true;
  EXPECT_FALSE(updateAdvancedSettings({}, values, advanced::SwitchLockOff{}).ok());
}

}  // namespace
}  // namespace velmora::ui::settings
