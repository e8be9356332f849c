/*
 * Tests the player manager against an output that plays nothing and writes down each command as
 * text, such as "play message 1". Tests call the manager, then compare the recorded commands, the
 * captured log lines and the state of its two players, one for messages and one for the ambience
 * loop. Numbers in the commands are player ids, which tell a replaced player from its successor.
 * Preferences are written to a real store in a temporary folder before the call that should read
 * them.
 */
#include "audio/audio_player_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recording_audio_output.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using Commands = std::vector<std::string>;

// Members are declared in dependency order: the paths need the temporary folder and the store
// needs the paths. Destruction runs backwards, so the manager goes before the output, log and
// store it was given, and the folder goes last.
class AudioPlayerManagerTest : public ::testing::Test {
 protected:
  AudioPlayerManagerTest()
      : paths_(platform::Paths::under(dir_.path() / "data").value()),
        prefs_(platform::openSqlitePreferenceStore(paths_.preferences()).value()),
        sounds_(dir_.path() / "sounds") {
    std::filesystem::create_directories(sounds_);
    for (const char* name : {"female-breath.mp3", "male-breath.mp3", "ocean-sounds.mp3"}) touch(sounds_ / name);
    for (const char* name : {"first.mp3", "second.mp3"}) touch(paths_.documents() / name);
  }

  // The content is no real mp3; that is enough because the recording output decodes nothing.
  static void touch(const std::filesystem::path& file) { std::ofstream(file) << "mp3"; }

  // Builds the manager on first use, so a test can still change preferences or the output
  // beforehand. Commands issued during construction are cleared, which lets tests compare the list
  // from their own first call.
  AudioPlayerManager& manager() {
    if (!manager_) {
      manager_ = std::make_unique<AudioPlayerManager>(output_, *prefs_, log_, paths_, sounds_);
      output_.commands.clear();
    }
    return *manager_;
  }

  velmora::testing::TempDir dir_;
  platform::Paths paths_;
  std::unique_ptr<platform::PreferenceStore> prefs_;
  std::filesystem::path sounds_;
  platform::CapturingLog log_;
  RecordingAudioOutput output_;
  std::unique_ptr<AudioPlayerManager> manager_;
};

TEST_F(AudioPlayerManagerTest, ASecondMessageCutsTheFirst) {
  manager().playMessageAudio("first.mp3");
  manager().playMessageAudio("second.mp3");
  // The whole list is compared because the order matters: the first player is stopped and released
  // before the second is loaded, so two messages do not overlap.
  EXPECT_EQ(output_.commands, (Commands{"load message 1 first.mp3", "play message 1", "stop message 1",
                                        "release message 1", "load message 2 second.mp3", "play message 2"}));
  ASSERT_TRUE(manager().audioPlayer().has_value());
  EXPECT_TRUE(manager().audioPlayer()->playing);
  EXPECT_EQ(manager().audioPlayer()->file, paths_.documents() / "second.mp3");

  manager().stopMessageAudio();
  manager().stopMessageAudio();
  EXPECT_EQ(output_.commands.back(), "stop message 2");
  // The second stop finds nothing playing and sends no command. The player itself is kept, since
  // no release follows the stop.
  EXPECT_EQ(std::count(output_.commands.begin(), output_.commands.end(), "stop message 2"), 1);
}

