// VoicePreview: what the voice picker does when the user chooses a voice:
// store the choice and play that voice's short sample.
//
// Sample addresses are configuration: a JSON object mapping a voice
// identifier to the address of an MP3 sample. A voice without an address
// (or with one that is not an http(s) address) plays nothing.
//
// Threads: MainQueue only. The output, store and log must outlive it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "audio/audio_output.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::audio {

// voice identifier -> sample address
using VoicePreviewAddresses = std::map<std::string, std::string, std::less<>>;

// Reads the addresses from a JSON object of strings. A missing file gives
// no addresses; a file that is not such an object is an error.
platform::Result<VoicePreviewAddresses> loadVoicePreviewAddresses(const std::filesystem::path& file);

class VoicePreview {
 public:
  VoicePreview(AudioOutput& output, platform::PreferenceStore& prefs, platform::Log& log,
               VoicePreviewAddresses addresses);

  // For a voice of the list `agentGender` selects: stores it in "voiceID",
  // sets the audio session for playback without mixing (a failure is the
  // line "Failed to set audio session category: ..." and no sample), and
  // streams its sample. A voice in neither that list does nothing.
  void playPreview(std::string_view voiceID, std::string_view agentGender);

 private:
  AudioOutput& output_;
  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  const VoicePreviewAddresses addresses_;
};

}  // namespace velmora::audio
