/*
 * Checks the two fixed voice lists and the lookups over them, by identifier and by gender text.
 * Names may repeat, so the identifier is what tells voices apart. Order matters too: the expected
 * names are compared position by position.
 */
#include "services/voice_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora::services {
namespace {

std::vector<std::string> namesOf(std::span<const VoiceEntry> voices) {
  std::vector<std::string> names;
  for (const auto& entry : voices) names.emplace_back(entry.name);
  return names;
}

TEST(VoiceCatalogueTest, ListsKeepTheirOrderAndIdentifiers) {
  EXPECT_EQ(namesOf(maleVoices()),
            (std::vector<std::string>{"Carter", "Alex", "Neal", "Josh", "Marcus", "Rajesh", "Torol", "Oliver", "Geralt",
                                      "William", "Matthew", "Winston", "Percival", "Edward", "James", "Antoni",
                                      "Arnold", "Adam", "Sam"}));
  EXPECT_EQ(namesOf(femaleVoices()),
            (std::vector<std::string>{"Audrey", "Lea", "Emma", "Natasha", "Bella", "Chloe", "Myra", "Olivia",
                                      "Victoria", "Emma", "Sophia", "Myriam", "Silvia", "Luna", "Isabella",
                                      "Charlotte", "Jenika", "Rachel"}));
  std::set<std::string_view> identifiers;
  for (auto list : {maleVoices(), femaleVoices()}) {
    for (const auto& entry : list) {
      EXPECT_EQ(entry.voiceID.size(), 20u) << entry.name;
      identifiers.insert(entry.voiceID);
    }
  }
  // 19 male and 18 female entries give 37, so a set of that size proves that no identifier is used
  // twice, within a list or across both.
  EXPECT_EQ(identifiers.size(), 37u);
}

TEST(VoiceCatalogueTest, TheTwoEmmasAreFoundByIdentifier) {
  const auto second = findVoice(femaleVoices(), "HDo5iQ6P262Vi5s030TC");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->name, "Emma");
  // Index 9 is the second Emma; the first stands at index 2 under another identifier.
  EXPECT_EQ(second->voiceID, femaleVoices()[9].voiceID);
  EXPECT_NE(findVoice(femaleVoices(), "FeJtVBW106P4mvgGebAg")->voiceID, second->voiceID);
  // A lookup stays within the list it is given.
  EXPECT_FALSE(findVoice(maleVoices(), "HDo5iQ6P262Vi5s030TC").has_value());
}

TEST(VoiceCatalogueTest, OnlyExactlyFemaleSelectsTheFemaleList) {
  EXPECT_EQ(defaultVoiceID("female"), "eVItLK1UvXctxuaRV2Oq");
  for (const char* other : {"male", "Female", ""}) {
    // Comparing the data pointers shows that the very same list is returned, not an equal copy.
    EXPECT_EQ(voicesForGender(other).data(), maleVoices().data()) << other;
    EXPECT_EQ(defaultVoiceID(other), "pSfivq1mIHnYTVwluxnz") << other;
  }
}

}  // namespace
}  // namespace velmora::services
