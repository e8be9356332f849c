#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace velmora::platform {
namespace {

class StderrLog final : public Log {
 public:
  void line(std::string_view text) override {
    // One write per line, under the lock, so lines from different threads
    // never mix (standard error is unbuffered: every fwrite is a system call).
    std::lock_guard lock(mutex_);
    pending_.assign(text);
    pending_ += '\n';
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
  std::string pending_;  // guarded by mutex_; kept to reuse its storage
};

}  // namespace

std::unique_ptr<Log> makeStderrLog() { return std::make_unique<StderrLog>(); }

void CapturingLog::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(text);
}

void CapturingLog::eraseEarlierLines(std::string_view firstLine) {
  std::lock_guard lock(mutex_);
  lines_.assign(1, std::string(firstLine));
}

std::vector<std::string> CapturingLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CapturingLog::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l == text; });
}

bool CapturingLog::containsPrefix(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

void CapturingLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace velmora::platform
