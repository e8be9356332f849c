// AudioSource: where a recording's audio comes from. On this platform the
// microphone belongs to the web page, which streams what it captures
// (MediaRecorder chunks, usually WebM/Opus, or raw PCM) to the app; the
// command line feeds a file the same way.
//
// LiveAudioSource is that stream's entry point: whoever receives the audio
// connects it with the stream's format and delivers the bytes; while a
// recording runs they go to it, otherwise they are dropped.
//
// Threads: every member may be called from any thread. The sink is called on
// the delivering thread, never after stop() has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "audio/transcoder.h"
#include "platform/result.h"

namespace velmora::audio {

class AudioSource {
 public:
  using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;
  virtual ~AudioSource() = default;

  // The format the incoming audio has; fails when no microphone is connected.
  virtual platform::Result<AudioInputFormat> format() const = 0;
  // Begins handing the incoming audio to `sink`. Fails when no microphone is
  // connected or a recording is already using it.
  virtual platform::Status start(ChunkSink sink) = 0;
  // Stops handing audio on. Harmless when not started.
  virtual void stop() = 0;
};

class LiveAudioSource final : public AudioSource {
 public:
  // A microphone now streams in `format` (replaces an earlier connection's).
  void connect(AudioInputFormat format);
  // The microphone went away; a running recording keeps what it has.
  void disconnect();
  // Hands `bytes` to the running recording, if any. May wait while the
  // recording catches up.
  void deliver(std::span<const std::uint8_t> bytes);

  platform::Result<AudioInputFormat> format() const override;
  platform::Status start(ChunkSink sink) override;
  void stop() override;

 private:
  mutable std::mutex mutex_;
  std::optional<AudioInputFormat> format_;  // guarded by mutex_
  ChunkSink sink_;                          // guarded by mutex_
};

}  // namespace velmora::audio
