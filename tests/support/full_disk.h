// FullDisk: an SQLite file system over the real one whose files may grow by
// only so many bytes in all, as on a nearly full disk. A write that would
// take a file past its end by more than the space left fails with
// SQLITE_FULL, as SQLite reports a disk without room; writes within a file's
// length and truncation always work, and truncation gives its bytes back.
//
// While the object lives it is SQLite's default, so every connection opened
// meanwhile (a store's writer and its readers) uses it; close those
// connections before it goes. One at a time per process. Thread-safety: the
// space may be set from any thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <mutex>

namespace velmora::testing {

class FullDisk {
 public:
  static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Bytes the files may still grow by (kUnlimited: as much as they like).
  void setFreeSpace(std::int64_t bytes);
  std::int64_t freeSpace() const;

  // Takes `bytes` of the space left, or answers false and takes nothing.
  bool take(std::int64_t bytes);
  void giveBack(std::int64_t bytes);
  // The file system this one passes everything to.
  sqlite3_vfs* realFileSystem() const { return real_; }

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  mutable std::mutex mutex_;
  std::int64_t free_ = kUnlimited;  // guarded by mutex_
};

}  // namespace velmora::testing
