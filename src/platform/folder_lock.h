// FolderLock: an advisory lock (flock) on a data folder's ".lock" file, so
// that a restore does not pull the folder from under a running app. Every
// `velmora` process holds it shared while it runs; a restore asks for it
// exclusively without waiting. The lock goes with the object (and with the
// process, however it ends).
// Move-only; any thread.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace velmora::platform {

// Error code of FolderLock::take when another process holds the lock.
inline constexpr int kFolderInUse = 1;

class FolderLock {
 public:
  enum class Mode { shared, exclusive };

  // Takes the lock without waiting; an error with code kFolderInUse (domain
  // "lock") when another holder stands in the way.
  static Result<FolderLock> take(const std::filesystem::path& folder, Mode mode);

  // Changes the lock held to `mode` without waiting; kFolderInUse when
  // another holder stands in the way (the lock held may then be gone).
  Status convert(Mode mode);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace velmora::platform
