/*
 * Pushes an existing file through the live recording path and waits for its transcription. A
 * listener, if the recogniser offers one, is created before recording starts and finished only
 * after the recorder has stopped; without one the finished recording is read. The asynchronous
 * answer becomes a return value through a promise.
 */
#include "audio/recognition_of_file.h"

#include <fstream>
#include <future>
#include <vector>

#include "audio/recorder_file.h"
#include "audio/recorder_source.h"

namespace velmora::audio {

using platform::Error;
using platform::Result;

platform::Status recordAudioFile(const std::filesystem::path& input, const std::filesystem::path& recordingFile,
                                 std::shared_ptr<RecordingListener> listener) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return Error::own("Could not open " + input.string());
  LiveAudioSource microphone;
  microphone.connect(AudioInputFormat::container());
  auto recorder = FileRecorder::start(recordingFile, microphone, {}, std::move(listener));
  if (!recorder.ok()) return recorder.error();
  std::vector<std::uint8_t> chunk(64 * 1024);
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // The last read usually comes up short and ends the loop, yet its bytes still count: a file of
    // 150,000 bytes is delivered as 65,536, 65,536 and 18,928.
    microphone.deliver(std::span(chunk.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return Error::own("Could not read " + input.string());
  return recorder.value()->stop();
}

Result<std::string> transcribeAudioFile(const std::filesystem::path& input, const std::filesystem::path& recordingFile,
                                        std::string_view locale, SpeechRecognition& recognition) {
  auto recognizer = recognition.recognizerFor(locale);
  if (!recognizer || !recognizer->isAvailable()) {
    return Error::own("Speech recognition not available for locale: " + std::string(locale));
  }
  auto listener = recognizer->listenTo(recordingFile);
  if (auto recorded = recordAudioFile(input, recordingFile, listener); !recorded.ok()) return recorded.error();

  // Shared because a std::function must be copyable and a promise is not.
  auto answer = std::make_shared<std::promise<RecognitionAnswer>>();
  auto answered = answer->get_future();
  auto handler = [answer](RecognitionAnswer a) { answer->set_value(std::move(a)); };
  // Holding `task` and `listener` until the answer arrives keeps the request alive during the
  // wait.
  auto task = listener ? listener->finish(handler) : recognizer->recognitionTask(recordingFile, false, handler);
  RecognitionAnswer result = answered.get();
  if (result.error) return *result.error;
  if (!result.result) return Error::own("No transcription result");
  return std::move(result.result->bestTranscription);
}

}  // namespace velmora::audio
