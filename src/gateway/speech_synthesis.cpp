#include "gateway/speech_synthesis.h"

#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>
#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/speech_scripts.h"
#include "platform/isolated_work.h"

extern "C" {
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
}

namespace velmora::gateway {

namespace {

// A short pause after the speech, so even an empty text yields audio frames.
constexpr int kTrailingSilenceMilliseconds = 150;
constexpr int kMp3BitrateKbps = 48;
constexpr std::string_view kFallbackLanguage = "en-us";
constexpr const char* kFliteName = "Flite";
constexpr const char* kEspeakName = "espeak-ng";
// A reply of the longest text the speech endpoint takes is read in a few
// seconds; a child still busy after this is stuck.
constexpr std::chrono::seconds kSynthesisTimeout{30};

// espeak-ng calls this from within espeak_Synth for each chunk of samples; user_data is the vector
// that speak() passed in. The closing call carries no samples and adds nothing.
int collectSamples(short* samples, int count, espeak_EVENT* events) {
  if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* pcm = static_cast<std::vector<short>*>(events->user_data);
    pcm->insert(pcm->end(), samples, samples + count);
  }
  return 0;  // go on
}

// The espeak-ng voice name of `language` with the gender's variant.
std::string voiceName(std::string_view language, SynthesisGender gender) {
  return std::string(language) + (gender == SynthesisGender::female ? "+f3" : "+m3");
}

// What the child process hands back: one status byte, then for kSpoken the
// sample rate and the samples in the machine's own byte order.
enum SpeechStatus : char { kSpoken = 'k', kNoEngine = 'e', kNoVoice = 'v', kNotSpoken = 's' };

template <typename T>
void appendRaw(std::string& bytes, const T* data, std::size_t count) {
  if (count > 0) bytes.append(reinterpret_cast<const char*>(data), count * sizeof(T));
}

// The text cut for the chosen voice and, should espeak-ng not know its
// language, for American English: cut here, since the child must not use
// ICU (another thread may hold its locks when the child is forked).
// `byFlite` when Flite reads all of it (see readsWithFlite).
struct SpeechPlan {
  std::string language;
  SynthesisGender gender;
  std::vector<VoiceRun> runs;
  std::vector<VoiceRun> fallbackRuns;
  bool byFlite = false;
};

// American English is read by Flite: its CMU voices are understood far
// better than espeak-ng's and still take well under 100 ms a sentence
// (bench/offline_voice_bench). Only a text wholly in the scripts the
// English voice writes goes there; one with words another voice must read
// stays with espeak-ng, which hands each run to its own voice.
bool readsWithFlite(const SynthesisVoice& voice, const std::vector<VoiceRun>& runs) {
  return voice.language == kFallbackLanguage &&
         std::all_of(runs.begin(), runs.end(), [](const VoiceRun& run) { return run.language == kFallbackLanguage; });
}

// Flite's voices for each gender, registered once in this process before
// any child is forked, so each child starts with them loaded; whatever
// Flite changes while reading stays in that child.
cst_voice* fliteVoice(SynthesisGender gender) {
  static cst_voice* const female = (flite_init(), register_cmu_us_slt(nullptr));
  static cst_voice* const male = register_cmu_us_rms(nullptr);
  return gender == SynthesisGender::female ? female : male;
}

// Flite's voices read at 16 kHz; an empty text still needs a rate.
constexpr int kFliteSampleRate = 16'000;

// Reads the plan's text with Flite: the status byte and the samples, as
// readRuns answers.
std::string readWithFlite(const SpeechPlan& plan, cst_voice* voice) {
  if (voice == nullptr) return std::string(1, kNoVoice);
  std::string text;
  for (const VoiceRun& run : plan.runs) text += run.text;
  int sampleRate = kFliteSampleRate;
  std::vector<short> samples;
  if (!text.empty()) {
    cst_wave* wave = flite_text_to_wave(text.c_str(), voice);
    if (wave == nullptr) return std::string(1, kNotSpoken);
    sampleRate = wave->sample_rate;
    samples.assign(wave->samples, wave->samples + wave->num_samples);
    delete_wave(wave);
  }
  std::string bytes(1, kSpoken);
  appendRaw(bytes, &sampleRate, 1);
  appendRaw(bytes, samples.data(), samples.size());
  return bytes;
}

// Starts an engine; its sample rate, or 0 or less when it could not start.
int startEngine() {
  const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (sampleRate > 0) espeak_SetSynthCallback(collectSamples);
  return sampleRate;
}

// Reads each run with its voice on the engine started at `sampleRate`; the
// status byte and, when spoken, the samples.
std::string readRuns(const SpeechPlan& plan, int sampleRate) {
  if (sampleRate <= 0) return std::string(1, kNoEngine);
  std::string_view selected = plan.language;
  const std::vector<VoiceRun>* runs = &plan.runs;
  if (espeak_SetVoiceByName(voiceName(selected, plan.gender).c_str()) != EE_OK) {
    selected = kFallbackLanguage;
    runs = &plan.fallbackRuns;
    if (espeak_SetVoiceByName(voiceName(selected, plan.gender).c_str()) != EE_OK) return std::string(1, kNoVoice);
  }
  std::vector<short> samples;
  for (const VoiceRun& run : *runs) {
    if (run.language != selected) {
      // A run no installed voice writes is skipped rather than handed to a
      // voice that would pass it on.
      if (espeak_SetVoiceByName(voiceName(run.language, plan.gender).c_str()) != EE_OK) continue;
      selected = run.language;
    }
    // espeak reads up to the NUL.
    if (espeak_Synth(run.text.c_str(), run.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &samples) != EE_OK) {
      return std::string(1, kNotSpoken);
    }
  }
  std::string bytes(1, kSpoken);
  appendRaw(bytes, &sampleRate, 1);
  appendRaw(bytes, samples.data(), samples.size());
  return bytes;
}

struct Pcm {
  std::vector<short> samples;
  int sampleRate = 0;
};

// GCC 12's AddressSanitizer allocator is not safe across fork(): a child
// forked while another thread allocates waits for ever on the allocator's
// lock. A build with it reads in this process instead, one text at a time
// on the one engine, where the sanitizer itself watches espeak-ng.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReadInChild = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReadInChild = false;
#else
constexpr bool kReadInChild = true;
#endif
#else
constexpr bool kReadInChild = true;
#endif

// A fresh engine in a child process reads the text: a fault the engine has
// left cannot reach this process.
platform::Result<std::string> readInChild(const SpeechPlan& plan) {
  if (plan.byFlite) {
    cst_voice* voice = fliteVoice(plan.gender);
    return platform::runIsolated([&plan, voice] { return readWithFlite(plan, voice); }, kSynthesisTimeout);
  }
  return platform::runIsolated([&plan] { return readRuns(plan, startEngine()); }, kSynthesisTimeout);
}

// This process's engines read the text, one text at a time under their lock.
platform::Result<std::string> readHere(const SpeechPlan& plan) {
  static std::mutex engineLock;
  std::lock_guard lock(engineLock);
  if (plan.byFlite) return readWithFlite(plan, fliteVoice(plan.gender));
  static const int sampleRate = startEngine();
  return readRuns(plan, sampleRate);
}

// Each run of the text is read by a voice that writes its script (see
// voiceRuns), so espeak-ng never hands a word on twice; and, but for a
// sanitizer build, all of it in a child process.
platform::Result<Pcm> speak(std::string_view text, const SynthesisVoice& voice) {
  SpeechPlan plan{voice.language, voice.gender, voiceRuns(text, voice.language), voiceRuns(text, kFallbackLanguage)};
  plan.byFlite = readsWithFlite(voice, plan.runs);
  const std::string engine = plan.byFlite ? kFliteName : kEspeakName;
  auto spoken = kReadInChild ? readInChild(plan) : readHere(plan);
  if (!spoken) return platform::Error::own(engine + " failed on this text: " + spoken.error().description);
  const std::string& bytes = spoken.value();
  if (bytes.empty()) return platform::Error::own(engine + " failed on this text");
  switch (bytes.front()) {
    case kNoEngine: return platform::Error::own("espeak-ng could not start (is espeak-ng-data installed?)");
    case kNoVoice: return platform::Error::own(engine + " has no voice for " + voice.language);
    case kNotSpoken: return platform::Error::own(engine + " could not speak the text");
    default: break;
  }
  Pcm pcm;
  if (bytes.size() < 1 + sizeof pcm.sampleRate) return platform::Error::own(engine + " failed on this text");
  std::memcpy(&pcm.sampleRate, bytes.data() + 1, sizeof pcm.sampleRate);
  const std::size_t offset = 1 + sizeof pcm.sampleRate;
  pcm.samples.resize((bytes.size() - offset) / sizeof(short));
  if (!pcm.samples.empty()) std::memcpy(pcm.samples.data(), bytes.data() + offset, pcm.samples.size() * sizeof(short));
  return pcm;
}

struct LameCloser {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

platform::Result<std::string> encodeMp3(Pcm pcm) {
  // At 22050 Hz this appends 22050 * 150 / 1000 = 3307 zero samples.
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
  // LAME's worst case is 1.25 times the sample count plus 7200 bytes: 22050 samples get 27562 +
  // 7200 = 34762 bytes. The flush writes into what the encode call left free.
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

std::string_view synthesisEngineOf(const SynthesisVoice& voice) {
  return voice.language == kFallbackLanguage ? kFliteName : kEspeakName;
}

platform::Result<std::string> synthesizeMp3(std::string_view text, const SynthesisVoice& voice) {
  auto pcm = speak(text, voice);
  if (!pcm) return pcm.error();
  return encodeMp3(std::move(pcm).value());
}

}  // namespace velmora::gateway
