// Transcribes an audio file the way a voice turn is transcribed: the file is
// streamed, as the page streams the microphone, into the recording file, and
// the recogniser for the locale hears it as it is made (or, when it cannot,
// reads the finished file). For the command line and for measurements.
//
// Threads: blocks the calling thread (never the main queue's) until the
// recogniser answers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "audio/recognition.h"
#include "platform/result.h"

namespace velmora::audio {

// Streams `input` (any container the recorder takes) into `recordingFile`,
// as a recording of the microphone would be made; `listener`, when given,
// hears it as it is made.
platform::Status recordAudioFile(const std::filesystem::path& input, const std::filesystem::path& recordingFile,
                                 std::shared_ptr<RecordingListener> listener = nullptr);

// The final text (possibly empty), or the error that stopped it: the input is
// unreadable, "Speech recognition not available for locale: " + locale, or
// the recogniser's error. `recordingFile` is replaced.
platform::Result<std::string> transcribeAudioFile(const std::filesystem::path& input,
                                                  const std::filesystem::path& recordingFile,
                                                  std::string_view locale, SpeechRecognition& recognition);

}  // namespace velmora::audio
