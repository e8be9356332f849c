// Switching characters keeps every value of the one left and brings back
// every value of the one returned to; nothing moves unless everything does.
#include "settings/character_switch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/character_values.h"
#include "support/faulty_preference_store.h"
#include "support/temp_dir.h"

namespace velmora::settings {
namespace {

using platform::PreferenceStore;
using platform::PrefValue;

// The numbers depend only on the length of the name: Velmora, 7 letters, gives 49 and 1.75. Names
// of equal length would give equal numbers.
std::map<std::string, PrefValue> valuesOf(const std::string& who) { return testing::characterValuesOf(who); }

class CharacterSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(prefs) << "the store opens"; }
  void setAll(const std::map<std::string, PrefValue>& values) {
    for (const auto& [key, value] : values) ASSERT_TRUE(prefs->setValue(key, value).ok()) << key;
  }
  void expectAll(const std::map<std::string, PrefValue>& values) {
    for (const auto& [key, value] : values) EXPECT_EQ(prefs->value(key), value) << key;
  }
  // Every switch made here also writes userName, so a test can see that write on a first visit and
  // when the character stays the same.
  platform::Status use(const std::string& name, const PreferenceStore::KeyWrites& firstVisit = {}) {
    return switchCharacter(*prefs, name, firstVisit, {{"userName", PrefValue(std::string("Tim"))}});
  }

  // Declared before prefs, whose initializer needs its path, and so destroyed after the store.
  testing::TempDir dir;
  std::unique_ptr<PreferenceStore> prefs = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite")).value();
};

TEST_F(CharacterSwitchTest, EveryValueComesBackWithItsCharacter) {
  EXPECT_EQ(kCharacterKeys.size(), valuesOf("x").size()) << "every character key is in the table";
  ASSERT_TRUE(prefs->setValue("agentName", std::string("Velmora")).ok());
  const auto velmora = valuesOf("Velmora");
  setAll(velmora);

  // A first visit starts from what it is given; every other value of the
  // character left reads as its default.
  ASSERT_TRUE(use("Emma", {{"traits", PrefValue(std::string("Gentle"))}, {"agentGender", PrefValue(std::string("female"))}}).ok());
  EXPECT_EQ(prefs->textValue("agentName", ""), "Emma");
  EXPECT_EQ(prefs->textValue("userName", ""), "Tim");
  EXPECT_EQ(prefs->textValue("traits", ""), "Gentle");
  for (std::string_view key : kCharacterKeys) {
    if (key == "traits" || key == "agentGender") continue;
    EXPECT_FALSE(prefs->value(key).has_value()) << key;
  }
  // The name differs in length from both characters' names, 9 against 7 and 4, so these numbers
  // (63 and 2.25) cannot pass for Velmora's.
  const auto emma = valuesOf("Emma Rose");
  setAll(emma);

  // The template must lose to the traits kept when Velmora was left.
  ASSERT_TRUE(use("Velmora", {{"traits", PrefValue(std::string("template"))}}).ok());
  expectAll(velmora);
  ASSERT_TRUE(use("Emma").ok());
  expectAll(emma);

  // A key a character never had is absent again on its return.
  ASSERT_TRUE(prefs->remove("fullStory").ok());
  // Velmora has a fullStory, so the way back to Emma must remove it, not merely skip it; the copy
  // kept when Emma was last left still held one and must be replaced too.
  ASSERT_TRUE(use("Velmora").ok());
  ASSERT_TRUE(use("Emma").ok());
  EXPECT_FALSE(prefs->value("fullStory").has_value());
  EXPECT_EQ(prefs->value("storyMilestone"), emma.at("storyMilestone"));

  // Emma is listed although current, having been left before. The comparison is on order as well.
  auto names = savedCharacterNames(*prefs);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Emma", "Velmora"}));
}

TEST_F(CharacterSwitchTest, SwitchingToTheCurrentCharacterKeepsItsValues) {
  ASSERT_TRUE(prefs->setValue("agentName", std::string("Velmora")).ok());
  setAll(valuesOf("Velmora"));
  ASSERT_TRUE(use("Velmora", {{"traits", PrefValue(std::string("template"))}}).ok());
  expectAll(valuesOf("Velmora"));
  EXPECT_EQ(prefs->textValue("userName", ""), "Tim");
}

TEST_F(CharacterSwitchTest, AFailedSwitchChangesNothing) {
  ASSERT_TRUE(prefs->setValue("agentName", std::string("Velmora")).ok());
  setAll(valuesOf("Velmora"));
  // Wraps the same prefs, so the checks below read the real store and would see whatever a
  // half-done switch left there.
  velmora::testing::FaultyPreferenceStore faulty(*prefs);
  faulty.failWritesOf("characterWith");
  EXPECT_FALSE(switchCharacter(faulty, "Emma", {{"traits", PrefValue(std::string("Gentle"))}}, {}).ok());
  EXPECT_EQ(prefs->textValue("agentName", ""), "Velmora");
  expectAll(valuesOf("Velmora"));

  // Written to prefs itself, which the fault above does not touch, so here the unreadable text is
  // what makes the switch fail.
  ASSERT_TRUE(prefs->setValue("characterWithEmma", std::string("{not json")).ok());
  EXPECT_FALSE(use("Emma").ok()) << "saved values that cannot be read are not replaced by defaults";
  EXPECT_EQ(prefs->textValue("agentName", ""), "Velmora");
  expectAll(valuesOf("Velmora"));
}

}  // namespace
}  // namespace velmora::settings
