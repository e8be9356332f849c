/*
 * Covers the basic settings page from stored preferences to labels and from controls to writes.
 * BasicSettingsValues::read fills the values from a preference store, viewBasicSettings turns them
 * into text, and updateBasicSettings maps one intent to a list of steps or refuses it. The first
 * two tests use a real SQLite store in a temporary directory, because what is read when nothing
 * has been stored matters there; the others need no store.
 */
#include "ui/settings/basic_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/preference_store.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "support/temp_dir.h"
#include "ui/setup/onboarding_screen.h"

namespace velmora::ui::settings {
namespace {

using platform::PrefValue;

TEST(BasicSettings, AFreshInstallationReadsThisScreensDefaults) {
  testing::TempDir dir;
  // The directory object is declared before the store, so the store is destroyed first, while the
  // directory object still exists.
  auto prefs = platform::openSqlitePreferenceStore(dir.path() / "prefs.sqlite");
  ASSERT_TRUE(prefs.ok());
  const BasicSettingsView view = viewBasicSettings(BasicSettingsValues::read(*prefs.value()));
  // With nothing stored this page falls back to chat mode, which it labels Voice. The onboarding
  // test below depends on that differing from the conversation's default.
  EXPECT_EQ(view.modeLabel, "Voice");
  EXPECT_EQ(view.memoryLengthLabel, "Medium");
  EXPECT_FALSE(view.soundControls);
  EXPECT_EQ(view.volumeText, "60");
  EXPECT_EQ(view.values.selectedBackgroundSound, "breath");
  EXPECT_EQ(view.temperatureText, "1.0");
  EXPECT_TRUE(view.values.allowNSFW);
  EXPECT_TRUE(view.nsfwNote);
}

// Basic Settings reads "mode" with a default of its own (`chat`) that
// differs from the conversation's: onboarding stores the conversation's, so
// the picker never shows a mode the conversation is not in.
TEST(BasicSettings, AfterOnboardingTheChatModeIsTheOneTheConversationIsIn) {
  using velmora::settings::Mode;
  // Never stored is the telling case: if onboarding wrote no mode, this page would read chat while
  // the conversation read chathistory. The other two check that a mode chosen earlier survives
  // onboarding.
  const std::optional<Mode> storedBefore[] = {std::nullopt, Mode::chat, Mode::chathistory};
  for (const std::optional<Mode> before : storedBefore) {
    SCOPED_TRACE(before ? velmora::settings::rawValue(*before) : "never stored");
    testing::TempDir dir;
    auto opened = platform::openSqlitePreferenceStore(dir.path() / "prefs.sqlite");
    ASSERT_TRUE(opened.ok());
    platform::PreferenceStore& prefs = *opened.value();
    if (before) {
      ASSERT_TRUE(prefs.setValue("mode", std::string(velmora::settings::rawValue(*before))).ok());
    }

    // Read before onboarding completes, because the mode found here is handed on to
    // completeOnboarding, whose writes then store it.
    const setup::OnboardingValues onboarding = setup::OnboardingValues::read(prefs);
    ASSERT_TRUE(setup::applyPreferenceWrites(prefs, setup::completeOnboarding(setup::initialCharacterChoice(), "Sam",
                                                                              velmora::settings::Language::English,
                                                                              onboarding.mode))
                    .ok());
    // Reads the mode through the conversation's own key and default, independently of this page,
    // so that the two readings can be compared.
    const Mode conversation = velmora::settings::readPreference(prefs, velmora::settings::keys::mode);
    EXPECT_EQ(conversation, before.value_or(Mode::chathistory));
    const BasicSettingsView view = viewBasicSettings(BasicSettingsValues::read(prefs));
    EXPECT_EQ(view.values.mode, conversation);
    EXPECT_EQ(view.modeLabel, conversation == Mode::chat ? "Voice" : "Text");
  }
}

TEST(BasicSettings, SliderLinesTruncateTheVolumeAndRoundTheTemperature) {
  struct Case {
    double volume;
    std::string volumeText;
    double temperature;
    std::string temperatureText;
  };
  // The volume drops its fraction, so 59.9 shows as 59 and 0.4 as 0. The temperature is rounded to
  // one decimal: 1.96 becomes 2.0, and 0.25, an exact tie in binary, goes to the even digit and
  // shows 0.2. Negative zero must show no minus sign in either text.
  const Case cases[] = {{60.0, "60", 1.0, "1.0"},    {59.9, "59", 0.25, "0.2"}, {0.4, "0", 2.0, "2.0"},
                        {100.0, "100", 1.96, "2.0"}, {-0.0, "0", -0.0, "0.0"}};
  for (const Case& c : cases) {
    BasicSettingsValues values;
    values.backgroundVolume = c.volume;
    values.modelTemperature = c.temperature;
    const BasicSettingsView view = viewBasicSettings(values);
    EXPECT_EQ(view.volumeText, c.volumeText) << c.volume;
    EXPECT_EQ(view.temperatureText, c.temperatureText) << c.temperature;
  }
}

TEST(BasicSettings, EachControlWritesItsKeyAndRefusesWhatItDoesNotOffer) {
  struct Case {
    BasicSettingsIntent intent;
    std::optional<step::Write> write;  // nullopt: refused
  };
  // Sounds must match an offered name exactly: breath is accepted, but breath.mp3 is not.
  // Transcribe is a real mode that this page does not offer, so it is refused as well. Mode and
  // language are stored as text, while the memory length is stored as a 64-bit integer, 3 for
  // Long. Numbers beyond a slider's range are refused rather than clamped, as with 2.01 for the
  // temperature.
  const Case cases[] = {
      {basic::SetSoundType{"breath"}, step::Write{"selectedBackgroundSound", PrefValue(std::string("breath"))}},
      {basic::SetSoundType{"convinent-store.mp3"},
       step::Write{"selectedBackgroundSound", PrefValue(std::string("convinent-store.mp3"))}},
      {basic::SetSoundType{"breath.mp3"}, std::nullopt},
      {basic::SetSoundType{"../x.mp3"}, std::nullopt},
      {basic::SetMode{Mode::chathistory}, step::Write{"mode", PrefValue(std::string("chathistory"))}},
      {basic::SetMode{Mode::transcribe}, std::nullopt},
      {basic::SetMemoryLength{MemoryLength::Long}, step::Write{"selectedMemoryLength", PrefValue(std::int64_t{3})}},
      {basic::SetLanguage{Language::TraditionChinese},
       step::Write{"language", PrefValue(std::string("TraditionChinese"))}},
      {basic::SetTemperature{2.0}, step::Write{"modelTemperature", PrefValue(2.0)}},
      {basic::SetTemperature{2.01}, std::nullopt},
      {basic::SetVolume{0.0}, step::Write{"backgroundVolume", PrefValue(0.0)}},
      {basic::SetVolume{100.5}, std::nullopt},
      {basic::SetVolume{-1.0}, std::nullopt},
      {basic::SetBackgroundSound{true}, step::Write{"enableBackgroundSound", PrefValue(true)}},
      {basic::SetBackgroundPhoto{false}, step::Write{"backgroundPhoto", PrefValue(false)}},
      {basic::SetAllowNSFW{false}, step::Write{"allowNSFW", PrefValue(false)}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index identifies the failing row, since the cases carry no name of their own.
    SCOPED_TRACE(i);
    const auto steps = updateBasicSettings(cases[i].intent);
    // Has to stop the test on a mismatch: an intent accepted against expectation would otherwise
    // lead to dereferencing an empty optional below.
    ASSERT_EQ(steps.ok(), cases[i].write.has_value());
    if (steps.ok()) {
      // Comparing with a one-element list also checks that an accepted control writes its own key
      // and nothing else.
      EXPECT_EQ(steps.value(), Steps{*cases[i].write});
    }
  }
}

}  // namespace
}  // namespace velmora::ui::settings
