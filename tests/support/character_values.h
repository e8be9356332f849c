// A value of each character key's type (settings/character_switch.h),
// different per character, for tests that switch characters and expect
// every value back. Header only: the suites that use it link the settings
// layer, the support library does not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/preference_store.h"
#include "settings/character_switch.h"
#include "settings/preference_keys.h"

namespace velmora::testing {

inline std::map<std::string, platform::PrefValue> characterValuesOf(const std::string& who) {
  std::map<std::string, platform::PrefValue> values;
  for (const settings::AnyPrefKey& key : settings::kPreferenceKeys) {
    const std::string name(settings::keyName(key));
    if (!settings::isCharacterKey(name)) continue;
    std::visit(
        [&](const auto& typed) {
          using T = std::decay_t<decltype(typed.fallback)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            values[name] = platform::PrefValue(std::int64_t(who.size() * 7));
          } else if constexpr (std::is_same_v<T, double>) {
            values[name] = platform::PrefValue(0.25 * static_cast<double>(who.size()));
          } else {
            values[name] = platform::PrefValue(who + "'s " + name + " ✨");
          }
        },
        key);
  }
  return values;
}

}  // namespace velmora::testing
