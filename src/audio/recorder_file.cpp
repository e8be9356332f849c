/*
 * Pipes a microphone's chunks straight into a transcoder that writes the recording's file;
 * stopping or destroying the recorder cuts the source off before the transcoder is finished or
 * freed.
 */
#include "audio/recorder_file.h"

namespace velmora::audio {

platform::Result<std::unique_ptr<FileRecorder>> FileRecorder::start(std::filesystem::path file, AudioSource& source,
                                                                   TranscoderLimits limits,
                                                                   std::shared_ptr<RecordingListener> listener) {
  auto format = source.format();
  if (!format.ok()) return format.error();
  auto transcoder = RecordingTranscoder::start(file, format.value(), limits, std::move(listener));
  if (!transcoder.ok()) return transcoder.error();
  // Moving the unique_ptr later leaves the transcoder where it is, so the sink can keep this raw
  // pointer.
  RecordingTranscoder* writer = transcoder.value().get();
  // On failure the transcoder is abandoned, which removes its empty file.
  if (auto started = source.start([writer](std::span<const std::uint8_t> bytes) { writer->write(bytes); });
      !started.ok()) {
    return started.error();
  }
  return std::unique_ptr<FileRecorder>(new FileRecorder(std::move(file), source, std::move(transcoder).value()));
}

FileRecorder::FileRecorder(std::filesystem::path file, AudioSource& source,
                           std::unique_ptr<RecordingTranscoder> transcoder)
    : file_(std::move(file)), source_(source), transcoder_(std::move(transcoder)) {}

FileRecorder::~FileRecorder() {
  // The sink holds a raw pointer to the transcoder, so the source must stop before the members are
  // destroyed.
  if (!outcome_) source_.stop();
}

platform::Status FileRecorder::stop() {
  if (!outcome_) {
    // No chunk may reach the transcoder once finish() runs.
    source_.stop();
    outcome_ = transcoder_->finish();
  }
  return *outcome_;
}

}  // namespace velmora::audio
