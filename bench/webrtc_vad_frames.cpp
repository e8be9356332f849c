// WebRTC's voice activity detector (its GMM detector behind the audio
// processing module's VoiceDetection, Debian's libwebrtc-audio-processing
// 0.3) on 16 kHz mono 16-bit PCM read from standard input: one line per
// likelihood setting, "<setting> " then one '1' (voice) or '0' per 10 ms
// frame. bench/vad/compare_vad.mjs runs it and scores the decisions.
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 16'000;
constexpr std::size_t kFrameSamples = kSampleRate / 100;

std::string decisions(const std::vector<std::int16_t>& samples, webrtc::VoiceDetection::Likelihood likelihood) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->voice_detection()->Enable(true);
  apm->voice_detection()->set_likelihood(likelihood);
  apm->voice_detection()->set_frame_size_ms(10);
  std::string out;
  webrtc::AudioFrame frame;
  for (std::size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
    frame.sample_rate_hz_ = kSampleRate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = kFrameSamples;
    std::memcpy(frame.data_, samples.data() + at, kFrameSamples * sizeof(std::int16_t));
    if (apm->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) {
      std::cerr << "webrtc: ProcessStream failed\n";
      std::exit(1);
    }
    out += apm->voice_detection()->stream_has_voice() ? '1' : '0';
  }
  return out;
}

}  // namespace

int main() {
  std::vector<char> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  const std::pair<const char*, webrtc::VoiceDetection::Likelihood> settings[] = {
      {"very_low", webrtc::VoiceDetection::kVeryLowLikelihood},
      {"low", webrtc::VoiceDetection::kLowLikelihood},
      {"moderate", webrtc::VoiceDetection::kModerateLikelihood},
      {"high", webrtc::VoiceDetection::kHighLikelihood},
  };
  for (const auto& [name, likelihood] : settings) std::cout << name << ' ' << decisions(samples, likelihood) << '\n';
  return 0;
}
