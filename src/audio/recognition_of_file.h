// Transcribes an audio file the way a voice turn is transcribed: the file is
// streamed, as the page streams the microphone, into the recording file,
// which the recogniser for the locale then reads. For the command line and
// for measurements.
//
// Threads: blocks the calling thread (never the main queue's) until the
// recogniser answers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "audio/recognition.h"
#include "platform/result.h"

namespace velmora::audio {

// Streams `input` (any container the recorder takes) into `recordingFile`,
// as a recording of the microphone would be made.
platform::Status recordAudioFile(const std::filesystem::path& input, const std::filesystem::path& recordingFile);

// The final text (possibly empty), or the error that stopped it: the input is
// unreadable, "Speech recognition not available for locale: " + locale, or
// the recogniser's error. `recordingFile` is replaced.
platform::Result<std::string> transcribeAudioFile(const std::filesystem::path& input,
                                                  const std::filesystem::path& recordingFile,
                                                  std::string_view locale, SpeechRecognition& recognition);

}  // namespace velmora::audio
