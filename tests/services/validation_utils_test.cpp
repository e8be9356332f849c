/*
 * Checks the key pattern, and the decision that yields no key, a key to use or a stop. Both tests
 * are tables over pure functions. They share one 48-character body from which valid keys and near
 * misses are built.
 */
#include "services/validation_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::services {
namespace {

// 26 lower-case letters, 16 upper-case ones (A to P) and 6 digits make 48.
const std::string k48 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP012345";

// The non-ASCII rows hold 47 characters plus one two-byte character: 48 counted as characters, 49
// as bytes. They must fail whichever way the length is counted.
TEST(OwnKeyPattern, AcceptsOnlyThePrefixAndExactly48AsciiLettersOrDigits) {
  ASSERT_EQ(k48.size(), 48u);
  struct Case {
    const char* label;
    std::string key;
    bool valid;
  } cases[] = {
      {"48 letters and digits", "sk-" + k48, true},
      {"47 characters", "sk-" + k48.substr(1), false},
      {"49 characters", "sk-" + k48 + "Z", false},
      {"hyphen after the prefix", "sk--" + k48.substr(1), false},
      {"text before", " sk-" + k48, false},
      {"text after", "sk-" + k48 + " ", false},
      {"line break after", "sk-" + k48 + "\n", false},
      {"upper-case prefix", "SK-" + k48, false},
      {"other vendor prefix", "pk-" + k48, false},
      {"non-ASCII letter", "sk-" + k48.substr(1) + "\xc3\xa9", false},
      {"non-ASCII digit", "sk-" + k48.substr(1) + "\xd9\xa3", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidationUtils::isValidOwnKey(c.key), c.valid) << c.label;
  }
}

// With the switch off the key does not matter, so even a valid one gives noKey. With it on, an
// empty or malformed key gives stop, not a silent noKey.
TEST(OwnKeyDecision, FollowsTheSwitchThenThePattern) {
  const std::string valid = "sk-" + k48;
  struct Case {
    bool useMyKey;
    std::string key;
    OwnKeyDecision expected;
  } cases[] = {
      {false, "", OwnKeyDecision::noKey()},
      {false, valid, OwnKeyDecision::noKey()},
      {false, "not a key", OwnKeyDecision::noKey()},
      {true, valid, OwnKeyDecision::useKey(valid)},
      {true, valid.substr(1), OwnKeyDecision::stop()},
      {true, "", OwnKeyDecision::stop()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidationUtils::ownKeyDecision(c.useMyKey, c.key), c.expected) << c.useMyKey << " " << c.key;
  }
}

}  // namespace
}  // namespace velmora::services
