// FileRecorder: records an AudioSource into one file in the recording format
// (AAC in an MPEG-4 container, 44,100 Hz, one channel), transcoding while the
// audio arrives. The platform's file recorder, as AudioRecorder uses it.
//
// Threads: start() and stop() on the owner's thread (the main queue); the
// source delivers from its own. Destroying a recorder that was not stopped
// discards the partial file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "audio/recorder_source.h"
#include "audio/transcoder.h"
#include "platform/result.h"

namespace velmora::audio {

class FileRecorder {
 public:
  // Replaces `file` with a new recording of `source` and starts recording;
  // `listener`, when given, hears the recording as it is made.
  // Fails when the source cannot start (no microphone) or its format is unusable.
  // REQUIRES: `source` outlives the recorder.
  static platform::Result<std::unique_ptr<FileRecorder>> start(std::filesystem::path file, AudioSource& source,
                                                              TranscoderLimits limits = {},
                                                              std::shared_ptr<RecordingListener> listener = nullptr);
  ~FileRecorder();
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  // Stops taking audio and completes the file. Calling it again returns the
  // first outcome. On failure the file is gone.
  platform::Status stop();

  const std::filesystem::path& file() const { return file_; }

 private:
  FileRecorder(std::filesystem::path file, AudioSource& source, std::unique_ptr<RecordingTranscoder> transcoder);

  std::filesystem::path file_;
  AudioSource& source_;
  std::unique_ptr<RecordingTranscoder> transcoder_;
  std::optional<platform::Status> outcome_;
};

}  // namespace velmora::audio
