// CharacterTemplate: the preset characters a new user chooses from, each with
// its name (also its avatar image name), gender, traits and setting, plus the
// two placeholder cases `none` and `create` that onboarding never offers.
// Identity is the raw value; `create`'s raw value is the empty text.
//
// The traits and setting are the English texts, which are also the keys of
// the localisation table; the name and raw value are never localised. The
// velmora setting ends without a full stop and is kept exactly so.
//
// Immutable data and pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora::ui::setup {

// Declaration order is the order of allTemplates().
enum class CharacterTemplate { none, velmora, alex, william, emma, santiago, arielle, harry, sage, yuna, create };

struct TemplateProfile {
  std::string_view rawValue;
  std::string_view name;
  std::string_view traits;
  std::string_view setting;
};

// All eleven cases in declaration order.
std::span<const CharacterTemplate> allTemplates();
const TemplateProfile& templateProfile(CharacterTemplate character);
// The case whose raw value is `rawValue`, or nullopt.
std::optional<CharacterTemplate> templateFromRawValue(std::string_view rawValue);

// The female list: velmora, yuna, emma, arielle, sage. Every other case,
// none and create included, is male.
std::span<const CharacterTemplate> femaleTemplates();
bool isFemale(CharacterTemplate character);
// "female" or "male", as "agentGender" stores it.
std::string_view genderText(bool female);
std::string_view genderText(CharacterTemplate character);

// The nine cards onboarding offers, in display order.
std::span<const CharacterTemplate> templateCarouselOrder();

}  // namespace velmora::ui::setup
