#include "audio/recorder_source.h"

namespace velmora::audio {

void LiveAudioSource::connect(AudioInputFormat format) {
  std::lock_guard lock(mutex_);
  format_ = format;
}

void LiveAudioSource::disconnect() {
  std::lock_guard lock(mutex_);
  format_.reset();
}

void LiveAudioSource::deliver(std::span<const std::uint8_t> bytes) {
  // The lock is held while the sink runs, so stop() waits for a delivery in
  // progress and nothing reaches a sink after stop() returns.
  std::lock_guard lock(mutex_);
  if (sink_) sink_(bytes);
}

platform::Result<AudioInputFormat> LiveAudioSource::format() const {
  std::lock_guard lock(mutex_);
  if (!format_) return platform::Error::own("No microphone connected");
  return *format_;
}

platform::Status LiveAudioSource::start(ChunkSink sink) {
  std::lock_guard lock(mutex_);
  if (!format_) return platform::Error::own("No microphone connected");
  if (sink_) return platform::Error::own("The microphone is already recording");
  sink_ = std::move(sink);
  return platform::okStatus();
}

void LiveAudioSource::stop() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

}  // namespace velmora::audio
