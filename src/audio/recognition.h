// Speech recognition on the device: the facility that makes a recogniser for a
// locale, the recogniser that transcribes an audio file, the task handle that
// can cancel a transcription, and the listener that hears a recording while it
// is made so that its transcription is ready soon after the recording ends.
//
// Threads: recognizerFor(), recognitionTask() and cancel() may be called from
// any thread (the recorder calls them on the main queue). Answers arrive on the
// recognition facility's own thread; whoever needs them elsewhere posts them on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::audio {

struct RecognitionResult {
  // The most likely text; may be empty when nothing was recognised.
  std::string bestTranscription;
  bool isFinal = true;
};

// One answer of a recognition task: a result, an error, or (rarely) neither.
struct RecognitionAnswer {
  std::optional<RecognitionResult> result;
  std::optional<platform::Error> error;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Stops the transcription. A task cancelled before its answer was produced
  // never answers; one whose answer is already on its way may still answer,
  // so callers that must ignore it compare task identity.
  virtual void cancel() = 0;
};

using RecognitionAnswerHandler = std::function<void(RecognitionAnswer)>;

// The rate of the samples a RecordingListener hears: 16 kHz, the rate speech
// models take.
inline constexpr int kListeningSampleRate = 16'000;

// Hears a recording while it is made and transcribes it once it is complete,
// as recognitionTask() would transcribe the finished file.
//
// Threads: hear() from one thread at a time (the recording's transcoder),
// finish() afterwards from any thread. Dropping a listener that was never
// finished abandons its transcription.
class RecordingListener {
 public:
  virtual ~RecordingListener() = default;
  // The next mono 16-bit samples of the recording, at kListeningSampleRate.
  virtual void hear(std::span<const std::int16_t> samples) = 0;
  // The recording is complete (every sample has been heard, and its file is
  // written): answers with its transcription like recognitionTask(). Call at
  // most once.
  virtual std::shared_ptr<RecognitionTask> finish(RecognitionAnswerHandler handler) = 0;
};

class SpeechRecognizer {
 public:
  using AnswerHandler = RecognitionAnswerHandler;
  virtual ~SpeechRecognizer() = default;

  virtual const std::string& locale() const = 0;
  // False when the recogniser cannot work now (for example its model is missing).
  virtual bool isAvailable() const = 0;
  // Starts transcribing `audioFile`. With `reportPartialResults` false the
  // handler gets one final answer (or an error); it is called on the
  // recognition thread, never on the caller's, and not after the task is
  // cancelled unless the answer was already being delivered.
  virtual std::shared_ptr<RecognitionTask> recognitionTask(std::filesystem::path audioFile,
                                                           bool reportPartialResults, AnswerHandler handler) = 0;
  // A listener for a recording about to be made into `audioFile`, or nullptr
  // when this recogniser only reads finished files (the default). The answer
  // is the same either way; listening only moves the work into the time the
  // user speaks. When listening is interrupted, finish() reads the file.
  virtual std::shared_ptr<RecordingListener> listenTo(const std::filesystem::path& /*audioFile*/) { return nullptr; }
};

class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  // A recogniser for `locale` ("en-US"), or nullptr when the device has none.
  virtual std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) = 0;
};

}  // namespace velmora::audio
