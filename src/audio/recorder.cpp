#include "audio/recorder.h"

#include "audio/recognition_locale.h"

namespace velmora::audio {

namespace {
// Recordings of fewer ticks (0.8 seconds) are too short to transcribe.
constexpr int kMinimumTicks = 4;
// Ticks in the recording limit.
constexpr int kLimitTicks = static_cast<int>(AudioRecorder::totalRecordingTime * 1000) /
                            static_cast<int>(AudioRecorder::kTimerInterval.count());
constexpr double kSecondsPerTick = static_cast<double>(AudioRecorder::kTimerInterval.count()) / 1000.0;
}  // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create(Dependencies dependencies) {
  return std::shared_ptr<AudioRecorder>(new AudioRecorder(dependencies));
}

AudioRecorder::AudioRecorder(Dependencies dependencies) : deps_(dependencies) {}

AudioRecorder::~AudioRecorder() {
  if (recognitionTask_) recognitionTask_->cancel();
}

std::filesystem::path AudioRecorder::recordingFile() const { return deps_.paths.documents() / "recording.m4a"; }

void AudioRecorder::startRecording() {
  // A recording still running is ended first: two recorders must not share the file.
  activeTimer_ = 0;
  audioRecorder_.reset();
  heardRecording_.reset();
  listener_ = listenerForCurrentLanguage();

  auto recorder = FileRecorder::start(
      recordingFile(), deps_.microphone,
      TranscoderLimits{.maxDuration = std::chrono::milliseconds(static_cast<int>(totalRecordingTime * 1000))},
      listener_);
  if (!recorder.ok()) {
    listener_.reset();
    isRecording_.set(false);
    deps_.log.line("Could not start recording: " + recorder.error().description);
    return;
  }
  audioRecorder_ = std::move(recorder).value();
  isRecording_.set(true);
  invalidRecording_.set(false);
  // Each recording counts from zero, so two short attempts never add up to one.
  setTicks(0);
  startTimer();
}

std::shared_ptr<RecordingListener> AudioRecorder::listenerForCurrentLanguage() {
  if (!currentLanguage) return nullptr;
  listeningLocale_ = recognitionLocale(*currentLanguage);
  auto recognizer = deps_.recognition.recognizerFor(listeningLocale_);
  if (!recognizer || !recognizer->isAvailable()) return nullptr;
  return recognizer->listenTo(recordingFile());
}

void AudioRecorder::startTimer() {
  activeTimer_ = ++lastTimer_;
  scheduleTick(activeTimer_);
}

void AudioRecorder::scheduleTick(std::uint64_t timerId) {
  std::weak_ptr<AudioRecorder> weak = weak_from_this();
  deps_.mainQueue.postAfter(kTimerInterval, [weak, timerId] {
    if (auto self = weak.lock()) self->tick(timerId);
  });
}

void AudioRecorder::tick(std::uint64_t timerId) {
  if (timerId != activeTimer_) return;
  if (ticks_ >= kLimitTicks) {
    stopRecording();
    return;
  }
  setTicks(ticks_ + 1);
  scheduleTick(timerId);
}

void AudioRecorder::setTicks(int ticks) {
  ticks_ = ticks;
  recordingProgress_.set(ticks * kSecondsPerTick);
}

void AudioRecorder::stopRecording() {
  deps_.log.line("Stopping recording...");
  if (audioRecorder_) {
    if (auto stopped = audioRecorder_->stop(); stopped.ok()) {
      heardRecording_ = std::move(listener_);
    } else {
      deps_.log.line("Could not finish recording: " + stopped.error().description);
    }
  }
  listener_.reset();
  activeTimer_ = 0;
  isRecording_.set(false);

  if (ticks_ < kMinimumTicks) {
    heardRecording_.reset();
    invalidRecording_.set(true);
    deps_.log.line("Recording too short");
    return;
  }
  setTicks(0);
  std::weak_ptr<AudioRecorder> weak = weak_from_this();
  deps_.mainQueue.postAfter(kTranscriptionDelay, [weak] {
    if (auto self = weak.lock()) self->transcribeRecording();
  });
}

void AudioRecorder::cancelRecording() {
  activeTimer_ = 0;
  audioRecorder_.reset();  // an unfinished recorder discards its file
  listener_.reset();
  heardRecording_.reset();
  isRecording_.set(false);
  setTicks(0);
}

void AudioRecorder::transcribeRecording() {
  if (!audioRecorder_ || !currentLanguage) return;
  const std::string locale(recognitionLocale(*currentLanguage));
  deps_.log.line("Starting transcription for locale: " + locale);

  speechRecognizer_ = deps_.recognition.recognizerFor(locale);
  if (!speechRecognizer_ || !speechRecognizer_->isAvailable()) {
    deps_.log.line("Speech recognition not available for locale: " + locale);
    return;
  }
  if (recognitionTask_) {
    recognitionTask_->cancel();
    recognitionTask_.reset();
  }
  const std::uint64_t transcriptionId = ++lastTranscription_;
  activeTranscription_ = transcriptionId;
  // A recording heard while it was made in this locale is finished from
  // what was heard; any other is read from its file.
  std::shared_ptr<RecordingListener> listener = std::move(heardRecording_);
  if (listener && listeningLocale_ == locale) {
    recognitionTask_ = listener->finish(answerHandler(transcriptionId));
  } else {
    recognitionTask_ = speechRecognizer_->recognitionTask(audioRecorder_->file(), false, answerHandler(transcriptionId));
  }
}

SpeechRecognizer::AnswerHandler AudioRecorder::answerHandler(std::uint64_t transcriptionId) {
  // The answer comes on the recogniser's thread: log there, act on the main queue.
  std::weak_ptr<AudioRecorder> weak = weak_from_this();
  platform::Log& log = deps_.log;
  platform::MainQueue& mainQueue = deps_.mainQueue;
  return [weak, transcriptionId, &log, &mainQueue](RecognitionAnswer answer) {
    if (weak.expired()) return;
    if (answer.error) {
      log.line("Transcription error: " + answer.error->description);
      return;
    }
    if (!answer.result) {
      log.line("No transcription result");
      return;
    }
    if (!answer.result->isFinal) return;
    std::string text = std::move(answer.result->bestTranscription);
    log.line("Final transcription: " + text);
    if (text.empty()) {
      log.line("Empty transcription");
      return;
    }
    mainQueue.post([weak, transcriptionId, text = std::move(text)] {
      if (auto self = weak.lock()) self->deliverTranscription(transcriptionId, text);
    });
  };
}

void AudioRecorder::deliverTranscription(std::uint64_t transcriptionId, const std::string& text) {
  // A transcription replaced by a newer one may have answered just before it
  // was cancelled; only the newest reaches the callback, and only once.
  if (transcriptionId != activeTranscription_) return;
  activeTranscription_ = 0;
  recognitionTask_.reset();
  if (auto callback = transcriptionCallback) callback(text);
}

}  // namespace velmora::audio
