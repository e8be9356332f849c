// Speech recognition on the device: the facility that makes a recogniser for a
// locale, the recogniser that transcribes an audio file, and the task handle
// that can cancel a transcription.
//
// Threads: recognizerFor(), recognitionTask() and cancel() may be called from
// any thread (the recorder calls them on the main queue). Answers arrive on the
// recognition facility's own thread; whoever needs them elsewhere posts them on.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

class SpeechRecognizer {
 public:
  using AnswerHandler = std::function<void(RecognitionAnswer)>;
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
};

class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  // A recogniser for `locale` ("en-US"), or nullptr when the device has none.
  virtual std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) = 0;
};

}  // namespace velmora::audio
