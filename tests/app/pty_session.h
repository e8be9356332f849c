// PtySession: runs the `velmora` program on a pseudo-terminal, as a user in
// a terminal window would, so that what depends on a terminal (line
// editing, wrapping to the window's width, the first-run questions) is
// exercised for real. The test writes keystrokes, waits for text to appear
// and reads everything the program printed.
//
// Waits are bounded generously (the program runs under sanitizers on a
// busy machine); a wait that runs out is reported as false, never by time
// measured. One thread at a time.
#pragma once

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// The environment of a user's terminal whose home and data folder is
// `home`, in the locale `lang`; the sanitizers' settings pass on.
inline std::vector<std::string> terminalEnvironment(const std::filesystem::path& home,
                                                    const std::string& lang = "C.UTF-8") {
  std::vector<std::string> variables = {"VELMORA_DATA_DIR=" + home.string(), "HOME=" + home.string(), "TERM=xterm",
                                        "NO_COLOR=1", "LANG=" + lang};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  }
  return variables;
}

class PtySession {
 public:
  // Runs `program` with `arguments` (argv[1]...) and exactly `environment`
  // ("NAME=value") on a terminal of `columns` by 24.
  PtySession(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envPointers;
    for (std::string& variable : env) envPointers.push_back(variable.data());
    envPointers.push_back(nullptr);

    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) throw std::runtime_error("forkpty failed");
    if (child_ == 0) {
      execve(program.c_str(), argvPointers.data(), envPointers.data());
      _exit(127);
    }
  }

  ~PtySession() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t written = write(master_, keys.data(), keys.size());
      if (written <= 0) return;
      keys.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void resize(unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Reads until the output after `from` contains `text`; false when the
  // program ends or the bound passes first.
  bool waitFor(std::string_view text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (output_.find(text, std::min(from, output_.size())) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
    }
    return true;
  }

  // Ends the input as a user does (Ctrl-D on an empty line), reads to the
  // end and returns the exit code (-1 when the program did not end
  // normally, or had to be killed after the bound). A Ctrl-D that reaches
  // the terminal while the line editor switches its modes can be lost, as it
  // can for a user, who then presses it again: so does this, once the
  // program has been quiet for a while.
  int endInput() {
    using std::chrono::steady_clock;
    send("\x04");
    const auto deadline = steady_clock::now() + std::chrono::minutes(2);
    auto quietSince = steady_clock::now();
    bool pressedAgain = false;
    for (;;) {
      const std::size_t before = output_.size();
      if (!readSome()) break;
      const auto now = steady_clock::now();
      if (output_.size() != before) {
        quietSince = now;
      } else if (!pressedAgain && now - quietSince > std::chrono::seconds(10)) {
        send("\x04");
        pressedAgain = true;
      }
      if (now > deadline) {
        kill(child_, SIGKILL);
        break;
      }
    }
    int status = 0;
    if (waitpid(child_, &status, 0) == child_) exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  // False at the end of the output.
  bool readSome() {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 1000) == 0) return true;
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string output_;
};

}  // namespace velmora::app
