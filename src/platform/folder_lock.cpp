/*
 * Takes, converts and releases a flock on the folder's lock file. The lock belongs to the open
 * file, so the object keeps the descriptor for as long as the lock is to be held.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmora::platform {

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder, Mode mode) {
  const auto file = folder / ".lock";
  // O_CREAT makes the lock file on first use; a missing folder is still an error.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{errno, "posix", "open " + file.string() + ": " + std::strerror(errno)};
  if (::flock(fd, (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    // close() may change errno, so it is saved for the checks below.
    const int problem = errno;
    ::close(fd);
    if (problem == EWOULDBLOCK) return Error{kFolderInUse, "lock", "the data folder is in use by another velmora"};
    return Error{problem, "posix", "lock " + file.string() + ": " + std::strerror(problem)};
  }
  return FolderLock(fd);
}

Status FolderLock::convert(Mode mode) {
  if (::flock(fd_, (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return okStatus();
  if (errno == EWOULDBLOCK) return Error{kFolderInUse, "lock", "the data folder is in use by another velmora"};
  return Error{errno, "posix", std::string("lock the data folder: ") + std::strerror(errno)};
}

FolderLock::~FolderLock() {
  // A moved-from object holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmora::platform
