/*
 * Tests the size-limited log on real files in a temporary directory: rotation into one older copy,
 * several writers on the same path, erasing, and file permissions. Most lines carry their writer
 * and a number, so reading the older copy and then the file shows whether a line was lost, torn or
 * put out of order.
 */
#include "platform/file_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using velmora::testing::bytesOf;
using velmora::testing::sizeOf;
using velmora::testing::TempDir;

// A numbered line takes about 42 bytes with its line break, so a file holds some 23 of them and
// the 200 lines of the first test rotate it several times.
constexpr std::uintmax_t kLimit = 1000;

// The lines of a file; a file that does not end with a line break (a torn
// line) fails the test.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
  const std::string bytes = bytesOf(file);
  EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << file;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass cuts one line without its line break: "a\nb\n" gives "a" and "b". Text after the
  // last break would be left out.
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

std::string numbered(int writer, int n) {
  return "writer " + std::to_string(writer) + " line " + std::to_string(n) + " with some words after it";
}

// Lines of one writer in the older copy and then the file: whole, in the
// order written, ending with its last line, the oldest ones gone.
void expectNewestLinesInOrder(const std::filesystem::path& file, int writer, int lastLine) {
  // Lines are compared whole with each number's text, so a damaged line matches none and shows up
  // as a gap in the sequence.
  std::vector<int> seen;
  for (const auto& path : {FileLog::olderCopyOf(file), file}) {
    for (const std::string& line : linesOf(path)) {
      for (int n = 0; n <= lastLine; ++n) {
        if (line == numbered(writer, n)) seen.push_back(n);
      }
    }
  }
  // Stops here when nothing matched, because back() and front() must not be called on an empty
  // vector.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), lastLine);
  EXPECT_GT(seen.front(), 0) << "the oldest lines are gone";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << "nothing lost in between";
}

TEST(FileLogTest, RotatesAtItsLimitKeepingTheNewestLinesWholeAcrossWritersAndReopening) {
  const struct {
    const char* name;
    int writers;      // FileLog objects on the file at once, as processes would be
    bool reopenHalfway;
  } cases[] = {{"one writer", 1, false}, {"reopened halfway", 1, true}, {"two writers", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.file("console.log");
    std::vector<std::unique_ptr<FileLog>> logs;
    for (int w = 0; w < c.writers; ++w) logs.push_back(std::make_unique<FileLog>(file, kLimit));
    constexpr int kLines = 200;
    for (int n = 0; n < kLines; ++n) {
      // The new FileLog is built before the assignment destroys the old one, so for a moment both
      // have the file open.
      if (c.reopenHalfway && n == kLines / 2) logs[0] = std::make_unique<FileLog>(file, kLimit);
      for (int w = 0; w < c.writers; ++w) logs[w]->line(numbered(w, n));
      // The bound grows with the number of writers: 1000 bytes for one, 2000 for two.
      EXPECT_LE(sizeOf(file), c.writers * kLimit) << "line " << n;
      EXPECT_LE(sizeOf(FileLog::olderCopyOf(file)), c.writers * kLimit) << "line " << n;
    }
    for (int w = 0; w < c.writers; ++w) expectNewestLinesInOrder(file, w, kLines - 1);
  }
}

TEST(FileLogTest, LinesFromManyThreadsStayWholeThroughRotations) {
  TempDir dir;
  const auto file = dir.file("console.log");
  FileLog log(file, kLimit);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int n = 0; n < 300; ++n) log.line(numbered(t, n));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(sizeOf(file), kLimit);
  for (const auto& path : {FileLog::olderCopyOf(file), file}) {
    for (const std::string& line : linesOf(path)) EXPECT_TRUE(line.starts_with("writer ")) << line;
  }
  const std::vector<std::string> newest = linesOf(file);
  ASSERT_FALSE(newest.empty());
  const std::string& last = newest.back();
  EXPECT_TRUE(last == numbered(0, 299) || last == numbered(1, 299) || last == numbered(2, 299) ||
              last == numbered(3, 299))
      << last;
}

// After an erase neither file holds an earlier line, also once another
// writer that had the file open goes on writing.
TEST(FileLogTest, ErasingLeavesOnlyTheLineThatSaysSo) {
  TempDir dir;
  const auto file = dir.file("console.log");
  FileLog log(file, kLimit);
  FileLog otherProcess(file, kLimit);
  // Sixty lines of about 42 bytes make some 2,500 bytes, enough to rotate, so there is an older
  // copy for the erase to remove.
  for (int n = 0; n < 60; ++n) log.line("You: meet me at the Quillon lighthouse " + std::to_string(n));
  otherProcess.line("You: the Quillon lighthouse again");
  ASSERT_TRUE(std::filesystem::exists(FileLog::olderCopyOf(file)));

  log.eraseEarlierLines("The earlier lines were erased");
  EXPECT_EQ(bytesOf(file), "The earlier lines were erased\n");
  EXPECT_FALSE(std::filesystem::exists(FileLog::olderCopyOf(file)));

  log.line("next");
  // This writer opened the file before the erase. Its line must land in the current file, after
  // "next", and not bring back earlier ones.
  otherProcess.line("from the other one");
  EXPECT_EQ(linesOf(file), (std::vector<std::string>{"The earlier lines were erased", "next", "from the other one"}));
}

TEST(FileLogTest, BothFilesAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const auto file = dir.file("console.log");
  // With nothing masked, the files get exactly the mode the log asks for. The umask belongs to the
  // whole process, so it is restored before the assertions, which may leave the test early.
  const mode_t saved = umask(0);
  {
    FileLog log(file, kLimit);
    // Forty lines come to about 1,670 bytes, past the limit, so the older copy exists and its mode
    // can be checked too.
    for (int n = 0; n < 40; ++n) log.line(numbered(0, n));
  }
  umask(saved);
  for (const auto& path : {file, FileLog::olderCopyOf(file)}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
}

}  // namespace
}  // namespace velmora::platform
