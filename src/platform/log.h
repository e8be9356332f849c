// Log: the console. Failures and notable steps are single lines with fixed
// prefixes ("Error: ", "Unknown model: ", ...); tests capture them.
//
// Thread-safety: line() and eraseEarlierLines() may be called from any
// thread; lines never interleave.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

class Log {
 public:
  virtual ~Log() = default;
  virtual void line(std::string_view text) = 0;
  // Forgets every line written so far wherever they are kept, then writes
  // `firstLine` (which says why). A console that cannot take lines back
  // (standard error, a terminal) only writes `firstLine`.
  virtual void eraseEarlierLines(std::string_view firstLine) { line(firstLine); }
};

// Writes each line to standard error.
std::unique_ptr<Log> makeStderrLog();

// Keeps every line for a test to read.
class CapturingLog final : public Log {
 public:
  void line(std::string_view text) override;
  void eraseEarlierLines(std::string_view firstLine) override;
  std::vector<std::string> lines() const;
  // True when some line equals `text` / starts with `prefix`.
  bool contains(std::string_view text) const;
  bool containsPrefix(std::string_view prefix) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::platform
