/*
 * Transcribes speech with PocketSphinx on one worker thread that alone uses the decoder.
 * Recognisers and listeners turn calls into jobs on a queue guarded by a mutex, and the worker
 * runs them in order and calls the answer handlers itself. A recording is decoded while it is made
 * by keeping an utterance open between jobs; if another job needs the decoder meanwhile, the
 * recording is marked interrupted and its finish reads the file instead. Tasks are cancelled
 * through a flag that the worker polls.
 */
#include "audio/recognition_pocketsphinx.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

#include "audio/transcoding_ffmpeg.h"

namespace velmora::audio {

using platform::Error;
using platform::Result;

namespace {

// The rate and format the acoustic model was trained on.
constexpr int kModelSampleRate = 16'000;
// Heard samples go to the decoder without resampling, so differing rates would distort what it
// hears.
static_assert(kModelSampleRate == kListeningSampleRate, "recordings are heard at the model's rate");
// Samples handed to the decoder at a time; cancellation is checked between blocks.
constexpr std::size_t kDecodeBlock = kModelSampleRate / 2;

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using DecoderPtr = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

std::filesystem::path acousticModel(const PocketSphinxOptions& o) { return o.modelDir / "en-us"; }
std::filesystem::path languageModel(const PocketSphinxOptions& o) { return o.modelDir / "en-us.lm.bin"; }
std::filesystem::path dictionary(const PocketSphinxOptions& o) { return o.modelDir / "cmudict-en-us.dict"; }

// The error_code overloads make a missing or unreadable path count as absent instead of throwing.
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
  // The pointers refer into the strings of `arguments`, so they are collected only after the last
  // insertion; growing the vector later could move the strings and leave them dangling.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (config == nullptr) return Error::own("Invalid speech decoder settings");
  DecoderPtr decoder(ps_init(config));
  // Releases this function's reference only; the decoder holds its own. It runs before the null
  // check so that a failed load does not leak the configuration.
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
    // Clips the last block to the room left: with a maximum of 100 samples, 90 held and 30
    // arriving, 10 are taken. The size then equals the maximum and returning false ends the
    // reading.
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), maxSamples - samples.size());
    samples.insert(samples.end(), first, first + take);
    return samples.size() < maxSamples;
  });
  if (!read.ok()) return read.error();
  return samples;
}

// Cancelling only sets a flag, so it returns at once from any thread. The worker looks at it
// before a file is decoded, between blocks and just before answering.
class SphinxTask final : public RecognitionTask {
 public:
  void cancel() override { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

// A recording being heard while it is made. Worker thread only, but for
// `file`, which is set on creation.
struct ListeningSession {
  std::filesystem::path file;
  std::size_t heardSamples = 0;
  // Set when the decoder had to leave this recording (another transcription
  // needed it, or decoding failed): its finish then reads the file.
  bool interrupted = false;
};

}  // namespace

// The queue, the decoder and the thread's loop. Other threads may use enqueue() and the constant
// `options`; the methods that touch the decoder belong to the worker thread and need no lock.
class PocketSphinxWorker {
 public:
  struct Job {
    enum class Kind { transcribeFile, hear, finishListening, dropListening };
    Kind kind = Kind::transcribeFile;
    std::shared_ptr<SphinxTask> task;  // transcribeFile, finishListening
    std::filesystem::path file;        // transcribeFile
    SpeechRecognizer::AnswerHandler handler;  // transcribeFile, finishListening
    std::shared_ptr<ListeningSession> session;  // hear, finishListening, dropListening
    std::vector<std::int16_t> samples;          // hear

    static Job transcribing(std::shared_ptr<SphinxTask> task, std::filesystem::path file,
                            SpeechRecognizer::AnswerHandler handler) {
      Job job;
      job.task = std::move(task);
      job.file = std::move(file);
      job.handler = std::move(handler);
      return job;
    }
    static Job hearing(std::shared_ptr<ListeningSession> session, std::span<const std::int16_t> samples) {
      Job job;
      job.kind = Kind::hear;
      job.session = std::move(session);
      // Copied because the span is the caller's memory and the job runs after hear() has returned.
      job.samples.assign(samples.begin(), samples.end());
      return job;
    }
    static Job finishing(std::shared_ptr<ListeningSession> session, std::shared_ptr<SphinxTask> task,
                         SpeechRecognizer::AnswerHandler handler) {
      Job job;
      job.kind = Kind::finishListening;
      job.session = std::move(session);
      job.task = std::move(task);
      job.handler = std::move(handler);
      return job;
    }
    static Job dropping(std::shared_ptr<ListeningSession> session) {
      Job job;
      job.kind = Kind::dropListening;
      job.session = std::move(session);
      return job;
    }
  };

