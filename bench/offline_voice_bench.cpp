// Which offline English voice to ship: every candidate reads the 30
// conversational sentences of english_sentences.txt, and each reading is
// timed (warm: the engine started and the voice loaded, one sentence read
// before the clock starts) and then transcribed by PocketSphinx the way a
// voice turn is (the recorder resamples it to 16 kHz mono). Intelligibility
// is the recogniser's word accuracy on those readings; speed is the median
// and the longest time to synthesise one sentence.
//
// espeak-ng and Flite run in this process. Festival is a separate program:
// one festival process reads all sentences from a script and stamps the
// clock (a `date` child, a millisecond or two) around each synthesis.
//
// One iteration per voice; the figures are counters (ms, word_accuracy).
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/recognition_of_file.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/transcoder.h"
#include "audio/word_accuracy.h"
#include "support/temp_dir.h"

extern "C" {
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_kal(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

struct Pcm {
  std::vector<short> samples;
  int sampleRate = 0;
};

std::vector<std::string> sentences() {
  std::vector<std::string> lines;
  std::ifstream in(std::string(VELMORA_BENCH_DIR) + "/english_sentences.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The words a listener would write down: lower case, punctuation dropped,
// apostrophes kept ("Let's" -> "let's"), as the recogniser's dictionary spells them.
std::string referenceWords(const std::string& sentence) {
  std::string words;
  for (unsigned char c : sentence) {
    if (std::isalpha(c) || c == '\'') {
      words += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      words += ' ';
    }
  }
  return words;
}

void writeWav(const std::filesystem::path& file, const Pcm& pcm) {
  const auto put32 = [](std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [](std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream out(file, std::ios::binary);
  const auto dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * sizeof(short));
  out.write("RIFF", 4);
  put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, static_cast<std::uint32_t>(pcm.sampleRate));
  put32(out, static_cast<std::uint32_t>(pcm.sampleRate) * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, dataBytes);
  out.write(reinterpret_cast<const char*>(pcm.samples.data()), dataBytes);
}

// What a voice read: one file per sentence and the milliseconds each took.
struct Readings {
  std::vector<std::filesystem::path> files;
  std::vector<double> milliseconds;
};

// Reads every sentence with an in-process engine, after one untimed reading.
Readings readInProcess(const std::function<Pcm(const std::string&)>& synthesize, const testing::TempDir& dir,
                       const std::vector<std::string>& texts) {
  Readings readings;
  (void)synthesize(texts.front());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto started = Clock::now();
    const Pcm pcm = synthesize(texts[i]);
    readings.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    readings.files.push_back(dir.file("sentence" + std::to_string(i) + ".wav"));
    writeWav(readings.files.back(), pcm);
  }
  return readings;
}

int collectEspeakSamples(short* samples, int count, espeak_EVENT* events) {
  if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* pcm = static_cast<std::vector<short>*>(events->user_data);
    pcm->insert(pcm->end(), samples, samples + count);
  }
  return 0;
}

Readings readWithEspeak(const std::string& voice, const testing::TempDir& dir, const std::vector<std::string>& texts) {
  static const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  espeak_SetSynthCallback(collectEspeakSamples);
  espeak_SetVoiceByName(voice.c_str());
  return readInProcess(
      [](const std::string& text) {
        Pcm pcm{{}, sampleRate};
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm.samples);
        return pcm;
      },
      dir, texts);
}

Readings readWithFlite(cst_voice* (*registerVoice)(const char*), const testing::TempDir& dir,
                       const std::vector<std::string>& texts) {
  static const int started = flite_init();
  (void)started;
  cst_voice* voice = registerVoice(nullptr);
  return readInProcess(
      [voice](const std::string& text) {
        cst_wave* wave = flite_text_to_wave(text.c_str(), voice);
        Pcm pcm{{wave->samples, wave->samples + wave->num_samples}, wave->sample_rate};
        delete_wave(wave);
        return pcm;
      },
      dir, texts);
}

// One festival process reads every sentence (and one before them, untimed)
// and writes the clock in nanoseconds before and after each.
Readings readWithFestival(const std::string& voice, const testing::TempDir& dir,
                          const std::vector<std::string>& texts) {
  const auto stamps = dir.file("stamps.txt");
  const auto script = dir.file("read.scm");
  std::ofstream scm(script);
  scm << "(" << voice << ")\n";
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  scm << "(utt.synth (Utterance Text " << quoted(texts.front()) << "))\n";
  Readings readings;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    readings.files.push_back(dir.file("sentence" + std::to_string(i) + ".wav"));
    scm << "(system \"date +%s%N >> " << stamps.string() << "\")\n"
        << "(set! u (utt.synth (Utterance Text " << quoted(texts[i]) << ")))\n"
        << "(system \"date +%s%N >> " << stamps.string() << "\")\n"
        << "(utt.save.wave u \"" << readings.files.back().string() << "\" 'riff)\n";
  }
  scm.close();
  if (std::system(("festival --batch '" + script.string() + "' >/dev/null 2>&1").c_str()) != 0) return {};
  std::ifstream in(stamps);
  for (long long before = 0, after = 0; in >> before >> after;) {
    readings.milliseconds.push_back(static_cast<double>(after - before) / 1e6);
  }
  return readings;
}

