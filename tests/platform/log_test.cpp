/*
 * Checks that CapturingLog keeps lines intact when several threads write at once, tells whole-line
 * matches from prefix matches, and can be emptied or cut down to one line.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::platform {
namespace {

TEST(CapturingLogTest, KeepsWholeLinesFromManyThreads) {
  CapturingLog log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 100; ++i) log.line("Error: thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(log.lines().size(), 400u);
  EXPECT_TRUE(log.contains("Error: thread 3 line 99"));
  EXPECT_FALSE(log.contains("Error: thread 3"));
  EXPECT_TRUE(log.containsPrefix("Error: thread 3"));
  EXPECT_FALSE(log.containsPrefix("Received"));
  log.clear();
  EXPECT_TRUE(log.lines().empty());
}

TEST(CapturingLogTest, ErasingKeepsOnlyTheLineThatSaysSo) {
  CapturingLog log;
  log.line("You: a secret");
  log.eraseEarlierLines("Erased");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Erased"});
}

}  // namespace
}  // namespace velmora::platform
