/*
 * Turns each change on the basic settings screen into a preference write, and the stored
 * preferences into what the screen draws. BasicSettingsValues::read collects the values,
 * viewBasicSettings adds labels and number texts to them, and updateBasicSettings answers an
 * intent with steps or an out-of-range error. No state is kept between calls, and the caller
 * carries out the steps, so a change shows only after the values are read again.
 */
#include "ui/settings/basic_settings.h"

#include <algorithm>

#include "audio/audio_player_manager.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/settings/slider_text.h"

namespace velmora::ui::settings {
namespace {

namespace keys = velmora::settings::keys;
using velmora::settings::readPreference;

constexpr auto kModeKey = withDefault(keys::mode, Mode::chat);
// Used for reading, where the default matters; SetBackgroundSound writes through the plain key.
constexpr auto kBackgroundSoundKey = withDefault(keys::enableBackgroundSound, false);

constexpr double kMaxVolume = 100.0;
constexpr double kMaxTemperature = 2.0;

platform::Error outOfRange(std::string_view what) {
  return platform::Error::own(std::string(what) + " is out of range");
}

// Both ends are allowed: with a high of 100.0, 100.0 passes and 100.1 does not. NaN fails the
// comparisons, so it is refused as well.
bool within(double value, double high) { return value >= 0.0 && value <= high; }

// Takes no current values, so each intent is judged on its own. An accepted intent yields exactly
// one write step, a refused one an error and no step.
struct Updater {
  platform::Result<Steps> operator()(const basic::SetLanguage& set) const {
    return Steps{writeStep(keys::language, set.language)};
  }
  platform::Result<Steps> operator()(const basic::SetMode& set) const {
    // Accepts just the two modes that modeLabel has a text for.
    if (set.mode != Mode::chat && set.mode != Mode::chathistory) return outOfRange("Chat mode");
    return Steps{writeStep(keys::mode, set.mode)};
  }
  platform::Result<Steps> operator()(const basic::SetMemoryLength& set) const {
    return Steps{writeStep(keys::selectedMemoryLength, set.length)};
  }
  platform::Result<Steps> operator()(const basic::SetBackgroundPhoto& set) const {
    return Steps{writeStep(keys::backgroundPhoto, set.on)};
  }
  platform::Result<Steps> operator()(const basic::SetBackgroundSound& set) const {
    return Steps{writeStep(keys::enableBackgroundSound, set.on)};
  }
  platform::Result<Steps> operator()(const basic::SetSoundType& set) const {
    // The value must match an entry of kAmbienceSounds, so this screen cannot store a sound that
    // the table does not list.
    const bool known = std::any_of(audio::kAmbienceSounds.begin(), audio::kAmbienceSounds.end(),
                                   [&set](const audio::AmbienceSound& sound) { return sound.value == set.value; });
    if (!known) return outOfRange("Sound type");
    return Steps{writeStep(keys::selectedBackgroundSound, set.value)};
  }
  platform::Result<Steps> operator()(const basic::SetVolume& set) const {
    if (!within(set.volume, kMaxVolume)) return outOfRange("Volume");
    return Steps{writeStep(keys::backgroundVolume, set.volume)};
  }
  platform::Result<Steps> operator()(const basic::SetTemperature& set) const {
    if (!within(set.temperature, kMaxTemperature)) return outOfRange("Temperature");
    return Steps{writeStep(keys::modelTemperature, set.temperature)};
  }
  platform::Result<Steps> operator()(const basic::SetAllowNSFW& set) const {
    return Steps{writeStep(keys::allowNSFW, set.on)};
  }
};

std::string modeLabel(Mode mode) {
  switch (mode) {
    case Mode::chat: return "Voice";
    case Mode::chathistory: return "Text";
    // A stored mode that this screen does not offer gets an empty label instead of a wrong one.
    default: return "";
  }
}

std::string memoryLengthLabel(MemoryLength length) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when one is added. The return after the switch serves a value that matches no enumerator.
  switch (length) {
    case MemoryLength::Short: return "Short";
    case MemoryLength::Medium: return "Medium";
    case MemoryLength::Long: return "Long";
  }
  return "";
}

}  // namespace

BasicSettingsValues BasicSettingsValues::read(const platform::PreferenceStore& prefs) {
  return {
      .mode = readPreference(prefs, kModeKey),
      .language = readPreference(prefs, keys::language),
      .memoryLength = readPreference(prefs, keys::selectedMemoryLength),
      .backgroundPhoto = readPreference(prefs, keys::backgroundPhoto),
      .enableBackgroundSound = readPreference(prefs, kBackgroundSoundKey),
      .selectedBackgroundSound = readPreference(prefs, keys::selectedBackgroundSound),
      .backgroundVolume = readPreference(prefs, keys::backgroundVolume),
      .modelTemperature = readPreference(prefs, keys::modelTemperature),
      .allowNSFW = readPreference(prefs, keys::allowNSFW),
  };
}

platform::Result<Steps> updateBasicSettings(const BasicSettingsIntent& intent) {
  return std::visit(Updater{}, intent);
}

// The values travel along with the texts derived from them, so controls and labels come from one
// snapshot. The sound controls follow the background sound switch, and the note follows allowNSFW.
BasicSettingsView viewBasicSettings(const BasicSettingsValues& values) {
  return {
      .values = values,
      .modeLabel = modeLabel(values.mode),
      .memoryLengthLabel = memoryLengthLabel(values.memoryLength),
      .soundControls = values.enableBackgroundSound,
      .volumeText = wholeNumber(values.backgroundVolume),
      .temperatureText = oneDecimal(values.modelTemperature),
      .nsfwNote = values.allowNSFW,
  };
}

}  // namespace velmora::ui::settings
