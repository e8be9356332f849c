// PageMicrophone: the microphone of the web app, which belongs to the page.
// While the user holds to talk (or after the record button), the page sends
// what MediaRecorder captures (WebM/Opus chunks) as binary WebSocket
// messages; this source hands them to the recording.
//
// The page starts sending as soon as the capture begins, which may be before
// the recording has started on the main queue: audio of the current capture
// is kept until the recording takes it, so its first chunk (the one with the
// container's header) is never lost. A capture holds at most `limit` bytes;
// what goes past it is refused.
//
// Threads: every member may be called from any thread (deliver() from the
// server's I/O threads, start() and stop() from the main queue). The sink
// is called on the delivering thread, or inside start() for kept audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "audio/recorder_source.h"

namespace velmora::server {

class PageMicrophone final : public audio::AudioSource {
 public:
  explicit PageMicrophone(std::size_t limit) : limit_(limit) {}

  // Whether some page has been granted the microphone.
  void setAvailable(bool available);
  // A new capture begins: audio kept from an earlier one is dropped.
  void beginCapture();
  // Audio of the current capture. False, with the bytes dropped, when the
  // capture would pass its limit.
  bool deliver(std::span<const std::uint8_t> bytes);

  platform::Result<audio::AudioInputFormat> format() const override;
  platform::Status start(ChunkSink sink) override;
  void stop() override;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  bool available_ = false;          // guarded by mutex_
  ChunkSink sink_;                  // guarded by mutex_
  std::vector<std::uint8_t> kept_;  // guarded by mutex_; audio waiting for the recording
  std::size_t captured_ = 0;        // guarded by mutex_; bytes of the current capture
};

}  // namespace velmora::server
