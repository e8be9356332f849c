// AudioOutput: where playback really happens (the web page, later). The
// AudioPlayerManager and the voice picker keep the players' state and send
// this interface plain commands; the output reports back when a message
// player finishes or cannot decode its file (see AudioPlayerManager).
//
// Every player has an id that is never reused; commands for a player the
// output no longer holds are ignored. Loading a new player into a channel
// replaces the channel's previous one.
//
// Threads: called on the MainQueue only; an implementation must not block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace velmora::audio {

// The two independent players: message audio and the ambience loop.
enum class PlayerChannel { message, ambience };

using PlayerId = std::uint64_t;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Sets the playback category and activates it; `mixWithOthers` lets other
  // applications' audio play on.
  virtual platform::Status configureSession(bool mixWithOthers) = 0;

  // Loads and prepares `file` as player `id` of `channel`.
  virtual void load(PlayerChannel channel, PlayerId id, const std::filesystem::path& file) = 0;
  virtual void play(PlayerChannel channel, PlayerId id) = 0;
  virtual void stop(PlayerChannel channel, PlayerId id) = 0;
  // 0.0 (silent) to 1.0 (full).
  virtual void setVolume(PlayerChannel channel, PlayerId id, float volume) = 0;
  // How often the file repeats after its first play; -1 repeats forever.
  virtual void setLoopCount(PlayerChannel channel, PlayerId id, int loops) = 0;
  // Releases the player (after a stop).
  virtual void release(PlayerChannel channel, PlayerId id) = 0;

  // Streams the sample at `url`, replacing (and silencing) the previous
  // sample.
  virtual void playStream(const std::string& url) = 0;
};

}  // namespace velmora::audio
