/*
 * Looks up preference names in the constant key table and classifies them by prefix or exact name.
 */
#include "settings/preference_keys.h"

#include <algorithm>

namespace velmora::settings {

// The match is exact and case-sensitive. Per-character names such as "messagesWithEmma" are not in
// the table and give nullopt; isDataKey and isTextDocumentKey recognise those by prefix.
std::optional<AnyPrefKey> findPreferenceKey(std::string_view name) {
  auto found = std::find_if(kPreferenceKeys.begin(), kPreferenceKeys.end(),
                            [name](const AnyPrefKey& key) { return keyName(key) == name; });
  if (found == kPreferenceKeys.end()) return std::nullopt;
  return *found;
}

bool isDataKey(std::string_view name) {
  return name.starts_with(keys::messagesPrefix) || name.starts_with(keys::memoriesPrefix);
}

bool isTextDocumentKey(std::string_view name) {
  return name.starts_with(keys::recallsPrefix) || name.starts_with(keys::reflectionsPrefix) ||
         name.starts_with(keys::characterPrefix);
}

bool isSecretKey(std::string_view name) {
  return name == keys::myAPIKey.name || name == keys::lockPasscodeHash.name;
}

}  // namespace velmora::settings
