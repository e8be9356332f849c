/*
 * Flushes files and folders to disk with fsync and swaps two paths in one rename call, turning a
 * failed open, fsync or rename into an Error built from errno. Both sync functions go through
 * syncPath and differ only in their open flags.
 */
#include "platform/durable_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmora::platform {
namespace {

Error systemError(const std::string& what) { return Error{errno, "posix", what + ": " + std::strerror(errno)}; }

Status syncPath(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return systemError("open " + path.string());
  const int synced = ::fsync(fd);
  // The error is built before close(), which may overwrite errno.
  const Error failure = synced != 0 ? systemError("fsync " + path.string()) : Error{};
  ::close(fd);
  if (synced != 0) return failure;
  return okStatus();
}

}  // namespace

Status syncFile(const std::filesystem::path& file) { return syncPath(file, O_RDONLY); }

// O_DIRECTORY makes open() fail with ENOTDIR when the path is not a folder.
Status syncDirectory(const std::filesystem::path& folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

Status exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return systemError("exchange " + a.string() + " and " + b.string());
  }
  return okStatus();
}

}  // namespace velmora::platform
