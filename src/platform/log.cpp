#include "platform/log.h"

#include <algorithm>
#include <cstdio>

namespace velmora::platform {
namespace {

class StderrLog final : public Log {
 public:
  void line(std::string_view text) override {
    // One locked write per line so lines from different threads never mix.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Log> makeStderrLog() { return std::make_unique<StderrLog>(); }

void CapturingLog::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(text);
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
