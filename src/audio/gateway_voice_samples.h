// GatewayVoiceSamples: voice samples spoken by the high-quality speech client
// through the speech gateway (the offline gateway's voice too), for voices
// without a published sample. A sample is a short fixed sentence, kept in
// the documents folder as "voice-sample-<voice identifier>.mp3" and made
// only once per voice; its address is `addressPrefix` + that name.
//
// Threads: makeSample on the MainQueue; `done` runs on the MainQueue. The
// client and platform must outlive every request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "audio/voice_preview.h"
#include "platform/platform.h"
#include "services/elevenlabs_text2speech_api.h"

namespace velmora::audio {

inline constexpr std::string_view kVoiceSampleText = "Hello! This is how I sound. I hope you like my voice.";

class GatewayVoiceSamples final : public VoiceSampleMaker {
 public:
  GatewayVoiceSamples(const platform::Platform& platform, services::ElevenLabsText2SpeechAPI& speech,
                      std::string addressPrefix);

  void makeSample(std::string_view voiceID, std::function<void(platform::Result<std::string>)> done) override;

  // "voice-sample-<voiceID>.mp3"
  static std::string sampleFileName(std::string_view voiceID);

 private:
  platform::Platform platform_;
  services::ElevenLabsText2SpeechAPI& speech_;
  const std::string addressPrefix_;
};

}  // namespace velmora::audio
