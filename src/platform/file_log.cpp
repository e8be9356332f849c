#include "platform/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

FileLog::FileLog(std::filesystem::path file, std::uintmax_t limitBytes)
    : file_(std::move(file)), older_(olderCopyOf(file_)), limitBytes_(limitBytes) {}

FileLog::~FileLog() { close(); }

std::filesystem::path FileLog::olderCopyOf(const std::filesystem::path& file) { return file.string() + ".1"; }

void FileLog::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.assign(text);
  pending_ += '\n';
  if (fd_ < 0) open(0);
  makeRoomFor(pending_.size());
  append(pending_);
}

void FileLog::eraseEarlierLines(std::string_view firstLine) {
  std::lock_guard lock(mutex_);
  close();
  (void)::unlink(older_.c_str());
  open(O_TRUNC);
  pending_.assign(firstLine);
  pending_ += '\n';
  append(pending_);
}

void FileLog::open(int extraFlags) {
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extraFlags, S_IRUSR | S_IWUSR);
  struct stat info {};
  size_ = fd_ >= 0 && ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

void FileLog::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileLog::makeRoomFor(std::size_t bytes) {
  if (fd_ < 0 || size_ == 0 || size_ + bytes <= limitBytes_) return;
  struct stat written {};
  struct stat named {};
  const bool stillNamed = ::fstat(fd_, &written) == 0 && ::stat(file_.c_str(), &named) == 0 &&
                          written.st_dev == named.st_dev && written.st_ino == named.st_ino;
  if (!stillNamed) {
    // Another writer rotated or erased the file: follow it to the new one.
    close();
    open(0);
    if (size_ == 0 || size_ + bytes <= limitBytes_) return;
  } else if (static_cast<std::uintmax_t>(written.st_size) + bytes <= limitBytes_) {
    size_ = static_cast<std::uintmax_t>(written.st_size);  // emptied by another writer
    return;
  }
  // rename() replaces the older copy in one step; a writer in another
  // process still holding the old file follows at its own next check.
  (void)::rename(file_.c_str(), older_.c_str());
  close();
  open(0);
}

void FileLog::append(const std::string& bytes) {
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // a full disk: the rest of the line is dropped
    done += static_cast<std::size_t>(wrote);
  }
  size_ += done;
}

}  // namespace velmora::platform
