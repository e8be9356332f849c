/*
 * Carries a function's returned string from a forked child to the caller through a pipe. The child
 * writes the bytes and exits; the parent collects them until the pipe closes or the deadline
 * passes, then reaps the child and turns its exit status into a result or an error. Reading comes
 * before waiting, because a child with more output than the pipe holds blocks until someone reads
 * it.
 */
#include "platform/isolated_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace velmora::platform {

namespace {

constexpr int kWorkThrew = 3;

// Runs in the child: only async-signal-safe calls after `work`.
[[noreturn]] void serveInChild(const std::function<std::string()>& work, int output) {
  int status = 0;
  try {
    const std::string bytes = work();
    std::size_t written = 0;
    // A write may take only part: if 60 of 100 bytes go out, the next one starts at 60 and asks
    // for 40.
    while (written < bytes.size()) {
      const ssize_t n = ::write(output, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  } catch (...) {
    // The exception stops here, so the child never unwinds into its copy of the caller's stack;
    // the parent reports "status 3".
    status = kWorkThrew;
  }
  // _exit, not exit: the caller's atexit handlers and static destructors
  // belong to the caller.
  ::_exit(status);
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads the child's output until it closes it or `deadline` passes; false
// on the deadline.
bool readUntilClosed(int input, std::chrono::steady_clock::time_point deadline, std::string& bytes) {
  char buffer[64 << 10];
  while (true) {
    // Measured anew each turn, so signals and trickling output cannot extend the deadline. Less
    // than 1 ms left rounds to 0 and counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{input, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return polled < 0;  // an error ends the read like a close
    const ssize_t n = ::read(input, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// How the child ended, or nullopt when that cannot be learnt.
std::optional<int> waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

}  // namespace

Result<std::string> runIsolated(const std::function<std::string()>& work, std::chrono::milliseconds timeout) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Error::own(systemError("could not open a pipe to a child process"));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const pid_t child = ::fork();
  if (child < 0) {
    // Built before the closes, which may overwrite errno.
    const Error error = Error::own(systemError("could not start a child process"));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return error;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    serveInChild(work, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  std::string bytes;
  // The end of the output shows only once every write end is closed, hence the parent closed its
  // own first.
  const bool finished = readUntilClosed(pipeFds[0], deadline, bytes);
  ::close(pipeFds[0]);
  // Without the kill, the wait below would last as long as `work` does.
  if (!finished) ::kill(child, SIGKILL);
  const std::optional<int> ended = waitFor(child);
  // Tested before the status, which would otherwise report the parent's own SIGKILL as a crash.
  if (!finished) {
    return Error::own("the child process was still working after " + std::to_string(timeout.count()) + " ms");
  }
  if (!ended) return Error::own(systemError("could not learn how the child process ended"));
  const int status = *ended;
  if (WIFSIGNALED(status)) {
    return Error::own("the child process ended with signal " + std::to_string(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Error::own("the child process failed (status " + std::to_string(WEXITSTATUS(status)) + ")");
  }
  return bytes;
}

}  // namespace velmora::platform
