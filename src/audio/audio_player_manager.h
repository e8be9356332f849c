// AudioPlayerManager: the application's two players, one for the spoken
// audio of messages and one for the ambience loop, kept as state here and
// driven through an AudioOutput.
//
// Message audio: one file at a time; a new file stops the one playing.
// Ambience: a sound file from the application's sounds folder, looped
// forever at "backgroundVolume" percent; (re)started by playBackgroundSound.
// Failures are console lines and leave the manager usable.
//
// Preferences (read at each use, with this manager's defaults):
// "enableBackgroundSound" (true), "backgroundVolume" (60.0),
// "selectedBackgroundSound" ("breath"), "agentGender" ("female").
//
// Threads: MainQueue only, including the output's notifications. The app
// creates one manager and hands it to the screens; the output, store, log
// and paths must outlive it.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_output.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/preference_store.h"

namespace velmora::audio {

// One ambience choice: the label the settings show and the value stored in
// "selectedBackgroundSound" (the sound file's name; "breath" picks the
// breathing file of the character's gender).
struct AmbienceSound {
  std::string_view label;
  std::string_view value;
};

inline constexpr std::array<AmbienceSound, 6> kAmbienceSounds{{
    {"Romantic Room", "romantic-room.mp3"},
    {"Coffee Bar", "coffee-bar.mp3"},
    {"Nature Sound", "nature-sound.mp3"},
    {"Convenient Store", "convinent-store.mp3"},
    {"Ocean", "ocean-sounds.mp3"},
    {"Breath", "breath"},
}};

// The file an ambience value names: "breath" becomes "female-breath.mp3"
// for "female" and "male-breath.mp3" for every other gender; other values
// are file names already.
std::string ambienceFileName(std::string_view selectedSound, std::string_view agentGender);

// The sounds folder the build made (overridden by $VELMORA_SOUNDS_DIR).
std::filesystem::path defaultSoundsDirectory();

// What the manager knows of one player.
struct PlayerState {
  PlayerId id = 0;
  std::filesystem::path file;
  bool playing = false;
  float volume = 1.0f;
  int loopCount = 0;
};

class AudioPlayerManager {
 public:
  // Configures the output for playback mixed with other audio; a failure is
  // the console line "Setting up the audio session failed: ..." and the
  // manager works anyway.
  AudioPlayerManager(AudioOutput& output, platform::PreferenceStore& prefs, platform::Log& log,
                     const platform::Paths& paths, std::filesystem::path soundsDirectory);

  // Plays `file` as message audio, stopping the message audio playing. A
  // file that cannot be opened is the line "Error playing audio: ..." and
  // leaves the previous player, stopped.
  void playAudio(const std::filesystem::path& file);

  // Plays a message's stored audio: `audioFilename` names a file in the
  // Documents folder. Empty: nothing. A name that is not a plain file name
  // (a path that could leave Documents) is refused with a console line and
  // never opened; a missing file is "Audio file does not exist.".
  void playMessageAudio(std::string_view audioFilename);

  // Stops the message audio if it plays.
  void stopMessageAudio();

  // (Re)starts the ambience loop per the preferences; see the class comment.
  // A sound that is not in the sounds folder is "Sound file not found: ..."
  // and leaves a running loop alone.
  void playBackgroundSound();

  // Stops the ambience and drops its player.
  void stopBackgroundSound();

  // Whether the sounds folder holds the ambience file `name`.
  bool hasSoundFile(std::string_view name) const { return soundFile(name).has_value(); }

  const std::optional<PlayerState>& audioPlayer() const { return audioPlayer_; }
  const std::optional<PlayerState>& backgroundAudioPlayer() const { return backgroundAudioPlayer_; }

  // The output's notifications for message players; those of other players
  // are ignored.
  void audioPlayerDidFinishPlaying(PlayerId id, bool successfully);
  void audioPlayerDecodeErrorDidOccur(PlayerId id, const std::optional<std::string>& error);

 private:
  // A new player for `file`, or why the file cannot be played.
  platform::Result<PlayerState> makePlayer(const std::filesystem::path& file);
  std::optional<std::filesystem::path> soundFile(std::string_view name) const;
  bool isCurrentMessagePlayer(PlayerId id) const;

  AudioOutput& output_;
  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  const platform::Paths& paths_;
  const std::filesystem::path soundsDirectory_;

  PlayerId lastPlayerId_ = 0;
  std::optional<PlayerState> audioPlayer_;
  std::optional<PlayerState> backgroundAudioPlayer_;
};

}  // namespace velmora::audio
