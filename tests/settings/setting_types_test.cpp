/*
 * Checks the mapping between setting enums and their raw values in both directions. One typed test
 * runs over four enums, and a plain test pins individual values.
 */
#include "settings/setting_types.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora::settings {
namespace {

template <typename E>
class RawValueRoundTrip : public ::testing::Test {};
using Enums = ::testing::Types<Mode, Language, LLMModel, MemoryLength>;
TYPED_TEST_SUITE(RawValueRoundTrip, Enums);

TYPED_TEST(RawValueRoundTrip, EveryCaseHasItsOwnRawValueAndParsesBack) {
  // The element type follows rawValue, which gives text for some enums and an integer for
  // MemoryLength.
  std::set<decltype(rawValue(TypeParam{}))> seen;
  for (TypeParam value : allCases<TypeParam>()) {
    auto raw = rawValue(value);
    EXPECT_TRUE(seen.insert(raw).second) << "raw value used twice";
    EXPECT_EQ(fromRawValue<TypeParam>(raw), value);
  }
}

TEST(RawValues, NameTheCasesAsStored) {
  EXPECT_EQ(allCases<Language>().size(), 33u);
  EXPECT_EQ(rawValue(allCases<Language>().front()), "English");
  EXPECT_EQ(rawValue(allCases<Language>().back()), "Tamil");
  EXPECT_EQ(rawValue(Language::ClassicArabic), "ClassicArabic");
  EXPECT_EQ(rawValue(MemoryLength::Long), 3);
  // A raw value without a matching case parses to nothing instead of falling back to a default.
  EXPECT_EQ(fromRawValue<MemoryLength>(std::int64_t{0}), std::nullopt);
  EXPECT_EQ(fromRawValue<Mode>(std::string_view("Chat")), std::nullopt);
}

}  // namespace
}  // namespace velmora::settings