  explicit PocketSphinxWorker(PocketSphinxOptions o) : options(std::move(o)) {}

  const PocketSphinxOptions options;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;  // guarded by mutex
  bool stopping = false;  // guarded by mutex
  std::thread thread;

  DecoderPtr decoder;  // worker thread only
  // The recording whose utterance is open in the decoder (worker thread only).
  std::shared_ptr<ListeningSession> listening;

  // Listeners and recognisers share ownership of the worker and can outlast the thread. Once
  // stopping is set their jobs are discarded, and handlers in them are not called.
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
        // Stopping wins over queued jobs. Otherwise one job is taken out and the lock released
        // before it runs, so callers can enqueue during a long decode.
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      switch (job.kind) {
        case Job::Kind::transcribeFile:
          // The decoder holds one utterance at a time, so a recording being heard must give way
          // before a file is transcribed.
          leaveListening(true);
          answer(job, transcribeFile(job.file, *job.task));
          break;
        case Job::Kind::hear: hear(job.session, job.samples); break;
        case Job::Kind::finishListening: finishListening(job); break;
        case Job::Kind::dropListening:
          // The decoder may already have moved on to another recording, whose utterance must stay
          // open.
          if (listening == job.session) leaveListening(false);
          break;
      }
    }
  }

  // Loads the model at the first job that needs it, on the worker thread, and keeps it for later
  // ones. A failed load stores nothing, so the next job tries again.
  platform::Status ensureDecoder() {
    if (decoder) return platform::okStatus();
    auto loaded = loadDecoder(options);
    if (!loaded.ok()) return loaded.error();
    decoder = std::move(loaded).value();
    return platform::okStatus();
  }

  // Hands the outcome of `job` to its handler, unless it was cancelled.
  static void answer(const Job& job, const Result<std::optional<std::string>>& outcome) {
    // An outcome has three forms: an error, a text (possibly empty), or no value, which means
    // cancelled and is not answered.
    if (outcome.ok() && !outcome.value().has_value()) return;  // cancelled midway
    if (job.task->cancelled()) return;
    if (!outcome.ok()) {
      job.handler(RecognitionAnswer{std::nullopt, outcome.error()});
    } else {
      job.handler(RecognitionAnswer{RecognitionResult{*outcome.value(), true}, std::nullopt});
    }
  }

  // Closes the utterance of the recording being heard; `interrupted` sends
  // that recording's finish to its file.
  void leaveListening(bool interrupted) {
    if (!listening) return;
    ps_end_utt(decoder.get());
    listening->interrupted = interrupted;
    listening.reset();
  }

  void hear(const std::shared_ptr<ListeningSession>& session, const std::vector<std::int16_t>& samples) {
    if (session->interrupted) return;
    // The first samples of a recording open its utterance, closing that of any other recording. If
    // the decoder cannot start, the session is marked interrupted, later samples are skipped and
    // finishing falls back to the file.
    if (listening != session) {
      leaveListening(true);
      if (!ensureDecoder().ok() || ps_start_utt(decoder.get()) < 0) {
        session->interrupted = true;
        return;
      }
      listening = session;
    }
    const std::size_t limit = static_cast<std::size_t>(options.maxAudio.count()) * kModelSampleRate;
    // Keeps the total within the limit. With a limit of 960,000 samples (60 seconds), 950,000
    // heard and 16,000 arriving, 10,000 are used. The inner minimum keeps the unsigned subtraction
    // from wrapping.
    const std::size_t count = std::min(samples.size(), limit - std::min(limit, session->heardSamples));
    // Past the limit the utterance stays open, so finishing still answers with what was heard up
    // to there.
    if (count == 0) return;
    session->heardSamples += count;
    // The two FALSE arguments ask for the search to run now and say that this block is not the
    // whole utterance.
    if (ps_process_raw(decoder.get(), samples.data(), count, FALSE, FALSE) < 0) leaveListening(true);
  }

  void finishListening(const Job& job) {
    if (listening != job.session) {
      // Nothing heard, or the hearing was interrupted: the file is complete now.
      if (!job.task->cancelled()) answer(job, transcribeFile(job.session->file, *job.task));
      return;
    }
    // The utterance is ended even for a cancelled task, because the next job needs a decoder
    // without an open one; answer() then keeps the result back. The text is read after the end,
    // when it is final.
    listening.reset();
    if (ps_end_utt(decoder.get()) < 0) return answer(job, Error::own("The speech decoder failed"));
    answer(job, hypothesis());
  }

  std::optional<std::string> hypothesis() {
    int32 score = 0;
    const char* text = ps_get_hyp(decoder.get(), &score);
    // No hypothesis becomes an empty string, since an empty optional would be taken for a
    // cancelled task.
    return std::optional<std::string>(text != nullptr ? text : "");
  }

  // The recognised text of `file`, nullopt when the task was cancelled on the way.
  Result<std::optional<std::string>> transcribeFile(const std::filesystem::path& file, const SphinxTask& task) {
    if (task.cancelled()) return std::optional<std::string>{};
    if (auto ready = ensureDecoder(); !ready.ok()) return ready.error();
    auto samples = decodeForModel(file, static_cast<std::size_t>(options.maxAudio.count()) * kModelSampleRate);
    if (!samples.ok()) return samples.error();
    const auto& audio = samples.value();
    if (ps_start_utt(decoder.get()) < 0) return Error::own("The speech decoder could not start");
    // Blocks are 8,000 samples, half a second of audio: 20,000 samples go in as 8,000, 8,000 and
    // 4,000. Each early exit ends the utterance, because the decoder is reused.
    for (std::size_t at = 0; at < audio.size(); at += kDecodeBlock) {
      if (task.cancelled()) {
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
    return hypothesis();
  }
};

namespace {

// Hears a recording through the worker: its samples are decoded as they
// arrive, in order with the worker's other jobs.
class SphinxListener final : public RecordingListener {
  using Job = PocketSphinxWorker::Job;

 public:
  SphinxListener(std::shared_ptr<PocketSphinxWorker> worker, std::filesystem::path file)
      : worker_(std::move(worker)), session_(std::make_shared<ListeningSession>()) {
    session_->file = std::move(file);
  }

  // An unfinished listener queues a drop so that its utterance does not stay open. After finish()
  // the finishing job closes it.
  ~SphinxListener() override {
    if (!finished_) worker_->enqueue(Job::dropping(session_));
  }

  void hear(std::span<const std::int16_t> samples) override {
    worker_->enqueue(Job::hearing(session_, samples));
  }

  std::shared_ptr<RecognitionTask> finish(RecognitionAnswerHandler handler) override {
    finished_ = true;
    auto task = std::make_shared<SphinxTask>();
    // Queued behind the samples already heard, so the worker decodes them all before it ends the
    // utterance.
    worker_->enqueue(Job::finishing(session_, task, std::move(handler)));
    return task;
  }

 private:
  std::shared_ptr<PocketSphinxWorker> worker_;
  std::shared_ptr<ListeningSession> session_;
  std::atomic<bool> finished_{false};
};

}  // namespace

namespace {

// Availability is fixed at creation from the model files present then; a recogniser requested
// later checks them again.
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
    worker_->enqueue(PocketSphinxWorker::Job::transcribing(task, std::move(audioFile), std::move(handler)));
    return task;
  }

  std::shared_ptr<RecordingListener> listenTo(const std::filesystem::path& audioFile) override {
    // Without a model there is nothing to hear with, and nullptr sends the caller to
    // recognitionTask(), whose handler receives the load error.
    if (!available_) return nullptr;
    return std::make_shared<SphinxListener>(worker_, audioFile);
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
  // The thread may use a raw pointer because the destructor joins it while `worker_` still owns
  // the worker.
  PocketSphinxWorker* worker = worker_.get();
  worker_->thread = std::thread([worker] { worker->run(); });
}

// Queued jobs are dropped unanswered, but a job already running is waited for and may still call
// its handler. This must not run inside an answer handler, since the worker thread cannot join
// itself.
PocketSphinxRecognition::~PocketSphinxRecognition() {
  {
    std::lock_guard lock(worker_->mutex);
    // Set under the mutex so that the worker cannot miss the wake-up between testing its condition
    // and going to sleep.
    worker_->stopping = true;
    worker_->jobs.clear();
    worker_->wake.notify_one();
  }
  worker_->thread.join();
}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognition::recognizerFor(std::string_view locale) {
  // The match is exact: another tag for the same language gets no recogniser.
  if (locale != kLocale) return nullptr;
  return std::make_shared<SphinxRecognizer>(worker_, modelPresent(worker_->options));
}

}  // namespace velmora::audio
