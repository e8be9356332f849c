// Voice settings: the high-quality voice switch, the voice picker over the
// catalogue list of the character's gender (choosing another row stores the
// voice and plays its sample; the selected row does nothing), the pasted voice identifier with its submit check
// and result alert, and the stability and similarity sliders. Everything it
// changes is a preference the next spoken reply reads.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "ui/settings/screen_steps.h"

namespace velmora::ui::settings {

struct VoiceSettingsValues {
  bool useHighQualitySpeech = true;
  std::string voiceID;
  double voiceStability = 0.0;
  double voiceSimilarityBoost = 0.0;
  std::string customeinputVoiceId;
  std::string agentGender;  // "female" selects the female list, anything else the male one

  static VoiceSettingsValues read(const platform::PreferenceStore& prefs);
};

// Screen state; every field starts false each time the screen is built.
struct VoiceSettingsState {
  bool showPasteVoiceIdTextField = false;
  bool showVoiceIdUpdateAlert = false;
  bool customeVoiceIdIsValid = false;
  bool showVoiceParameterSlider = false;
  bool operator==(const VoiceSettingsState&) const = default;
};

namespace voice {
struct SetHighQuality {
  bool on;
};
// A row of the picker, by identifier (two rows share the name "Emma").
struct SelectVoice {
  std::string voiceID;
};
struct ToggleMoreVoices {};
// A keystroke in the paste field: stored as typed.
struct CustomVoiceEdited {
  std::string text;
};
struct SubmitCustomVoice {};
struct ClearCustomVoice {};  // the cross mark
struct DismissAlert {};
struct ToggleParameters {};  // "Advanced settings"
struct SetStability {        // 0 … 1, stored unrounded
  double value;
};
struct SetSimilarityBoost {  // 0 … 1, stored unrounded
  double value;
};
}  // namespace voice

using VoiceSettingsIntent =
    std::variant<voice::SetHighQuality, voice::SelectVoice, voice::ToggleMoreVoices, voice::CustomVoiceEdited,
                 voice::SubmitCustomVoice, voice::ClearCustomVoice, voice::DismissAlert, voice::ToggleParameters,
                 voice::SetStability, voice::SetSimilarityBoost>;

struct VoiceSettingsTransition {
  VoiceSettingsState state;
  Steps steps;
};

// An error, with nothing changed, for a voice outside the character's list
// or a slider value outside 0 … 1.
platform::Result<VoiceSettingsTransition> updateVoiceSettings(VoiceSettingsState state,
                                                              const VoiceSettingsValues& values,
                                                              const VoiceSettingsIntent& intent);

// A pasted identifier takes effect when it has exactly this many characters.
inline constexpr std::size_t kVoiceIdLength = 20;

struct VoiceRow {
  std::string name;
  std::string voiceID;
  bool selected = false;
};

struct VoiceSettingsView {
  VoiceSettingsState state;
  bool useHighQualitySpeech = true;
  std::vector<VoiceRow> voices;  // the character's list, in order
  std::string customeinputVoiceId;
  bool customVoiceRow = false;  // "VoiceID: " row with the cross (paste field closed, 20 characters)
  std::string stabilityText;    // one decimal
  std::string similarityText;   // one decimal
  double voiceStability = 0.0;
  double voiceSimilarityBoost = 0.0;
  std::string alertTitle;    // "Success" / "Error" while the alert is shown
  std::string alertMessage;
};
VoiceSettingsView viewVoiceSettings(const VoiceSettingsState& state, const VoiceSettingsValues& values);

}  // namespace velmora::ui::settings
