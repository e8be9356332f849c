/*
 * Checks the three stages of the basic settings screen: reading values from a preference store,
 * turning them into labels and texts with viewBasicSettings, and turning an intent into steps with
 * updateBasicSettings. The update takes nothing but the intent, so acceptance cannot depend on
 * what is stored. Its steps are compared and not carried out.
 */
#include "ui/settings/basic_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/preference_store.h"
#include "support/temp_dir.h"

namespace velmora::ui::settings {
namespace {

using platform::PrefValue;

TEST(BasicSettings, AFreshInstallationReadsThisScreensDefaults) {
  testing::TempDir dir;
  // The database is opened in a new temporary directory and holds no preferences, so everything
  // read returns here is a default and not a stored value.
  auto prefs = platform::openSqlitePreferenceStore(dir.path() / "prefs.sqlite");
  ASSERT_TRUE(prefs.ok());
  const BasicSettingsView view = viewBasicSettings(BasicSettingsValues::read(*prefs.value()));
  EXPECT_EQ(view.modeLabel, "Voice");
  EXPECT_EQ(view.memoryLengthLabel, "Medium");
  EXPECT_FALSE(view.soundControls);
  EXPECT_EQ(view.volumeText, "60");
  EXPECT_EQ(view.values.selectedBackgroundSound, "breath");
  EXPECT_EQ(view.temperatureText, "1.0");
  EXPECT_TRUE(view.values.allowNSFW);
  EXPECT_TRUE(view.nsfwNote);
}

TEST(BasicSettings, SliderLinesTruncateTheVolumeAndRoundTheTemperature) {
  struct Case {
    double volume;
    std::string volumeText;
    double temperature;
    std::string temperatureText;
  };
  // The volume loses its fraction, so 59.9 gives "59" and 0.4 gives "0". The temperature is
  // rounded to one decimal: 1.96 gives "2.0", and 0.25, an exact tie that a double holds without
  // error, goes to the even digit and gives "0.2".
  const Case cases[] = {{60.0, "60", 1.0, "1.0"}, {59.9, "59", 0.25, "0.2"}, {0.4, "0", 2.0, "2.0"},
                        {100.0, "100", 1.96, "2.0"}};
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
  // A sound must match an offered name exactly: "breath" has no extension, so "breath.mp3" is
  // refused, as is a path. The memory length is stored as a number, 3 for Long, while mode and
  // language are stored as text. The ends of a range are allowed, as 2.0 and 0.0 show, but 2.01,
  // 100.5 and -1.0 are refused.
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
    SCOPED_TRACE(i);
    const auto steps = updateBasicSettings(cases[i].intent);
    // This has to stop the test on a mismatch: if an intent marked as refused were accepted, the
    // comparison below would dereference an empty optional.
    ASSERT_EQ(steps.ok(), cases[i].write.has_value());
    if (steps.ok()) {
      EXPECT_EQ(steps.value(), Steps{*cases[i].write});
    }
  }
}

}  // namespace
}  // namespace velmora::ui::settings