TEST_F(AudioPlayerManagerTest, MissingOrEscapingFilesLeaveThePlaybackAlone) {
  touch(paths_.dataDir() / "outside.mp3");
  manager().playMessageAudio("first.mp3");
  // Snapshot of the commands for the one running message; the refused names below must add nothing
  // to it.
  const Commands playing = output_.commands;

  manager().playMessageAudio("deleted.mp3");
  manager().playMessageAudio("");
  // Covers a parent path to a file that exists, an absolute path, the bare parent folder and a
  // subfolder. Even sub/first.mp3, which stays inside the documents folder, is refused, so a name
  // has to be a plain file name.
  for (const char* escaping : {"../outside.mp3", "/etc/hostname", "..", "sub/first.mp3"}) {
    manager().playMessageAudio(escaping);
  }
  EXPECT_EQ(output_.commands, playing);
  EXPECT_TRUE(manager().audioPlayer()->playing);
  // Six calls leave five lines: one refusal for each of the four paths, and a single "does not
  // exist" for the missing and the empty name together.
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"Audio file does not exist.",
                                      "Refusing audio file name outside the documents folder: ../outside.mp3",
                                      "Refusing audio file name outside the documents folder: /etc/hostname",
                                      "Refusing audio file name outside the documents folder: ..",
                                      "Refusing audio file name outside the documents folder: sub/first.mp3"}));

  // A file that cannot be opened stops the current audio and keeps its player.
  manager().playAudio(dir_.path() / "nowhere.mp3");
  EXPECT_EQ(output_.commands.back(), "stop message 1");
  EXPECT_TRUE(log_.containsPrefix("Error playing audio: "));
  // The id is still 1, so the failed file did not replace the player; it is merely no longer
  // playing.
  EXPECT_EQ(manager().audioPlayer()->id, 1u);
  EXPECT_FALSE(manager().audioPlayer()->playing);
}

TEST_F(AudioPlayerManagerTest, AmbienceLoopsTheBreathOfTheCharactersGenderAtTheChosenVolume) {
  struct Case {
    const char* gender;
    double volume;
    std::string file;
    std::string volumeText;
  };
  // The preference runs from 0 to 100 and the player's volume from 0 to 1, so 60 becomes 0.6. An
  // empty gender takes the male file. No sound is selected in these cases, which makes "breath"
  // the default.
  const Case cases[] = {
      {"male", 60.0, "male-breath.mp3", "0.6"},
      {"", 0.0, "male-breath.mp3", "0"},
      {"female", 100.0, "female-breath.mp3", "1"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(prefs_->setValue("agentGender", std::string(c.gender)).ok());
    ASSERT_TRUE(prefs_->setValue("backgroundVolume", c.volume).ok());
    output_.commands.clear();
    log_.clear();
    manager().playBackgroundSound();
    const auto id = std::to_string(manager().backgroundAudioPlayer()->id);
    EXPECT_EQ(output_.commands.back(), "play ambience " + id) << c.gender;
    // Searched for instead of compared as a whole list, because from the second case on a loop is
    // already running and its replacement adds commands of its own. The -1 expected for loops
    // means repeating without end.
    EXPECT_NE(std::find(output_.commands.begin(), output_.commands.end(), "load ambience " + id + " " + c.file),
              output_.commands.end())
        << c.gender;
    EXPECT_NE(std::find(output_.commands.begin(), output_.commands.end(), "volume ambience " + id + " " + c.volumeText),
              output_.commands.end())
        << c.gender;
    EXPECT_NE(std::find(output_.commands.begin(), output_.commands.end(), "loops ambience " + id + " -1"),
              output_.commands.end())
        << c.gender;
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"soundFileName: breath", std::string(">>>>> Gender: ") + c.gender}));
  }
  EXPECT_FLOAT_EQ(manager().backgroundAudioPlayer()->volume, 1.0f);
}

TEST_F(AudioPlayerManagerTest, AMissingAmbienceFileLeavesARunningLoopAlone) {
  ASSERT_TRUE(prefs_->setValue("selectedBackgroundSound", std::string("ocean-sounds.mp3")).ok());
  manager().playBackgroundSound();
  const Commands running = output_.commands;
  // A copy of the player's state, kept to compare ids after the failed attempts.
  const auto loop = manager().backgroundAudioPlayer();

  // The second name points out of the sounds folder and gets the same "not found" line as a plain
  // missing file. Neither attempt may touch the running loop, so the file must be checked before
  // the old player is stopped.
  for (const char* missing : {"rain.mp3", "../data/prefs.sqlite"}) {
    ASSERT_TRUE(prefs_->setValue("selectedBackgroundSound", std::string(missing)).ok());
    manager().playBackgroundSound();
    EXPECT_TRUE(log_.contains(std::string("Sound file not found: ") + missing));
  }
  EXPECT_EQ(output_.commands, running);
  EXPECT_EQ(manager().backgroundAudioPlayer()->id, loop->id);
  EXPECT_TRUE(manager().backgroundAudioPlayer()->playing);
}

