/*
 * Holds the preset characters as constant tables and answers lookups over them. One table lists
 * the cases, a second holds their texts by the same position, and two shorter lists give the
 * female characters and the carousel order. Gender is not part of a profile: it follows from
 * membership in the female list. The spans and profile references handed out point into these
 * tables, which last for the whole program.
 */
#include "ui/setup/character_template.h"

#include <algorithm>
#include <array>

#include "settings/preference_keys.h"

namespace velmora::ui::setup {
namespace {

using enum CharacterTemplate;

// This list and the profile table must both follow the enum's declaration order, because a case's
// numeric value serves as the index. The sizes are written out, so a profile row left out would
// still compile and leave empty texts at the end.
constexpr std::array<CharacterTemplate, 11> kAllTemplates{none,    velmora, alex,  william, emma,  santiago,
                                                          arielle, harry,   sage,  yuna,    create};

// Indexed by the case's position in kAllTemplates.
constexpr std::array<TemplateProfile, 11> kProfiles{{
    {"None", "", "", ""},
    // The engine's default character is this card.
    {"Velmora", "Velmora", settings::keys::agentTraits.fallback, settings::keys::agentSetting.fallback},
    {"Alex", "Alex", "Pessimistic, liberal, romantic",
     "Desert traveler, Christian, experienced war and plague, makes living by telling stories, pursuing the meaning "
     "of life."},
    {"William", "William", "Ambitious, ruthless, charismatic",
     "A young CEO, who is causing a storm in the tech industry. He possesses a strong desire for control and is "
     "rumored to be involved in an extramarital affair with a subordinate."},
    {"Emma", "Emma", "Understanding, lively, and full of energy.",
     "A caring nurse who is willing to dedicate everything for the patients. In her spare time, she enjoys playing "
     "badminton, listening to K-pop, and practicing yoga."},
    {"Santiago", "Santiago", "Enigmatic, eccentric, artistic",
     "A painter who roams across dozens of countries, homosexual, often engaging in daring behaviors and actions "
     "that surpass societal norms."},
    {"Arielle", "Arielle", "Honest, perceptive, and articulate.",
     "A journalist investigating peculiar events in a remote town, hoping to uncover a news story worthy of a "
     "Pulitzer Prize. Enjoys reading and is well-versed in the works of Borges and Calvino."},
    {"Harry", "Harry", "Charismatic, charming, devious",
     "A con artist who has been carrying out robberies for years. He always stays one step ahead of the law, "
     "relishing the adrenaline rush of living on the edge every day."},
    {"Sage", "Sage", "Mysterious, intuitive, cautious",
     "A medium who has helped numerous people connect with their deceased loved ones. She has the ability to "
     "perceive the destinies of individuals using tarot cards."},
    {"Yuna", "Yuna", "Quiet, withdrawn and meek",
     "A solitary college student, who prefers to be alone and rarely engages in conversations with others. "
     "However, deep inside, she is burning with desire for a genuine friend whom she can trust."},
    {"", "", "", ""},
}};

constexpr std::array<CharacterTemplate, 5> kFemaleTemplates{velmora, yuna, emma, arielle, sage};

// A position here is not the enum value: index 1 is santiago, while the enum value 1 is velmora.
// Since none and create are absent, no carousel index can reach them.
constexpr std::array<CharacterTemplate, 9> kCarouselOrder{velmora, santiago, yuna,    william, emma,
                                                          harry,   arielle,  alex,    sage};

}  // namespace

std::span<const CharacterTemplate> allTemplates() { return kAllTemplates; }

const TemplateProfile& templateProfile(CharacterTemplate character) {
  // There is no range check, so the value must be a declared case. emma, for instance, has the
  // value 4 and takes the fifth row.
  return kProfiles[static_cast<std::size_t>(character)];
}

// Matching is exact and case-sensitive: "Emma" is found, "emma" is not. Empty text finds create
// and does not give nullopt.
std::optional<CharacterTemplate> templateFromRawValue(std::string_view rawValue) {
  for (CharacterTemplate character : kAllTemplates) {
    if (templateProfile(character).rawValue == rawValue) return character;
  }
  return std::nullopt;
}

std::span<const CharacterTemplate> femaleTemplates() { return kFemaleTemplates; }

bool isFemale(CharacterTemplate character) {
  return std::find(kFemaleTemplates.begin(), kFemaleTemplates.end(), character) != kFemaleTemplates.end();
}

std::string_view genderText(bool female) { return female ? "female" : "male"; }

std::string_view genderText(CharacterTemplate character) { return genderText(isFemale(character)); }

std::span<const CharacterTemplate> templateCarouselOrder() { return kCarouselOrder; }

}  // namespace velmora::ui::setup
