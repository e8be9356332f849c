#include "ui/settings/voice_settings.h"

#include "platform/text.h"
#include "services/voice_catalogue.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/settings/slider_text.h"

namespace velmora::ui::settings {
namespace {

namespace keys = velmora::settings::keys;
using velmora::settings::readPreference;

// Only the length is tested, in characters; nothing here checks that such a voice exists.
bool isVoiceId(std::string_view text) { return platform::text::characterCount(text) == kVoiceIdLength; }

// Both ends are allowed. NaN fails both comparisons and is refused as well.
bool isUnitValue(double value) { return value >= 0.0 && value <= 1.0; }

class Updater : TransitionBuilder<VoiceSettingsTransition> {
 public:
  Updater(VoiceSettingsState state, const VoiceSettingsValues& values)
      : TransitionBuilder({std::move(state), {}}), values_(values) {}

  Outcome operator()(const voice::SetHighQuality& set) { return write(keys::useHighQualitySpeech, set.on); }
  Outcome operator()(const voice::SelectVoice& select) {
    if (!services::findVoice(services::voicesForGender(values_.agentGender), select.voiceID)) {
      return platform::Error::own("No such voice for this character");
    }
    // Only a change of the selection plays a sample.
    if (select.voiceID == values_.voiceID) return done();
    emit(step::PlayVoiceSample{select.voiceID, values_.agentGender});
    return done();
  }
  Outcome operator()(const voice::ToggleMoreVoices&) {
    state().showPasteVoiceIdTextField = !state().showPasteVoiceIdTextField;
    return done();
  }
  Outcome operator()(const voice::CustomVoiceEdited& edited) { return write(keys::customeinputVoiceId, edited.text); }
  Outcome operator()(const voice::SubmitCustomVoice&) {
    state().customeVoiceIdIsValid = isVoiceId(values_.customeinputVoiceId);
    if (state().customeVoiceIdIsValid) state().showPasteVoiceIdTextField = false;
    state().showVoiceIdUpdateAlert = true;
    return done();
  }
  Outcome operator()(const voice::ClearCustomVoice&) { return write(keys::customeinputVoiceId, std::string()); }
  Outcome operator()(const voice::DismissAlert&) {
    state().showVoiceIdUpdateAlert = false;
    return done();
  }
  Outcome operator()(const voice::ToggleParameters&) {
    state().showVoiceParameterSlider = !state().showVoiceParameterSlider;
    return done();
  }
  Outcome operator()(const voice::SetStability& set) {
    if (!isUnitValue(set.value)) return platform::Error::own("Stability is out of range");
    return write(keys::voiceStability, set.value);
  }
  Outcome operator()(const voice::SetSimilarityBoost& set) {
    if (!isUnitValue(set.value)) return platform::Error::own("Similarity Boost is out of range");
    return write(keys::voiceSimilarityBoost, set.value);
  }

 private:
  // A reference is enough because the Updater does not outlive the updateVoiceSettings call that
  // owns it.
  const VoiceSettingsValues& values_;
};

}  // namespace

VoiceSettingsValues VoiceSettingsValues::read(const platform::PreferenceStore& prefs) {
  return {
      .useHighQualitySpeech = readPreference(prefs, keys::useHighQualitySpeech),
      .voiceID = readPreference(prefs, keys::voiceID),
      .voiceStability = readPreference(prefs, keys::voiceStability),
      .voiceSimilarityBoost = readPreference(prefs, keys::voiceSimilarityBoost),
      .customeinputVoiceId = readPreference(prefs, keys::customeinputVoiceId),
      .agentGender = readPreference(prefs, keys::agentGender),
  };
}

platform::Result<VoiceSettingsTransition> updateVoiceSettings(VoiceSettingsState state,
                                                              const VoiceSettingsValues& values,
                                                              const VoiceSettingsIntent& intent) {
  Updater updater(std::move(state), values);
  return std::visit(updater, intent);
}

VoiceSettingsView viewVoiceSettings(const VoiceSettingsState& state, const VoiceSettingsValues& values) {
  // The custom row needs both a closed paste field and a full-length identifier: with 12
  // characters stored and the field closed, neither appears.
  VoiceSettingsView view{
      .state = state,
      .useHighQualitySpeech = values.useHighQualitySpeech,
      .voices = {},
      .customeinputVoiceId = values.customeinputVoiceId,
      .customVoiceRow = !state.showPasteVoiceIdTextField && isVoiceId(values.customeinputVoiceId),
      .stabilityText = oneDecimal(values.voiceStability),
      .similarityText = oneDecimal(values.voiceSimilarityBoost),
      .voiceStability = values.voiceStability,
      .voiceSimilarityBoost = values.voiceSimilarityBoost,
      .alertTitle = "",
      .alertMessage = "",
  };
  for (const services::VoiceEntry& entry : services::voicesForGender(values.agentGender)) {
    // Selection goes by identifier. If the stored voice is not in this gender's list, for instance
    // after the gender changed, no row is selected.
    view.voices.push_back({std::string(entry.name), std::string(entry.voiceID), entry.voiceID == values.voiceID});
  }
  if (state.showVoiceIdUpdateAlert) {
    view.alertTitle = state.customeVoiceIdIsValid ? "Success" : "Error";
    view.alertMessage = state.customeVoiceIdIsValid ? "Your VoiceID modification has taken effect."
                                                    : "The VoiceID is incorrect, please refer to the guide.";
  }
  return view;
}

}  // namespace velmora::ui::settings
