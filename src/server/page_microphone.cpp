/*
 * Audio bytes go straight to the sink while one is set and otherwise pile up until start() passes
 * them on as one chunk. The sink runs with the mutex held, which keeps later chunks behind the
 * kept ones. It must therefore not call back into this object.
 */
#include "server/page_microphone.h"

namespace velmora::server {

void PageMicrophone::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void PageMicrophone::beginCapture() {
  std::lock_guard lock(mutex_);
  kept_.clear();
  captured_ = 0;
}

bool PageMicrophone::deliver(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Refused bytes are not counted: with a limit of 100 and 90 taken, 20 are refused but 10 still
  // fit.
  if (captured_ + bytes.size() > limit_) return false;
  captured_ += bytes.size();
  if (sink_) {
    sink_(bytes);
  } else {
    kept_.insert(kept_.end(), bytes.begin(), bytes.end());
  }
  return true;
}

platform::Result<audio::AudioInputFormat> PageMicrophone::format() const {
  std::lock_guard lock(mutex_);
  if (!available_) return platform::Error::own("no microphone: the page has not been allowed to use one");
  return audio::AudioInputFormat::container();
}

platform::Status PageMicrophone::start(ChunkSink sink) {
  std::lock_guard lock(mutex_);
  if (!available_) return platform::Error::own("no microphone: the page has not been allowed to use one");
  if (sink_) return platform::Error::own("the microphone is already recording");
  sink_ = std::move(sink);
  if (!kept_.empty()) sink_(kept_);
  kept_.clear();
  return platform::okStatus();
}

void PageMicrophone::stop() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

}  // namespace velmora::server
