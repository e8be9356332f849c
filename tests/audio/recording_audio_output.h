// An AudioOutput for tests: writes each command as one line
// ("load message 1 a.mp3", "volume ambience 2 0.6", "stream URL") and can be
// told to fail the session configuration.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_output.h"

namespace velmora::audio {

class RecordingAudioOutput final : public AudioOutput {
 public:
  platform::Status configureSession(bool mixWithOthers) override {
    // Recorded before the error is considered, so a configuration that is told to fail still
    // leaves its line.
    commands.push_back(mixWithOthers ? "session mix" : "session solo");
    if (sessionError) return platform::Error::own(*sessionError);
    return platform::okStatus();
  }
  void load(PlayerChannel channel, PlayerId id, const std::filesystem::path& file) override {
    // Just the file name is kept, so expected lines do not depend on the directory a test works
    // in.
    record("load", channel, id, file.filename().string());
  }
  void play(PlayerChannel channel, PlayerId id) override { record("play", channel, id); }
  void stop(PlayerChannel channel, PlayerId id) override { record("stop", channel, id); }
  void setVolume(PlayerChannel channel, PlayerId id, float volume) override {
    std::ostringstream text;
    // A stream prints 0.6f as "0.6", where std::to_string would give "0.600000".
    text << volume;
    record("volume", channel, id, text.str());
  }
  void setLoopCount(PlayerChannel channel, PlayerId id, int loops) override {
    record("loops", channel, id, std::to_string(loops));
  }
  void release(PlayerChannel channel, PlayerId id) override { record("release", channel, id); }
  void playStream(const std::string& url) override { commands.push_back("stream " + url); }

  std::vector<std::string> commands;
  // While set, every configureSession() call fails with this text.
  std::optional<std::string> sessionError;

 private:
  void record(const std::string& verb, PlayerChannel channel, PlayerId id, const std::string& argument = "") {
    // Anything but the message channel is written as ambience.
    std::string line = verb + (channel == PlayerChannel::message ? " message " : " ambience ") + std::to_string(id);
    // Commands without an argument end at the id, as in "play message 1", with no trailing space.
    if (!argument.empty()) line += " " + argument;
    commands.push_back(line);
  }
};

}  // namespace velmora::audio