TEST_F(AudioPlayerManagerTest, SwitchingAmbienceOffDropsTheLoopAndOnStartsAFreshOne) {
  manager().playBackgroundSound();
  const auto first = manager().backgroundAudioPlayer()->id;
  // Unlike a stopped message player, the ambience player is dropped altogether, with release as
  // its last command.
  manager().stopBackgroundSound();
  EXPECT_FALSE(manager().backgroundAudioPlayer().has_value());
  EXPECT_EQ(output_.commands.back(), "release ambience " + std::to_string(first));

  // While the preference is off, a play request creates no player. The first play above worked
  // without the preference being set, so ambience is on by default.
  ASSERT_TRUE(prefs_->setValue("enableBackgroundSound", false).ok());
  manager().playBackgroundSound();
  EXPECT_FALSE(manager().backgroundAudioPlayer().has_value());

  ASSERT_TRUE(prefs_->setValue("enableBackgroundSound", true).ok());
  manager().playBackgroundSound();
  ASSERT_TRUE(manager().backgroundAudioPlayer().has_value());
  // A larger id shows that a new player was made and the released one was not revived.
  EXPECT_GT(manager().backgroundAudioPlayer()->id, first);
  // Restarting a running loop stops the old player first.
  const auto second = manager().backgroundAudioPlayer()->id;
  manager().playBackgroundSound();
  EXPECT_NE(std::find(output_.commands.begin(), output_.commands.end(), "stop ambience " + std::to_string(second)),
            output_.commands.end());
}

TEST_F(AudioPlayerManagerTest, MessagePlayerNotificationsWriteTheirLines) {
  manager().playMessageAudio("first.mp3");
  const auto first = manager().audioPlayer()->id;
  // The test plays the part of the audio output here, reporting events by player id. The flag says
  // whether playback ended successfully, and each value has its own log line.
  manager().audioPlayerDidFinishPlaying(first, true);
  EXPECT_FALSE(manager().audioPlayer()->playing);
  manager().audioPlayerDidFinishPlaying(first, false);
  manager().audioPlayerDecodeErrorDidOccur(first, std::string("bad frame"));
  manager().audioPlayerDecodeErrorDidOccur(first, std::nullopt);
  // Notifications of a replaced player or of the ambience are not the message player's.
  manager().playMessageAudio("second.mp3");
  // The first player has been replaced by now, so its late notification must neither add a line
  // nor mark the second message as finished. The same holds for the ambience player's id below.
  manager().audioPlayerDidFinishPlaying(first, true);
  manager().playBackgroundSound();
  manager().audioPlayerDidFinishPlaying(manager().backgroundAudioPlayer()->id, true);
  EXPECT_TRUE(manager().audioPlayer()->playing);

  std::vector<std::string> delegateLines;
  // Keeps just the lines about message playback; starting the ambience writes lines of its own,
  // such as the sound's name.
  for (const auto& line : log_.lines()) {
    if (line.starts_with("Audio")) delegateLines.push_back(line);
  }
  // Four lines for six notifications: the two carrying a foreign id left none. A decode error
  // without a description is logged as "Unknown error".
  EXPECT_EQ(delegateLines, (std::vector<std::string>{"Audio finished playing successfully.",
                                                     "Audio finished playing, but not successfully.",
                                                     "Audio player decode error: bad frame",
                                                     "Audio player decode error: Unknown error"}));
}

TEST_F(AudioPlayerManagerTest, ASessionFailureIsALineAndTheManagerStillPlays) {
  // Set before the first manager() call, so the failure is in place from the moment the manager is
  // built.
  output_.sessionError = "device busy";
  manager().playMessageAudio("first.mp3");
  EXPECT_TRUE(log_.contains("Setting up the audio session failed: device busy"));
  EXPECT_EQ(output_.commands.back(), "play message 1");
}

}  // namespace
}  // namespace velmora::audio