void report(benchmark::State& state, const Readings& readings, const std::vector<std::string>& texts,
            const testing::TempDir& dir) {
  if (readings.milliseconds.size() != texts.size()) {
    state.SkipWithError("the voice did not read every sentence");
    return;
  }
  static audio::PocketSphinxRecognition recognition;
  testing::WordScore score;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto heard = audio::transcribeAudioFile(readings.files[i], dir.file("recording.m4a"), "en-US", recognition);
    score.add(referenceWords(texts[i]), heard ? heard.value() : "");
  }
  auto sorted = readings.milliseconds;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_ms"] = (sorted[sorted.size() / 2] + sorted[(sorted.size() - 1) / 2]) / 2;
  state.counters["max_ms"] = sorted.back();
  state.counters["word_accuracy"] = score.accuracy();
}

template <typename Read>
void runVoice(benchmark::State& state, Read read) {
  audio::quietCodecMessages();
  const auto texts = sentences();
  if (texts.empty()) {
    state.SkipWithError("english_sentences.txt is missing");
    return;
  }
  for (auto _ : state) {
    testing::TempDir dir;
    const Readings readings = read(dir, texts);
    report(state, readings, texts, dir);
  }
}

void BM_Espeak(benchmark::State& state, const std::string& voice) {
  runVoice(state, [&](const testing::TempDir& dir, const auto& texts) { return readWithEspeak(voice, dir, texts); });
}
BENCHMARK_CAPTURE(BM_Espeak, en_us_f3, std::string("en-us+f3"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Espeak, en_us_m3, std::string("en-us+m3"))->Iterations(1)->Unit(benchmark::kSecond);

void BM_Flite(benchmark::State& state, cst_voice* (*registerVoice)(const char*)) {
  runVoice(state,
           [&](const testing::TempDir& dir, const auto& texts) { return readWithFlite(registerVoice, dir, texts); });
}
BENCHMARK_CAPTURE(BM_Flite, cmu_us_slt, register_cmu_us_slt)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Flite, cmu_us_rms, register_cmu_us_rms)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Flite, cmu_us_awb, register_cmu_us_awb)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Flite, cmu_us_kal, register_cmu_us_kal)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Flite, cmu_us_kal16, register_cmu_us_kal16)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Festival(benchmark::State& state, const std::string& voice) {
  runVoice(state,
           [&](const testing::TempDir& dir, const auto& texts) { return readWithFestival(voice, dir, texts); });
}
BENCHMARK_CAPTURE(BM_Festival, cmu_us_slt_arctic_hts, std::string("voice_cmu_us_slt_arctic_hts"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
