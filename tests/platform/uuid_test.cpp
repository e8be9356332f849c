/*
 * Checks that new UUIDs come out in the one canonical form that normalizeUuid returns, and that
 * normalizing turns either letter case into that form but refuses other shapes. The seeded
 * generator makes the run repeatable.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora::platform {
namespace {

TEST(UuidTest, FreshUuidsAreUpperCaseVersion4TextAndDiffer) {
  auto random = makeSeededRandom(7);
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string uuid = makeUuid(*random);
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    EXPECT_EQ(normalizeUuid(uuid), uuid) << "already canonical: " << uuid;
    EXPECT_EQ(uuid[14], '4') << uuid;
    // Index 19 opens the fourth group, whose top two bits are fixed to 10 by the UUID variant,
    // which leaves 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidTest, NormalizeAcceptsEitherCaseAndRejectsAnythingElse) {
  // Length alone is not enough: the case with its first hyphen one place early still has 36
  // characters.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"E621e1F8-C36C-495a-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
      {"", std::nullopt},
      {"E621E1F8C36C495A93FC0C247A3E6E5F", std::nullopt},
      {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", std::nullopt},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", std::nullopt},
      {"E621E1F-8C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", std::nullopt},
      {"../../etc/passwd-0000-0000-0000000000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalizeUuid(text), expected) << '"' << text << '"';
}

}  // namespace
}  // namespace velmora::platform
