// Basic settings: the conversation language, the chat mode, the memory
// length, the conversation background and its ambience sound, and the model
// settings. Every control writes its preference at once; the engine, the
// conversation screen and the ambience player read them when they next need
// them.
//
// This screen declares its own defaults for two keys: "mode" reads as
// `chat` and "enableBackgroundSound" as off while never written.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "settings/setting_types.h"
#include "ui/settings/screen_steps.h"

namespace velmora::ui::settings {

using velmora::settings::Language;
using velmora::settings::MemoryLength;
using velmora::settings::Mode;

struct BasicSettingsValues {
  Mode mode = Mode::chat;
  Language language = Language::English;
  MemoryLength memoryLength = MemoryLength::Medium;
  bool backgroundPhoto = true;
  bool enableBackgroundSound = false;
  std::string selectedBackgroundSound = "breath";
  double backgroundVolume = 60.0;
  double modelTemperature = 1.0;
  bool allowNSFW = true;

  static BasicSettingsValues read(const platform::PreferenceStore& prefs);
};

namespace basic {
struct SetLanguage {
  Language language;
};
// Only `chat` ("Voice") and `chathistory` ("Text") are offered.
struct SetMode {
  Mode mode;
};
struct SetMemoryLength {
  MemoryLength length;
};
struct SetBackgroundPhoto {
  bool on;
};
struct SetBackgroundSound {
  bool on;
};
// A stored value of the ambience table (audio::kAmbienceSounds).
struct SetSoundType {
  std::string value;
};
struct SetVolume {  // 0 … 100
  double volume;
};
struct SetTemperature {  // 0 … 2
  double temperature;
};
struct SetAllowNSFW {
  bool on;
};
}  // namespace basic

using BasicSettingsIntent =
    std::variant<basic::SetLanguage, basic::SetMode, basic::SetMemoryLength, basic::SetBackgroundPhoto,
                 basic::SetBackgroundSound, basic::SetSoundType, basic::SetVolume, basic::SetTemperature,
                 basic::SetAllowNSFW>;

// The writes an intent makes; an error, and nothing to write, for a mode
// the picker does not offer, a sound outside the table or a slider value
// outside its range.
platform::Result<Steps> updateBasicSettings(const BasicSettingsIntent& intent);

// What the screen shows beyond the stored values.
struct BasicSettingsView {
  BasicSettingsValues values;
  std::string modeLabel;         // "Voice" / "Text" ("" for a mode the picker lacks)
  std::string memoryLengthLabel;  // "Short" / "Medium" / "Long"
  bool soundControls = false;    // sound picker and volume shown
  std::string volumeText;        // the volume truncated toward zero: "59" for 59.9
  std::string temperatureText;   // one decimal: "1.0"
  bool nsfwNote = false;         // "Allowing NSFW content impedes normal speech synthesis."
};
BasicSettingsView viewBasicSettings(const BasicSettingsValues& values);

}  // namespace velmora::ui::settings
