// VoicePreview: what the voice picker does when the user chooses a voice:
// store the choice and play that voice's short sample.
//
// Sample addresses are configuration: a JSON object mapping a voice
// identifier to the address of an MP3 sample. A voice without an address
// has a sample made for it when a VoiceSampleMaker is given (so voices of
// the offline gateway can be heard too), else plays nothing; one whose
// address is not an http(s) address plays nothing.
//
// Threads: MainQueue only. The output, store and log must outlive it.
#pragma once

#include <filesystem>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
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

// Makes a short sample of a voice on demand. MainQueue.
class VoiceSampleMaker {
 public:
  virtual ~VoiceSampleMaker() = default;
  // Calls `done` once, on the MainQueue, with the address the output can
  // stream the sample from, or the reason there is none.
  virtual void makeSample(std::string_view voiceID,
                          std::function<void(platform::Result<std::string> address)> done) = 0;
};

class VoicePreview {
 public:
  // `maker` may be null; it must outlive the preview.
  VoicePreview(AudioOutput& output, platform::PreferenceStore& prefs, platform::Log& log,
               VoicePreviewAddresses addresses, VoiceSampleMaker* maker = nullptr);

  // For a voice of the list `agentGender` selects: stores it in "voiceID",
  // sets the audio session for playback without mixing (a failure is the
  // line "Failed to set audio session category: ..." and no sample), and
  // streams its sample. A voice in neither that list does nothing. A made
  // sample that arrives after a later choice is not played.
  void playPreview(std::string_view voiceID, std::string_view agentGender);

 private:
  void playMadeSample(std::string_view voiceID);

  AudioOutput& output_;
  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  const VoicePreviewAddresses addresses_;
  VoiceSampleMaker* const maker_;
  std::uint64_t choices_ = 0;  // counts choices, so only the newest made sample plays
  // Expires with the preview: samples made later are dropped.
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmora::audio
