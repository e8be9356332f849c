/*
 * Builds the pickers' list by pairing each stored language value with its label; the order is that
 * of the RawValues table, so rearranging the table rearranges the pickers.
 */
#include "ui/input/language_choices.h"

#include <nlohmann/json.hpp>

namespace velmora::ui::input {

using velmora::settings::Language;

std::string_view languageLabel(Language language) {
  switch (language) {
    case Language::TraditionChinese: return "Traditional Chinese";
    case Language::ClassicArabic: return "Classical Arabic";
    // A language without a case of its own shows its stored value.
    default: return velmora::settings::rawValue(language);
  }
}

nlohmann::json languageChoices() {
  nlohmann::json choices = nlohmann::json::array();
  for (const auto& [language, raw] : velmora::settings::RawValues<Language>::cases) {
    choices.push_back({{"value", raw}, {"label", languageLabel(language)}});
  }
  return choices;
}

}  // namespace velmora::ui::input
