/*
 * Runs callables through runIsolated and checks what comes back: the returned string byte for
 * byte, or an error whose description tells how the work ended. The work runs in a child process,
 * so its writes to captured variables, its abort or its kill must leave the caller as it was.
 */
#include "platform/isolated_work.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

TEST(IsolatedWorkTest, HandsBackEveryByteTheWorkReturned) {
  std::string large(4 << 20, '\0');  // far more than a pipe holds at once
  // Sparse marks make lost or shifted blocks show up among the zeros: index 4093 holds 77, index
  // 8186 holds 154.
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i % 251);
  // The explicit length 3 keeps the bytes after the NUL; from the bare literal the string would be
  // just "a".
  const std::string cases[] = {"", "spoken", std::string("a\0b", 3), large};
  for (const std::string& bytes : cases) {
    const auto result = runIsolated([&bytes] { return bytes; }, 30s);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value(), bytes) << bytes.size() << " bytes";
  }
}

TEST(IsolatedWorkTest, WhatTheWorkChangesStaysInTheChild) {
  int counter = 1;
  std::string text = "kept";
  const auto result = runIsolated(
      [&] {
        counter = 2;
        text.assign(1000, 'x');
        return std::to_string(counter);
      },
      30s);
  ASSERT_TRUE(result.ok()) << result.error().description;
  EXPECT_EQ(result.value(), "2");
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(text, "kept");
}

TEST(IsolatedWorkTest, AFaultInTheWorkIsAnErrorAndTheCallerGoesOn) {
  const struct {
    const char* name;
    std::function<std::string()> work;
    std::chrono::milliseconds timeout;
    const char* says;
  } cases[] = {
      {"aborts", [] { std::abort(); return std::string(); }, 30s, "ended with signal"},
      {"is killed", [] { std::raise(SIGKILL); return std::string(); }, 30s, "ended with signal 9"},
      {"throws", []() -> std::string { throw std::runtime_error("no"); }, 30s, "failed"},
      {"never ends", [] { std::this_thread::sleep_for(60s); return std::string("late"); }, 200ms,
       "still working after 200 ms"},
  };
  // The first three cases fail on their own well within 30 s; the last sleeps 60 s against a 200
  // ms limit, so the timeout has to end it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = runIsolated(c.work, c.timeout);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().description.find(c.says), std::string::npos) << result.error().description;
  }
  const auto after = runIsolated([] { return std::string("still here"); }, 30s);
  ASSERT_TRUE(after.ok()) << after.error().description;
  EXPECT_EQ(after.value(), "still here");
}

}  // namespace
}  // namespace velmora::platform
