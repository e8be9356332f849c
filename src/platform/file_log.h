// FileLog: console lines kept in a file that never grows past a bounded
// size. A line that would take the file past `limitBytes` first moves it to
// "<file>.1" (replacing the older copy there) and starts the file afresh, so
// the newest lines are in the file, the ones before them in the older copy,
// and the two hold at most about twice the limit. eraseEarlierLines()
// empties the file and removes the older copy.
//
// Each line is written whole with one write() in append mode, so several
// processes may share the file; each counts what it wrote and checks the
// file itself when its count reaches the limit, so with several writers the
// file may hold up to a limit per writer before it rotates. Both files are
// created owner-only (0600): they quote prompts and answers. A file that
// cannot be opened drops lines (they are diagnostics); the next line tries
// again.
//
// Thread-safety: any thread; lines never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace velmora::platform {

class FileLog final : public Log {
 public:
  static constexpr std::uintmax_t kDefaultLimitBytes = 5u << 20;

  explicit FileLog(std::filesystem::path file, std::uintmax_t limitBytes = kDefaultLimitBytes);
  ~FileLog() override;
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  void line(std::string_view text) override;
  void eraseEarlierLines(std::string_view firstLine) override;

  // Where the lines before the newest ones are: "<file>.1".
  static std::filesystem::path olderCopyOf(const std::filesystem::path& file);

 private:
  // All REQUIRE mutex_.
  void open(int extraFlags);
  void close();
  // Makes room for `bytes` more: rotates when the file is full, reopens when
  // another writer has rotated it meanwhile.
  void makeRoomFor(std::size_t bytes);
  void append(const std::string& bytes);

  const std::filesystem::path file_;
  const std::filesystem::path older_;
  const std::uintmax_t limitBytes_;

  std::mutex mutex_;
  int fd_ = -1;              // guarded by mutex_; -1 while not open
  std::uintmax_t size_ = 0;  // guarded by mutex_; the file's length as of our last look plus what we wrote
  std::string pending_;      // guarded by mutex_; kept to reuse its storage
};

}  // namespace velmora::platform
