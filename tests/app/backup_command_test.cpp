/*
 * Tests the backup and restore commands on two data folders: a source holding one character and a
 * picture, and a target to restore into. Plain command runs check exit codes, messages and stored
 * values, while held folder locks, a killed child process and pseudo-terminal sessions cover
 * refusals, interruption, progress and the confirmation question. Several tests first store the
 * user name "Alex" in the target where the source has "Sam", so the name read afterwards tells
 * whose data the folder holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/pty_session.h"
#include "app/run_velmora.h"
#include "platform/folder_lock.h"
#include "support/file_bytes.h"

extern char** environ;

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Replaces any earlier content. The parent folder must exist, as an ofstream does not create one.
void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Finds what an unfinished restore leaves next to the data folder: for a folder "target", a
// sibling whose name starts with ".target.restoring-".
std::optional<fs::path> leftoverBeside(const fs::path& dataDir) {
  for (const auto& entry : fs::directory_iterator(dataDir.parent_path())) {
    if (entry.path().filename().string().starts_with("." + dataDir.filename().string() + ".restoring-")) {
      return entry.path();
    }
  }
  return std::nullopt;
}

class BackupCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A subfolder of the temporary folder, as with the target below, so that anything created
    // beside the data folder stays inside the temporary one.
    source.dataPath = source.dataDir.file("source");
    // Only the first entry spells out std::pair; the loop deduces the list's element type from it.
    for (const auto& [key, value] : {std::pair{"agentName", "Mira"}, {"userName", "Sam"}, {"messagesWithMira", "[]"}}) {
      ASSERT_EQ(source.run({"prefs", "set", key, value}).code, 0);
    }
    // Has to follow the commands above, since writeFile needs Documents to exist. The size is what
    // later tests compare to recognise a complete picture.
    writeFile(source.dataPath / "Documents/mira.jpg", std::string(200'000, 'p'));
    target.dataPath = target.dataDir.file("target");
  }
  // Returns the raw output, line break included, hence expected values such as "Sam\n".
  std::string targetValue(const std::string& key) { return target.run({"prefs", "get", key}).out; }

  VelmoraRunner source;
  VelmoraRunner target;
  testing::TempDir files;
  // Initialised from files, so it must stay declared after it.
  const fs::path backup = files.file("mira.velmora-backup");
};

TEST_F(BackupCommandTest, ABackupRestoresIntoAFreshFolder) {
  CommandRun made = source.run({"backup", backup.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.out.find("Backed up 1 character, 1 picture to "), std::string::npos) << made.out;
  EXPECT_EQ(made.out.find('\r'), std::string::npos) << "no progress line off a terminal";

  CommandRun restored = target.run({"restore", backup.string()});
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_NE(restored.out.find("1 character (Mira)"), std::string::npos) << restored.out;
  EXPECT_EQ(targetValue("userName"), "Sam\n");
  EXPECT_EQ(testing::sizeOf(target.dataPath / "Documents/mira.jpg"), 200'000u);
}

TEST_F(BackupCommandTest, OverDataARestoreNeedsAConfirmationOrReplace) {
  ASSERT_EQ(source.run({"backup", backup.string()}).code, 0);
  ASSERT_EQ(target.run({"prefs", "set", "userName", "Alex"}).code, 0);

  CommandRun refused = target.run({"restore", backup.string()});
  // A missing confirmation exits with 2, while the refusals for a busy folder or a bad backup exit
  // with 1.
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("holds data; add --replace"), std::string::npos) << refused.err;
  EXPECT_EQ(targetValue("userName"), "Alex\n");
  // The refusal must not leave an unpacked copy beside the folder.
  EXPECT_FALSE(leftoverBeside(target.dataPath));

  CommandRun replaced = target.run({"restore", backup.string(), "--replace"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(targetValue("userName"), "Sam\n");
}

TEST_F(BackupCommandTest, ARestoreIsRefusedWhileTheFolderIsInUseAndOthersWaitForARestore) {
  ASSERT_EQ(source.run({"backup", backup.string()}).code, 0);
  ASSERT_EQ(target.run({"prefs", "set", "userName", "Alex"}).code, 0);
  {
    // Holding the shared lock here plays the part of a running velmora. The block ends the lock's
    // life before the exclusive one is taken below.
    auto served = platform::FolderLock::take(target.dataPath, platform::FolderLock::Mode::shared);
    ASSERT_TRUE(served);
    // With --replace given, a missing confirmation cannot be the reason for the refusal.
    CommandRun refused = target.run({"restore", backup.string(), "--replace"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "restore: the data folder is in use by another velmora; stop it (`velmora serve`, a chat) first\n");
  }
  {
    // Stands for a restore in progress; even a command that only reads a value is turned away.
    auto restoring = platform::FolderLock::take(target.dataPath, platform::FolderLock::Mode::exclusive);
    ASSERT_TRUE(restoring);
    CommandRun waiting = target.run({"prefs", "get", "userName"});
    EXPECT_EQ(waiting.code, 1);
    EXPECT_EQ(waiting.err,
              "velmora: cannot open the data folder: a restore is replacing it; try again once that is done\n");
  }
  writeFile(files.file("bad"), "not a backup at all, just words");
  CommandRun bad = target.run({"restore", files.file("bad").string(), "--replace"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "restore: not a velmora backup: it is cut short\n");
  // Although --replace was given, a file that is no backup must leave the old data in place.
  EXPECT_EQ(targetValue("userName"), "Alex\n");
}

TEST_F(BackupCommandTest, ARestoreKilledMidwayLeavesTheOldDataWholeAndTheNextStartCleansUp) {
  ASSERT_EQ(source.run({"backup", backup.string()}).code, 0);
  ASSERT_EQ(target.run({"prefs", "set", "userName", "Alex"}).code, 0);

  std::vector<std::string> variables = terminalEnvironment(target.dataPath);
  variables.push_back("VELMORA_RESTORE_PAUSE_AFTER=2");
  std::vector<char*> environment;
  // These pointers lead into the strings of variables, so nothing may be added to that vector from
  // here on: a reallocation would leave them dangling. posix_spawn expects the closing null
  // pointer.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  // Named, writable strings because argv takes char* and the text must live until the spawn has
  // returned.
  std::string program = VELMORA_EXECUTABLE, command = "restore", file = backup.string(), replace = "--replace";
  char* argv[] = {program.data(), command.data(), file.data(), replace.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()), 0);

  // The picture is the second part: once it lies whole beside the folder the
  // restore is paused before its swap.
  bool paused = false;
  // Polls up to 1200 times at 50 ms, about a minute, and stops as soon as the picture beside the
  // folder has its full size.
  for (int i = 0; i < 1200 && !paused; ++i) {
    const auto leftover = leftoverBeside(target.dataPath);
    paused = leftover && testing::sizeOf(*leftover / "Documents/mira.jpg") == 200'000u;
    if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child, SIGKILL);
  // Waiting for the child ensures it is gone before the next command opens the same folder.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after the kill and the wait, so a failure here leaves no paused process behind.
  ASSERT_TRUE(paused) << "the restore never reached its pause";
  ASSERT_TRUE(leftoverBeside(target.dataPath));

  // This command is itself the next start that cleans up, so the leftover has to be checked before
  // it and its absence after it.
  EXPECT_EQ(targetValue("userName"), "Alex\n");
  EXPECT_FALSE(leftoverBeside(target.dataPath)) << "the next start removes what the restore left";
  // The picture exists only in the source, so finding it here would mean the restore had been
  // partly applied.
  EXPECT_FALSE(fs::exists(target.dataPath / "Documents/mira.jpg"));
}

TEST_F(BackupCommandTest, OnATerminalALargeBackupShowsItsProgressOnOneLine) {
  writeFile(source.dataPath / "Documents/large.jpg", std::string(6'000'000, 'l'));
  PtySession session(VELMORA_EXECUTABLE, {"--data-dir", source.dataPath.string(), "backup", backup.string()},
                     terminalEnvironment(source.dataPath), 400);
  // The leading carriage return shows that the line is redrawn in place; the line break comes only
  // after 100%.
  ASSERT_TRUE(session.waitFor("\rBacking up: 100% of 6.5 MB\r\n")) << session.output();
  ASSERT_TRUE(session.waitFor("Backed up 1 character, 2 pictures to ")) << session.output();
  EXPECT_EQ(session.endInput(), 0) << session.output();
}

TEST_F(BackupCommandTest, OnATerminalARestoreOverDataAsksNamingWhatItReplaces) {
  ASSERT_EQ(source.run({"backup", backup.string()}).code, 0);
  ASSERT_EQ(target.run({"prefs", "set", "userName", "Alex"}).code, 0);
  // The order matters: the empty answer must leave "Alex" for the second case to replace, and once
  // "y" has restored "Sam" the first case could no longer pass.
  const struct {
    const char* answer;
    const char* said;
    const char* userName;
  } cases[] = {{"\r", "Nothing was changed.", "Alex\n"}, {"y\r", "Restored the backup of ", "Sam\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    PtySession session(VELMORA_EXECUTABLE, {"--data-dir", target.dataPath.string(), "restore", backup.string()},
                       terminalEnvironment(target.dataPath), 400);
    ASSERT_TRUE(session.waitFor("(the characters, their conversations, memories and pictures) with the backup of "))
        << session.output();
    ASSERT_TRUE(session.waitFor("(Mira)? [y/N] ")) << session.output();
    session.send(c.answer);
    ASSERT_TRUE(session.waitFor(c.said)) << session.output();
    // Ends the session before the value is read, because a restore still holding the folder would
    // make that command fail.
    session.endInput();
    EXPECT_EQ(targetValue("userName"), c.userName);
  }
}

}  // namespace
}  // namespace velmora::app
