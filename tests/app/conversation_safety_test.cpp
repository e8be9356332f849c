// What the terminal front end promises about the stored conversation: every
// line is kept whatever its bytes, a reply that could not be stored is not
// passed off as stored, another process's messages survive an open chat, and
// the data directory is the user's alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/run_velmora.h"
#include "platform/preference_store.h"

extern char** environ;

namespace velmora::app {
namespace {

using nlohmann::json;

// The stored conversation as "role: text" lines.
std::vector<std::string> conversation(const std::filesystem::path& dataDir) {
  auto prefs = platform::openSqlitePreferenceStore(dataDir / "prefs.sqlite").value();
  std::vector<std::string> lines;
  if (auto data = prefs->dataValue("messagesWithVelmora")) {
    for (const json& message : json::parse(*data)) {
      lines.push_back(message["role"].get<std::string>() + ": " + message["content"].get<std::string>());
    }
  }
  return lines;
}

// The user's lines of the stored conversation, in order.
std::vector<std::string> userLines(const std::filesystem::path& dataDir) {
  std::vector<std::string> lines;
  for (const std::string& line : conversation(dataDir)) {
    if (line.starts_with("user: ")) lines.push_back(line.substr(6));
  }
  return lines;
}

void execute(const std::filesystem::path& database, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// A chat piped from a Latin-1 terminal once answered every line, exited 0,
// and stored only the first exchange.
TEST(ConversationSafety, EveryLineIsStoredEvenOneThatIsNotUtf8) {
  VelmoraRunner velmora;
  ASSERT_EQ(velmora.run({"prefs", "set", "velmoraAlwaysSpeakFirst", "false"}).code, 0);
  velmora.input = "first line ok\ncaf\xe9 here\nthird line\n";
  CommandRun chat = velmora.run({"chat"});
  ASSERT_EQ(chat.code, 0) << chat.err;
  EXPECT_EQ(userLines(velmora.dataPath), (std::vector<std::string>{"first line ok", "caf\uFFFD here", "third line"}));
  EXPECT_EQ(conversation(velmora.dataPath).size(), 6u) << "each line has its reply";

  velmora.input.clear();
  CommandRun say = velmora.run({"say", "bad \xff"});
  ASSERT_EQ(say.code, 0) << say.err;
  EXPECT_EQ(userLines(velmora.dataPath).back(), "bad \uFFFD");
  EXPECT_EQ(conversation(velmora.dataPath).size(), 8u);
}

// With a damaged table page `say` used to print the reply and exit 0 though
// nothing was stored.
TEST(ConversationSafety, AReplyThatCouldNotBeStoredIsSaidSoAndTheCommandFails) {
  VelmoraRunner velmora;
  ASSERT_EQ(velmora.run({"say", "hello"}).code, 0);
  {
    std::fstream bytes(velmora.dataPath / "prefs.sqlite", std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(65536);  // the head of the preferences table's first page
    const std::string noise(64, '\xA5');
    bytes.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  CommandRun say = velmora.run({"say", "are you there?"});
  EXPECT_NE(say.code, 0);
  EXPECT_NE(say.out.find("could not be stored"), std::string::npos) << say.out;
}

// A value edited by another tool is neither read as "no conversation" nor
// overwritten, and listing it is safe.
TEST(ConversationSafety, AConversationHeldAsTextIsReportedListedAndKeptAside) {
  VelmoraRunner velmora;
  ASSERT_EQ(velmora.run({"say", "hello"}).code, 0);
  execute(velmora.dataPath / "prefs.sqlite",
          "UPDATE preferences SET value = CAST(value AS TEXT) WHERE key = 'messagesWithVelmora';"
          "INSERT INTO preferences(key, type, value, revision) VALUES ('notes', 'integer', 'not a number', 999999);");

  CommandRun messages = velmora.run({"messages"});
  EXPECT_EQ(messages.code, 1);
  EXPECT_NE(messages.err.find("not data"), std::string::npos) << messages.err;
  CommandRun list = velmora.run({"prefs", "list"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("notes = not a number (not stored as its type"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("messagesWithVelmora = "), std::string::npos) << list.out;

  ASSERT_EQ(velmora.run({"say", "still there?"}).code, 0);
  EXPECT_EQ(userLines(velmora.dataPath), (std::vector<std::string>{"still there?"}));
  auto prefs = platform::openSqlitePreferenceStore(velmora.dataPath / "prefs.sqlite").value();
  int kept = 0;
  for (const std::string& key : prefs->keys().value()) {
    if (!key.starts_with("messagesWithVelmora.corrupt.")) continue;
    ++kept;
    EXPECT_NE(prefs->textValue(key, "").find("\"content\":\"hello\""), std::string::npos);
  }
  EXPECT_EQ(kept, 1);
}

TEST(ConversationSafety, EverythingInTheDataDirectoryIsTheUsersAlone) {
  VelmoraRunner velmora;
  velmora.dataPath = velmora.dataDir.file("fresh");
  const mode_t saved = umask(022);
  CommandRun say = velmora.run({"say", "hello"});
  umask(saved);
  ASSERT_EQ(say.code, 0) << say.err;
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(velmora.dataPath)) {
    const auto mode = entry.status().permissions() & std::filesystem::perms::all;
    using std::filesystem::perms;
    EXPECT_EQ(mode, entry.is_directory() ? perms::owner_all : (perms::owner_read | perms::owner_write))
        << entry.path();
    ++checked;
  }
  EXPECT_GE(checked, 4) << "the folders and the preference file";
  EXPECT_TRUE(std::filesystem::exists(velmora.dataPath / "prefs.sqlite"));

  // A folder the user made open to others is used as it is, with a warning.
  VelmoraRunner open;
  std::filesystem::permissions(open.dataPath, std::filesystem::perms(0755));
  CommandRun list = open.run({"prefs", "list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.err.find("warning: the data directory " + open.dataPath.string() + " is open to other users"),
            std::string::npos)
      << list.err;
  EXPECT_EQ(std::filesystem::status(open.dataPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
}

// `velmora chat` run as its own process, fed and read through pipes.
class ChatProcess {
 public:
  explicit ChatProcess(const std::filesystem::path& dataDir) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string binary = VELMORA_EXECUTABLE, flag = "--data-dir", dir = dataDir.string(), command = "chat";
    char* argv[] = {binary.data(), flag.data(), dir.data(), command.data(), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~ChatProcess() {
    closeInput();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  bool started() const { return pid_ > 0; }
  void type(const std::string& line) { (void)!write(input_, line.data(), line.size()); }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads until the output holds `count` prompts; false when the process
  // ends or a minute passes first.
  bool waitForPrompts(std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (prompts() < count && std::chrono::steady_clock::now() < giveUp) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output.append(buffer, static_cast<std::size_t>(got));
    }
    return prompts() >= count;
  }
  // The exit code once the process has ended.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output;

 private:
  std::size_t prompts() const {
    std::size_t count = 0;
    for (auto at = output.find("USER_NAME> "); at != std::string::npos; at = output.find("USER_NAME> ", at + 1)) ++count;
    return count;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// `velmora say` while a `velmora chat` is open on the same data: the chat's
// next save once wrote its whole list over the outside message and its reply.
TEST(ConversationSafety, AMessageFromAnotherProcessSurvivesAnOpenChat) {
  VelmoraRunner velmora;
  ASSERT_EQ(velmora.run({"prefs", "set", "velmoraAlwaysSpeakFirst", "false"}).code, 0);
  ChatProcess chat(velmora.dataPath);
  ASSERT_TRUE(chat.started());
  ASSERT_TRUE(chat.waitForPrompts(1)) << chat.output;
  chat.type("first from chat\n");
  ASSERT_TRUE(chat.waitForPrompts(2)) << chat.output;

  ASSERT_EQ(velmora.run({"say", "message from outside"}).code, 0);

  chat.type("second from chat\n");
  ASSERT_TRUE(chat.waitForPrompts(3)) << chat.output;
  chat.closeInput();
  EXPECT_EQ(chat.wait(), 0);
  EXPECT_EQ(userLines(velmora.dataPath),
            (std::vector<std::string>{"first from chat", "message from outside", "second from chat"}));
  EXPECT_EQ(conversation(velmora.dataPath).size(), 6u) << "each message has its reply";
}

}  // namespace
}  // namespace velmora::app
