/*
 * Checks that importanceFromRating scales the first integer in a free-text answer by 0.015, so 8
 * gives 0.12.
 */
#include "engine/memory_prompts.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// The result isn't capped, so 100 gives 1.5; text without digits or an overflowing number gives
// 0.1.
TEST(ImportanceRating, ReadsTheFirstNumberOfTheAnswer) {
  const struct {
    const char* answer;
    float importance;
  } cases[] = {
      {"Rating: 8", 0.12f},
      {"8/10", 0.12f},
      {"7", 0.105f},
      {"10", 0.15f},
      {"1", 0.015f},
      {"0", 0.0f},
      {"100", 1.5f},
      {"Rating: 7 or maybe 9", 0.105f},
      {"</s>6</s>", 0.09f},
      {"eight", 0.1f},
      {"", 0.1f},
      {"99999999999999999999999", 0.1f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(importanceFromRating(c.answer), c.importance) << c.answer;
}

}  // namespace
}  // namespace velmora::engine
