#include "audio/recognition_pocketsphinx.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/transcoding_ffmpeg.h"

namespace velmora::audio {

using platform::Error;
using platform::Result;

namespace {

// The rate and format the acoustic model was trained on.
constexpr int kModelSampleRate = 16'000;
// Samples handed to the decoder at a time; cancellation is checked between blocks.
constexpr std::size_t kDecodeBlock = kModelSampleRate / 2;

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using DecoderPtr = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

std::filesystem::path acousticModel(const PocketSphinxOptions& o) { return o.modelDir / "en-us"; }
std::filesystem::path languageModel(const PocketSphinxOptions& o) { return o.modelDir / "en-us.lm.bin"; }
std::filesystem::path dictionary(const PocketSphinxOptions& o) { return o.modelDir / "cmudict-en-us.dict"; }

bool modelPresent(const PocketSphinxOptions& o) {
  std::error_code ignored;
  return std::filesystem::is_directory(acousticModel(o), ignored) &&
         std::filesystem::is_regular_file(languageModel(o), ignored) &&
         std::filesystem::is_regular_file(dictionary(o), ignored);
}

Result<DecoderPtr> loadDecoder(const PocketSphinxOptions& o) {
  if (!modelPresent(o)) return Error::own("Speech model not found in " + o.modelDir.string());
  std::vector<std::string> arguments = {"velmora",
                                        "-hmm",   acousticModel(o).string(),
                                        "-lm",    languageModel(o).string(),
                                        "-dict",  dictionary(o).string(),
                                        "-samprate", std::to_string(kModelSampleRate),
                                        "-logfn", "/dev/null"};
  arguments.insert(arguments.end(), o.decoderSettings.begin(), o.decoderSettings.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (config == nullptr) return Error::own("Invalid speech decoder settings");
  DecoderPtr decoder(ps_init(config));
  cmd_ln_free_r(config);
  if (!decoder) return Error::own("Could not load the speech model from " + o.modelDir.string());
  return decoder;
}

// The audio file as 16 kHz mono 16-bit samples, at most `maxSamples` of them.
Result<std::vector<std::int16_t>> decodeForModel(const std::filesystem::path& file, std::size_t maxSamples) {
  auto input = ffmpeg::openFile(file);
  if (!input.ok()) return input.error();
  auto reader = ffmpeg::DecodedAudioReader::open(std::move(input).value(), {kModelSampleRate, AV_SAMPLE_FMT_S16});
  if (!reader.ok()) return reader.error();
  std::vector<std::int16_t> samples;
  auto read = reader.value().readAll([&](const std::uint8_t* data, int count) {
    const auto* first = reinterpret_cast<const std::int16_t*>(data);
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), maxSamples - samples.size());
    samples.insert(samples.end(), first, first + take);
    return samples.size() < maxSamples;
  });
  if (!read.ok()) return read.error();
  return samples;
}

class SphinxTask final : public RecognitionTask {
 public:
  void cancel() override { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace

class PocketSphinxWorker {
 public:
  struct Job {
    std::shared_ptr<SphinxTask> task;
    std::filesystem::path file;
    SpeechRecognizer::AnswerHandler handler;
  };

  explicit PocketSphinxWorker(PocketSphinxOptions o) : options(std::move(o)) {}

  const PocketSphinxOptions options;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;  // guarded by mutex
  bool stopping = false;  // guarded by mutex
  std::thread thread;

  DecoderPtr decoder;  // worker thread only

  void enqueue(Job job) {
    std::lock_guard lock(mutex);
    if (stopping) return;
    jobs.push_back(std::move(job));
    wake.notify_one();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      runJob(job);
    }
  }

  platform::Status ensureDecoder() {
    if (decoder) return platform::okStatus();
    auto loaded = loadDecoder(options);
    if (!loaded.ok()) return loaded.error();
    decoder = std::move(loaded).value();
    return platform::okStatus();
  }

  void runJob(const Job& job) {
    if (job.task->cancelled()) return;
    auto answer = transcribe(job);
    if (answer.ok() && !answer.value().has_value()) return;  // cancelled midway
    if (job.task->cancelled()) return;
    if (!answer.ok()) {
      job.handler(RecognitionAnswer{std::nullopt, answer.error()});
    } else {
      job.handler(RecognitionAnswer{RecognitionResult{*answer.value(), true}, std::nullopt});
    }
  }

  // The recognised text, nullopt when the task was cancelled on the way.
  Result<std::optional<std::string>> transcribe(const Job& job) {
    if (auto ready = ensureDecoder(); !ready.ok()) return ready.error();
    auto samples =
        decodeForModel(job.file, static_cast<std::size_t>(options.maxAudio.count()) * kModelSampleRate);
    if (!samples.ok()) return samples.error();
    const auto& audio = samples.value();
    if (ps_start_utt(decoder.get()) < 0) return Error::own("The speech decoder could not start");
    for (std::size_t at = 0; at < audio.size(); at += kDecodeBlock) {
      if (job.task->cancelled()) {
        ps_end_utt(decoder.get());
        return std::optional<std::string>{};
      }
      std::size_t count = std::min(kDecodeBlock, audio.size() - at);
      if (ps_process_raw(decoder.get(), audio.data() + at, count, FALSE, FALSE) < 0) {
        ps_end_utt(decoder.get());
        return Error::own("The speech decoder failed");
      }
    }
    if (ps_end_utt(decoder.get()) < 0) return Error::own("The speech decoder failed");
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder.get(), &score);
    return std::optional<std::string>(hypothesis != nullptr ? hypothesis : "");
  }
};

namespace {

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  SphinxRecognizer(std::shared_ptr<PocketSphinxWorker> worker, bool available)
      : worker_(std::move(worker)), available_(available), locale_(PocketSphinxRecognition::kLocale) {}

  const std::string& locale() const override { return locale_; }
  bool isAvailable() const override { return available_; }

  std::shared_ptr<RecognitionTask> recognitionTask(std::filesystem::path audioFile, bool /*reportPartialResults*/,
                                                   AnswerHandler handler) override {
    // Only final answers are ever produced, so partial results need no switch.
    auto task = std::make_shared<SphinxTask>();
    worker_->enqueue({task, std::move(audioFile), std::move(handler)});
    return task;
  }

 private:
  std::shared_ptr<PocketSphinxWorker> worker_;
  bool available_;
  std::string locale_;
};

}  // namespace

std::vector<std::string> PocketSphinxOptions::defaultDecoderSettings() {
  // Measured on read and on conversational English (docs/PERFORMANCE.md):
  // the flat-lexicon second pass costs time and, with this language model,
  // words; scoring six Gaussians per frame instead of four wins a few back.
  return {"-fwdflat", "no", "-topn", "6"};
}

PocketSphinxRecognition::PocketSphinxRecognition(PocketSphinxOptions options)
    : worker_(std::make_shared<PocketSphinxWorker>(std::move(options))) {
  PocketSphinxWorker* worker = worker_.get();
  worker_->thread = std::thread([worker] { worker->run(); });
}

PocketSphinxRecognition::~PocketSphinxRecognition() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
    worker_->jobs.clear();
    worker_->wake.notify_one();
  }
  worker_->thread.join();
}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognition::recognizerFor(std::string_view locale) {
  if (locale != kLocale) return nullptr;
  return std::make_shared<SphinxRecognizer>(worker_, modelPresent(worker_->options));
}

}  // namespace velmora::audio
