/*
 * Keeps the state of at most one message player and one ambience loop, and turns requests into
 * commands for the AudioOutput that does the playing. A file is first checked and given a fresh id
 * by makePlayer; then the old player is released and the new one loaded, set up and played, in
 * that order. The output's reports come back with an id and change state only when it is the
 * current message player's. Failures are logged, not returned, so callers do not learn of them.
 * Preferences are read at each playBackgroundSound call, so a changed sound or volume takes effect
 * at the next one.
 */
#include "audio/audio_player_manager.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "services/speech_voices.h"

namespace velmora::audio {

namespace {

bool isRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as "not a file" instead of throwing.
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

std::string ambienceFileName(std::string_view selectedSound, std::string_view agentGender) {
  // "breath" is a choice, not a file name: it resolves to one of two recordings by the agent's
  // gender. Other values are used as file names unchanged.
  if (selectedSound != "breath") return std::string(selectedSound);
  return services::voiceGenderOf(agentGender) == services::VoiceGender::female ? "female-breath.mp3"
                                                                             : "male-breath.mp3";
}

std::filesystem::path defaultSoundsDirectory() {
  // A variable that is set but empty counts as unset and falls through to the built-in directory.
  if (const char* overridden = std::getenv("VELMORA_SOUNDS_DIR"); overridden && *overridden) return overridden;
  return VELMORA_BUILT_SOUNDS_DIR;
}

AudioPlayerManager::AudioPlayerManager(AudioOutput& output, platform::PreferenceStore& prefs, platform::Log& log,
                                       const platform::Paths& paths, std::filesystem::path soundsDirectory)
    : output_(output), prefs_(prefs), log_(log), paths_(paths), soundsDirectory_(std::move(soundsDirectory)) {
  const auto configured = output_.configureSession(/*mixWithOthers=*/true);
  // A failed session setup does not stop construction; playback can still be requested.
  if (!configured) log_.line("Setting up the audio session failed: " + configured.error().description);
}

void AudioPlayerManager::playAudio(const std::filesystem::path& file) {
  // The old message stops even if the new file then cannot be opened.
  stopMessageAudio();
  auto player = makePlayer(file);
  if (!player) {
    log_.line("Error playing audio: " + player.error().description);
    return;
  }
  // Released only once a replacement exists; after a failed makePlayer the old player stays held,
  // stopped.
  if (audioPlayer_) output_.release(PlayerChannel::message, audioPlayer_->id);
  audioPlayer_ = std::move(player).value();
  output_.load(PlayerChannel::message, audioPlayer_->id, audioPlayer_->file);
  output_.play(PlayerChannel::message, audioPlayer_->id);
  audioPlayer_->playing = true;
}

void AudioPlayerManager::playMessageAudio(std::string_view audioFilename) {
  if (audioFilename.empty()) return;
  // Tested before the join below, because joining an absolute path would replace the documents
  // folder altogether. This and the other early returns leave a message that is already playing
  // untouched.
  if (!platform::isPlainFileName(audioFilename)) {
    log_.line("Refusing audio file name outside the documents folder: " + std::string(audioFilename));
    return;
  }
  const auto file = paths_.documents() / std::string(audioFilename);
  if (!isRegularFile(file)) {
    log_.line("Audio file does not exist.");
    return;
  }
  playAudio(file);
}

void AudioPlayerManager::stopMessageAudio() {
  // The flag prevents a second stop for a message that has ended. The player itself is kept until
  // playAudio replaces it.
  if (!audioPlayer_ || !audioPlayer_->playing) return;
  output_.stop(PlayerChannel::message, audioPlayer_->id);
  audioPlayer_->playing = false;
}

void AudioPlayerManager::playBackgroundSound() {
  // With the preference off, a loop that is already running goes on; ending it takes
  // stopBackgroundSound.
  if (!settings::readPreference(prefs_, settings::keys::enableBackgroundSound)) return;
  const std::string selected = settings::readPreference(prefs_, settings::keys::selectedBackgroundSound);
  log_.line("soundFileName: " + selected);
  const std::string agentGender = settings::readPreference(prefs_, settings::keys::agentGender);
  if (selected == "breath") log_.line(">>>>> Gender: " + agentGender);
  const std::string name = ambienceFileName(selected, agentGender);
  const auto file = soundFile(name);
  // Checked before the old loop is stopped, so a missing sound file leaves the current ambience
  // playing.
  if (!file) {
    log_.line("Sound file not found: " + name);
    return;
  }
  if (backgroundAudioPlayer_ && backgroundAudioPlayer_->playing) {
    output_.stop(PlayerChannel::ambience, backgroundAudioPlayer_->id);
    backgroundAudioPlayer_->playing = false;
  }
  auto player = makePlayer(*file);
  if (!player) {
    log_.line("Error playing background sound: " + player.error().description);
    return;
  }
  if (backgroundAudioPlayer_) output_.release(PlayerChannel::ambience, backgroundAudioPlayer_->id);
  backgroundAudioPlayer_ = std::move(player).value();
  auto& loop = *backgroundAudioPlayer_;
  // The preference is a percentage and the output takes a fraction: 40 becomes 0.4.
  loop.volume = static_cast<float>(settings::readPreference(prefs_, settings::keys::backgroundVolume) / 100.0);
  loop.loopCount = -1;
  // The output ignores commands for a player it does not hold, so load comes first. Volume and
  // looping are set before play so that the loop starts with them in effect.
  output_.load(PlayerChannel::ambience, loop.id, loop.file);
  output_.setVolume(PlayerChannel::ambience, loop.id, loop.volume);
  output_.setLoopCount(PlayerChannel::ambience, loop.id, loop.loopCount);
  output_.play(PlayerChannel::ambience, loop.id);
  loop.playing = true;
}

void AudioPlayerManager::stopBackgroundSound() {
  if (!backgroundAudioPlayer_) return;
  // Sent whether or not the loop is marked as playing, since release must follow a stop. Clearing
  // the state makes a repeated call do nothing.
  output_.stop(PlayerChannel::ambience, backgroundAudioPlayer_->id);
  output_.release(PlayerChannel::ambience, backgroundAudioPlayer_->id);
  backgroundAudioPlayer_.reset();
}

void AudioPlayerManager::audioPlayerDidFinishPlaying(PlayerId id, bool successfully) {
  // A late report from a replaced player is dropped: if player 5 has taken over from 4, the end of
  // 4 must not mark 5 as stopped.
  if (!isCurrentMessagePlayer(id)) return;
  audioPlayer_->playing = false;
  log_.line(successfully ? "Audio finished playing successfully." : "Audio finished playing, but not successfully.");
}

void AudioPlayerManager::audioPlayerDecodeErrorDidOccur(PlayerId id, const std::optional<std::string>& error) {
  if (!isCurrentMessagePlayer(id)) return;
  audioPlayer_->playing = false;
  log_.line("Audio player decode error: " + error.value_or("Unknown error"));
}

platform::Result<PlayerState> AudioPlayerManager::makePlayer(const std::filesystem::path& file) {
  // Opening the file as well catches one that exists but cannot be read.
  if (!isRegularFile(file) || !std::ifstream(file, std::ios::binary)) {
    return platform::Error::own("The file " + file.filename().string() + " couldn't be opened.");
  }
  PlayerState player;
  // Both channels draw on this counter, so an id is unique across them; a file that fails the
  // check uses none up.
  player.id = ++lastPlayerId_;
  player.file = file;
  return player;
}

std::optional<std::filesystem::path> AudioPlayerManager::soundFile(std::string_view name) const {
  // A refused name and a missing file give the same empty result, which playBackgroundSound logs
  // as not found.
  if (!platform::isPlainFileName(name)) return std::nullopt;
  auto file = soundsDirectory_ / std::string(name);
  if (!isRegularFile(file)) return std::nullopt;
  return file;
}

bool AudioPlayerManager::isCurrentMessagePlayer(PlayerId id) const { return audioPlayer_ && audioPlayer_->id == id; }

}  // namespace velmora::audio
