// Voice input speed: recognition's real-time factor with the model loaded
// (and the word accuracy it reaches on the same read English), a cold start
// that includes loading the model, what is left to do once a recording heard
// while it was made ends, and transcoding a 10-second recording into the
// recording format from a browser's WebM/Opus stream and from raw PCM.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_fixtures.h"
#include "audio/recognition_of_file.h"
#include "audio/recognition_pocketsphinx.h"
#include "audio/speech_corpus.h"
#include "audio/transcoder.h"
#include "audio/word_accuracy.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

// The read sentences as recording files, and a 10-second stretch of the same
// speech as a browser would stream it (WebM/Opus) and as raw 48 kHz PCM.
struct Material {
  testing::TempDir dir;
  std::vector<testing::SpokenSentence> recordings;  // wav replaced by the recording file
  double audioSeconds = 0;
  std::vector<std::uint8_t> webm10s;
  std::vector<std::uint8_t> pcm10s;

  Material() {
    audio::quietCodecMessages();
    for (const auto& sentence : testing::librivoxSentences()) {
      auto file = dir.file(sentence.wav.stem().string() + ".m4a");
      if (!audio::recordAudioFile(sentence.wav, file).ok()) continue;
      audioSeconds += testing::readAudioFacts(file).seconds;
      recordings.push_back({file, sentence.transcript});
    }
    std::string inputs;
    for (const auto& sentence : testing::librivoxSentences()) inputs += " -i '" + sentence.wav.string() + "'";
    const std::string cut = " -filter_complex concat=n=5:v=0:a=1 -t 10";
    std::string webm = "ffmpeg -nostdin -loglevel error -y" + inputs + cut + " -c:a libopus -b:a 32k -ar 48000 '" +
                       dir.file("speech.webm").string() + "'";
    std::string pcm = "ffmpeg -nostdin -loglevel error -y" + inputs + cut + " -f s16le -ar 48000 -ac 1 '" +
                      dir.file("speech.pcm").string() + "'";
    if (std::system(webm.c_str()) == 0) webm10s = testing::readBytes(dir.file("speech.webm"));
    if (std::system(pcm.c_str()) == 0) pcm10s = testing::readBytes(dir.file("speech.pcm"));
  }
};

Material& material() {
  static Material m;
  return m;
}

audio::RecognitionAnswer transcribe(audio::SpeechRecognizer& recognizer, const std::filesystem::path& file) {
  auto answer = std::make_shared<std::promise<audio::RecognitionAnswer>>();
  auto future = answer->get_future();
  auto task = recognizer.recognitionTask(file, false, [answer](audio::RecognitionAnswer a) { answer->set_value(a); });
  return future.get();
}

void BM_RecognitionRealTimeFactor(benchmark::State& state) {
  auto& m = material();
  audio::PocketSphinxRecognition recognition;
  auto recognizer = recognition.recognizerFor("en-US");
  if (m.recordings.empty() || !recognizer->isAvailable()) {
    state.SkipWithError("no speech material or no model");
    return;
  }
  (void)transcribe(*recognizer, m.recordings.front().wav);  // loads the model
  testing::WordScore score;
  double busySeconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    for (const auto& recording : m.recordings) {
      auto started = Clock::now();
      std::clock_t cpuStarted = std::clock();
      auto answer = transcribe(*recognizer, recording.wav);
      busySeconds += std::chrono::duration<double>(Clock::now() - started).count();
      cpuSeconds += static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
      score.add(recording.transcript, answer.result ? answer.result->bestTranscription : "");
    }
  }
  const double audioSeconds = m.audioSeconds * static_cast<double>(state.iterations());
  // Wall time swings with the machine's load; the process's CPU time is the
  // steadier figure (the waiting thread adds next to nothing).
  state.counters["rtf"] = busySeconds / audioSeconds;
  state.counters["rtf_cpu"] = cpuSeconds / audioSeconds;
  state.counters["word_accuracy"] = score.accuracy();
  state.counters["audio_s"] = m.audioSeconds;
}
BENCHMARK(BM_RecognitionRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

// A first transcription of a 3-second sentence, model load included.
void BM_ColdStartShortSentence(benchmark::State& state) {
  auto& m = material();
  const auto& shortest = m.recordings.at(1).wav;
  for (auto _ : state) {
    audio::PocketSphinxRecognition recognition;
    benchmark::DoNotOptimize(transcribe(*recognition.recognizerFor("en-US"), shortest));
  }
}
BENCHMARK(BM_ColdStartShortSentence)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// A recording heard while it was made: from its finish to the answer, once
// the recogniser has caught up with the audio (as it does while the user
// speaks, at a real-time factor well under 1). Manual time: only the finish
// counts.
void BM_FinishARecordingHeardWhileMade(benchmark::State& state) {
  audio::PocketSphinxRecognition recognition;
  auto recognizer = recognition.recognizerFor("en-US");
  if (!recognizer->isAvailable()) {
    state.SkipWithError("no model");
    return;
  }
  const auto sentences = testing::librivoxSentences();
  const auto output = material().dir.file("heard.m4a");
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& sentence = sentences.at(next++ % sentences.size());
    auto listener = recognizer->listenTo(output);
    if (!audio::recordAudioFile(sentence.wav, output, listener).ok()) state.SkipWithError("recording failed");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto answer = std::make_shared<std::promise<audio::RecognitionAnswer>>();
    auto answered = answer->get_future();
    auto started = Clock::now();
    auto task = listener->finish([answer](audio::RecognitionAnswer a) { answer->set_value(std::move(a)); });
    answered.wait();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}
BENCHMARK(BM_FinishARecordingHeardWhileMade)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// Streams 10 seconds of input in 16 KiB chunks and completes the recording.
void transcodeTenSeconds(benchmark::State& state, const std::vector<std::uint8_t>& input,
                         audio::AudioInputFormat format) {
  if (input.empty()) {
    state.SkipWithError("the ffmpeg tool could not make the input");
    return;
  }
  const auto output = material().dir.file("recording.m4a");
  for (auto _ : state) {
    auto transcoder = audio::RecordingTranscoder::start(output, format);
    for (std::size_t at = 0; at < input.size(); at += 16 * 1024) {
      transcoder.value()->write(std::span(input).subspan(at, std::min<std::size_t>(16 * 1024, input.size() - at)));
    }
    if (!transcoder.value()->finish().ok()) state.SkipWithError("transcoding failed");
  }
}

void BM_TranscodeTenSecondsWebmOpus(benchmark::State& state) {
  transcodeTenSeconds(state, material().webm10s, audio::AudioInputFormat::container());
}
BENCHMARK(BM_TranscodeTenSecondsWebmOpus)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TranscodeTenSecondsPcm48k(benchmark::State& state) {
  transcodeTenSeconds(state, material().pcm10s,
                      audio::AudioInputFormat::pcm(audio::AudioInputFormat::Encoding::pcmS16le, 48'000, 1));
}
BENCHMARK(BM_TranscodeTenSecondsPcm48k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
