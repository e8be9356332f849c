/*
 * Checks the building blocks of onboarding without the screen state: the character templates, the
 * carousel order, selecting a card, cutting the role setting, mapping a device language and
 * composing the final writes. selectTemplate returns a choice together with its voice write, and
 * completeOnboarding turns such a choice into the ordered profile writes. Both only return lists;
 * applyPreferenceWrites is what puts them into a store. The last test follows that whole path into
 * an SQLite store and reads the values back through the typed settings keys.
 */
#include "ui/setup/onboarding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/preference_store.h"
#include "settings/preference_field.h"
#include "support/temp_dir.h"

namespace velmora::ui::setup {
namespace {

using enum CharacterTemplate;
using platform::PrefValue;

// Expected first voices, this one for female templates and the next for male ones, including
// create. The screen tests hold the same strings, so a change of default voice has to be made in
// both places.
constexpr std::string_view kAudrey = "eVItLK1UvXctxuaRV2Oq";
constexpr std::string_view kCarter = "pSfivq1mIHnYTVwluxnz";

// One expected row per template. Traits and settings are long, so only the start of one and the
// end of the other are compared.
struct TemplateCase {
  CharacterTemplate character;
  std::string_view rawValue;
  std::string_view name;
  std::string_view gender;
  std::string_view traitsStart;
  std::string_view settingEnd;
};

TEST(CharacterTemplates, CarryTheirNamesGendersTraitsAndSettings) {
  // Rows follow the enum's declaration order, which differs from the carousel order: alex comes
  // third here but eighth in the carousel. none and create have rows too, both with the gender
  // "male", although the carousel does not offer them.
  const TemplateCase cases[] = {
      {none, "None", "", "male", "", ""},
      {velmora, "Velmora", "Velmora", "female", "Cheerful, adorable", "just ended a relationship"},
      {alex, "Alex", "Alex", "male", "Pessimistic, liberal", "pursuing the meaning of life."},
      {william, "William", "William", "male", "Ambitious, ruthless", "affair with a subordinate."},
      {emma, "Emma", "Emma", "female", "Understanding, lively", "and practicing yoga."},
      {santiago, "Santiago", "Santiago", "male", "Enigmatic, eccentric", "surpass societal norms."},
      {arielle, "Arielle", "Arielle", "female", "Honest, perceptive", "works of Borges and Calvino."},
      {harry, "Harry", "Harry", "male", "Charismatic, charming, devious", "on the edge every day."},
      {sage, "Sage", "Sage", "female", "Mysterious, intuitive", "individuals using tarot cards."},
      {yuna, "Yuna", "Yuna", "female", "Quiet, withdrawn and meek", "friend whom she can trust."},
      {create, "", "", "male", "", ""},
  };
  // Equal sizes make the indexing below valid, and a template added without a row here stops the
  // test.
  ASSERT_EQ(allTemplates().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TemplateCase& expected = cases[i];
    SCOPED_TRACE(expected.rawValue);
    EXPECT_EQ(allTemplates()[i], expected.character) << "declaration order";
    const TemplateProfile& profile = templateProfile(expected.character);
    EXPECT_EQ(profile.rawValue, expected.rawValue);
    EXPECT_EQ(profile.name, expected.name);
    EXPECT_EQ(genderText(expected.character), expected.gender);
    EXPECT_TRUE(profile.traits.starts_with(expected.traitsStart));
    EXPECT_TRUE(profile.setting.ends_with(expected.settingEnd));
    // Going from template to raw value and back must give the same template, so no two templates
    // may share a raw value.
    EXPECT_EQ(templateFromRawValue(expected.rawValue), expected.character);
  }
  EXPECT_EQ(templateFromRawValue("velmora"), std::nullopt) << "raw values are compared exactly";
  EXPECT_EQ(templateProfile(alex).traits, "Pessimistic, liberal, romantic");
}

TEST(CharacterTemplates, CarouselOffersTheNinePresetsInDisplayOrder) {
  const std::vector<CharacterTemplate> order(templateCarouselOrder().begin(), templateCarouselOrder().end());
  EXPECT_EQ(order, (std::vector{velmora, santiago, yuna, william, emma, harry, arielle, alex, sage}));
  // Compared as sets, so the order in which femaleTemplates lists its members does not matter.
  const std::set<CharacterTemplate> female(femaleTemplates().begin(), femaleTemplates().end());
  EXPECT_EQ(female, (std::set{velmora, yuna, emma, arielle, sage}));
}

TEST(SelectTemplate, CopiesTheCardAndSetsTheFirstVoiceOfItsGender) {
  struct Case {
    CharacterTemplate character;
    CharacterChoice choice;
    std::string_view voice;
  };
  // The fields of a choice are name, whether female, traits and settings. The settings text is
  // taken from the profile because it is long, while the traits are spelled out in full. create
  // yields a blank character but still gets the male voice.
  const Case cases[] = {
      {emma,
       {"Emma", true, "Understanding, lively, and full of energy.", std::string(templateProfile(emma).setting)},
       kAudrey},
      {harry, {"Harry", false, "Charismatic, charming, devious", std::string(templateProfile(harry).setting)}, kCarter},
      {create, {"", false, "", ""}, kCarter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(templateProfile(c.character).rawValue);
    const TemplateSelection selection = selectTemplate(c.character);
    EXPECT_EQ(selection.choice, c.choice);
    EXPECT_EQ(selection.writes, (PreferenceWrites{{"voiceID", PrefValue(std::string(c.voice))}}));
  }
}

TEST(SelectTemplate, TheFirstCardIsShownWithoutBeingSelected) {
  // Returns just the choice, with no writes, so showing the first card does not touch the stored
  // voice. It must otherwise match what selecting velmora gives, or the initial display and a
  // later selection would disagree.
  const CharacterChoice initial = initialCharacterChoice();
  EXPECT_EQ(initial, selectTemplate(velmora).choice);
  EXPECT_EQ(initial.characterName, "Velmora");
  EXPECT_TRUE(initial.isFemale);
}

TEST(Carousel, ReportedIndicesAreClampedToTheCards) {
  // The index is signed so that -3 can be told from a large number and lands on the first card. 9
  // equals the number of cards and is the first index pulled back, to card 8.
  const std::pair<std::ptrdiff_t, CharacterTemplate> cases[] = {
      {-3, velmora}, {0, velmora}, {4, emma}, {8, sage}, {9, sage}, {100, sage},
  };
  for (const auto& [index, expected] : cases) EXPECT_EQ(carouselTemplateAt(index), expected) << index;
}

TEST(RoleSetting, LongTextsAreMeasuredInBytesAndCutInCharacters) {
  struct Case {
    std::string text;
    std::string stored;
    bool alert;
  };
  const std::string threeByte = "\u4F60";  // one character, three bytes
  std::string fourHundredWide;
  for (int i = 0; i < 400; ++i) fourHundredWide += threeByte;
  std::string elevenHundredWide;
  for (int i = 0; i < 1100; ++i) elevenHundredWide += threeByte;
  // The alert compares bytes with 1000, but the cut keeps 1000 characters. 400 wide characters are
  // 1200 bytes, so they raise the alert yet are stored whole. 1100 of them are 3300 bytes and are
  // cut to 1000 characters, which is 3000 bytes and never splits a character.
  const Case cases[] = {
      {"", "", false},
      {std::string(1000, 'a'), std::string(1000, 'a'), false},
      {std::string(1001, 'a'), std::string(1000, 'a'), true},
      {fourHundredWide, fourHundredWide, true},
      {elevenHundredWide, elevenHundredWide.substr(0, 3000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const RoleSettingEdit edit = setRoleSetting(c.text);
    EXPECT_EQ(edit.stored, c.stored);
    EXPECT_EQ(edit.showAlert, c.alert);
    EXPECT_EQ(edit.writes, (PreferenceWrites{{"userSetting", PrefValue(c.stored)}}));
  }
}

TEST(DeviceDefaultLanguage, MapsBareLanguageCodes) {
  using settings::Language;
  // Codes are matched exactly as given: "pt" is Portuguese, but "PT" falls back to English like an
  // unknown code. Callers have to lowercase a full tag and cut it down to its language first, as
  // the screen does for "DE_at".
  const std::pair<std::string_view, Language> cases[] = {
      {"pt", Language::Portuguese}, {"zh", Language::Chinese}, {"fil", Language::Filipino},
      {"ta", Language::Tamil},      {"hr", Language::Croatian}, {"xx", Language::English},
      {"", Language::English},      {"PT", Language::English},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(deviceDefaultLanguage(code), expected) << code;
}

TEST(CompleteOnboarding, WritesTheProfileInOrderAndThenLeavesOnboarding) {
  const CharacterChoice choice = selectTemplate(emma).choice;
  const PreferenceWrites writes =
      completeOnboarding(choice, "Bob", settings::Language::German, settings::Mode::chathistory);
  // The whole list is compared, so order, keys and value types all count. showMessengerView comes
  // last, after the profile is complete, and is a bool where the others are strings.
  const PreferenceWrites expected{
      {"agentName", PrefValue(std::string("Emma"))},
      {"agentGender", PrefValue(std::string("female"))},
      {"traits", PrefValue(std::string("Understanding, lively, and full of energy."))},
      {"userName", PrefValue(std::string("Bob"))},
      {"agentSetting", PrefValue(choice.settings)},
      {"language", PrefValue(std::string("German"))},
      {"mode", PrefValue(std::string("chathistory"))},
      {"showMessengerView", PrefValue(true)},
  };
  EXPECT_EQ(writes, expected);
}

TEST(CompleteOnboarding, AppliedWritesAreWhatTheEngineReads) {
  // Declared before the store so that it is destroyed after it; the directory outlives the
  // database opened inside it.
  testing::TempDir dir;
  auto store = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
  ASSERT_TRUE(store.ok());
  platform::PreferenceStore& prefs = *store.value();
  // Stores a different voice beforehand, so reading kCarter below proves that the selection's
  // write replaced it.
  ASSERT_TRUE(prefs.setValue("voiceID", std::string("kept")).ok());

  TemplateSelection selection = selectTemplate(harry);
  ASSERT_TRUE(applyPreferenceWrites(prefs, selection.writes).ok());
  // The voice comes only from the selection's writes applied above. This list has no voiceID, so
  // applying it alone would leave "kept" in the store. An empty nickname passes here because
  // refusing blank ones is done by updateOnboarding, not by completeOnboarding.
  ASSERT_TRUE(applyPreferenceWrites(prefs, completeOnboarding(selection.choice, "", settings::Language::Thai,
                                                               settings::Mode::chathistory))
                  .ok());

  namespace keys = settings::keys;
  EXPECT_EQ(settings::readPreference(prefs, keys::agentName), "Harry");
  EXPECT_EQ(settings::readPreference(prefs, keys::agentGender), "male");
  EXPECT_EQ(settings::readPreference(prefs, keys::voiceID), kCarter);
  EXPECT_EQ(settings::readPreference(prefs, keys::userName), "") << "the nickname is stored as given";
  EXPECT_EQ(settings::readPreference(prefs, keys::language), settings::Language::Thai);
  EXPECT_TRUE(settings::readPreference(prefs, keys::showMessengerView));
  // Neither list writes userSetting, so the key is still absent. The role text from setRoleSetting
  // goes there, while the character's own settings go to agentSetting.
  EXPECT_FALSE(prefs.value("userSetting").has_value()) << "the role editor writes that key itself";
}

}  // namespace
}  // namespace velmora::ui::setup
