#include "gateway/speech_synthesis.h"

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gateway/speech_scripts.h"

namespace velmora::gateway {

namespace {

// A short pause after the speech, so even an empty text yields audio frames.
constexpr int kTrailingSilenceMilliseconds = 150;
constexpr int kMp3BitrateKbps = 48;
constexpr std::string_view kFallbackLanguage = "en-us";

// libespeak-ng's single engine: its lock and its sample rate.
struct Espeak {
  std::mutex mutex;
  int sampleRate = 0;  // guarded by mutex; 0 until initialised, < 0 when initialising failed
};

Espeak& espeak() {
  static Espeak engine;
  return engine;
}

int collectSamples(short* samples, int count, espeak_EVENT* events) {
  if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* pcm = static_cast<std::vector<short>*>(events->user_data);
    pcm->insert(pcm->end(), samples, samples + count);
  }
  return 0;  // go on
}

// REQUIRES: engine.mutex held.
platform::Result<int> initialised(Espeak& engine) {
  if (engine.sampleRate == 0) {
    engine.sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (engine.sampleRate > 0) espeak_SetSynthCallback(collectSamples);
  }
  if (engine.sampleRate <= 0) return platform::Error::own("espeak-ng could not start (is espeak-ng-data installed?)");
  return engine.sampleRate;
}

// The espeak-ng voice name of `language` with the gender's variant.
std::string voiceName(std::string_view language, SynthesisGender gender) {
  return std::string(language) + (gender == SynthesisGender::female ? "+f3" : "+m3");
}

// Selects the voice and returns its language: `voice.language`, or American
// English when espeak-ng does not know it. REQUIRES: engine.mutex held.
std::optional<std::string> selectVoice(const SynthesisVoice& voice) {
  for (const std::string& language : {voice.language, std::string(kFallbackLanguage)}) {
    if (espeak_SetVoiceByName(voiceName(language, voice.gender).c_str()) == EE_OK) return language;
  }
  return std::nullopt;
}

struct Pcm {
  std::vector<short> samples;
  int sampleRate = 0;
};

// Each run of the text is read by a voice that writes its script (see
// voiceRuns), so espeak-ng never hands a word on twice.
platform::Result<Pcm> speak(std::string_view text, const SynthesisVoice& voice) {
  Espeak& engine = espeak();
  std::lock_guard lock(engine.mutex);
  const auto rate = initialised(engine);
  if (!rate) return rate.error();
  const std::optional<std::string> language = selectVoice(voice);
  if (!language) return platform::Error::own("espeak-ng has no voice for " + voice.language);
  Pcm pcm;
  pcm.sampleRate = rate.value();
  std::string selected = *language;
  for (const VoiceRun& run : voiceRuns(text, *language)) {
    if (run.language != selected) {
      // A run no installed voice writes is skipped rather than handed to a
      // voice that would pass it on.
      if (espeak_SetVoiceByName(voiceName(run.language, voice.gender).c_str()) != EE_OK) continue;
      selected = run.language;
    }
    const auto status = espeak_Synth(run.text.c_str(), run.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                     nullptr, &pcm.samples);  // espeak reads up to the NUL
    if (status != EE_OK) return platform::Error::own("espeak-ng could not speak the text");
  }
  return pcm;
}

struct LameCloser {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

platform::Result<std::string> encodeMp3(Pcm pcm) {
  pcm.samples.resize(pcm.samples.size() + static_cast<std::size_t>(pcm.sampleRate) * kTrailingSilenceMilliseconds / 1000, 0);
  std::unique_ptr<lame_global_flags, LameCloser> lame(lame_init());
  if (!lame) return platform::Error::own("the MP3 encoder could not start");
  lame_set_in_samplerate(lame.get(), pcm.sampleRate);
  lame_set_out_samplerate(lame.get(), pcm.sampleRate);
  lame_set_num_channels(lame.get(), 1);
  lame_set_mode(lame.get(), MONO);
  lame_set_brate(lame.get(), kMp3BitrateKbps);
  lame_set_quality(lame.get(), 5);
  lame_set_write_id3tag_automatic(lame.get(), 0);
  if (lame_init_params(lame.get()) < 0) return platform::Error::own("the MP3 encoder refused its settings");

  const int count = static_cast<int>(pcm.samples.size());
  std::string mp3(static_cast<std::size_t>(count) * 5 / 4 + 7200, '\0');
  auto* out = reinterpret_cast<unsigned char*>(mp3.data());
  const int encoded = lame_encode_buffer(lame.get(), pcm.samples.data(), pcm.samples.data(), count, out,
                                         static_cast<int>(mp3.size()));
  if (encoded < 0) return platform::Error::own("the MP3 encoder failed");
  const int flushed = lame_encode_flush(lame.get(), out + encoded, static_cast<int>(mp3.size()) - encoded);
  if (flushed < 0) return platform::Error::own("the MP3 encoder failed");
  mp3.resize(static_cast<std::size_t>(encoded + flushed));
  return mp3;
}

}  // namespace

platform::Result<std::string> synthesizeMp3(std::string_view text, const SynthesisVoice& voice) {
  auto pcm = speak(text, voice);
  if (!pcm) return pcm.error();
  return encodeMp3(std::move(pcm).value());
}

}  // namespace velmora::gateway
