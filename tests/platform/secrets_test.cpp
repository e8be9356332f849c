/*
 * Checks passcode hashing and verification, then random tokens and the comparison used on them.
 */
#include "platform/secrets.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(Secrets, APasscodeHashIsSaltedSlowAndChecksOnlyItsPasscode) {
  const auto first = hashPasscode("1234 five");
  const auto second = hashPasscode("1234 five");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(first.value().starts_with("$argon2id$"));
  EXPECT_EQ(first.value().find("1234"), std::string::npos) << "the passcode is not in its hash";
  // Equal passcodes give different hashes, so a check has to go through passcodeMatches() instead
  // of comparing hashes.
  EXPECT_NE(first.value(), second.value()) << "a fresh salt every time";

  EXPECT_TRUE(passcodeMatches(first.value(), "1234 five"));
  EXPECT_TRUE(passcodeMatches(second.value(), "1234 five"));
  // Near misses: one character short, a trailing space, nothing at all, and another case.
  for (const std::string_view wrong : {"1234 fiv", "1234 five ", "", "1234 FIVE"}) {
    EXPECT_FALSE(passcodeMatches(first.value(), wrong)) << wrong;
  }
  // An empty or malformed hash counts as no match.
  EXPECT_FALSE(passcodeMatches("", "1234 five"));
  EXPECT_FALSE(passcodeMatches("$argon2id$garbage", "1234 five"));
}

TEST(Secrets, TokensAreRandomHexAndComparedWhole) {
  const std::string a = randomToken(32);
  const std::string b = randomToken(32);
  // Two hex digits per byte, so 32 bytes give 64 characters.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(constantTimeEquals(a, std::string(a)));
  EXPECT_FALSE(constantTimeEquals(a, b));
  // Unequal lengths, 64 against 63, compare as different.
  EXPECT_FALSE(constantTimeEquals(a, a.substr(1)));
  EXPECT_TRUE(constantTimeEquals("", ""));
}

}  // namespace
}  // namespace velmora::platform
