/*
 * Swaps one character's preference values for another's in a single store transaction. The values
 * of the character being left are packed into one JSON text, then the target's are unpacked from
 * its own JSON text or taken from the first-visit values. jsonOf and valueOf are the two
 * directions of that conversion. The target's saved text is not removed on return, so
 * savedCharacterNames can list the current character too.
 */
#include "settings/character_switch.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velmora::settings {
namespace {

using nlohmann::json;
using platform::PreferenceStore;
using platform::PrefValue;
using platform::StoredValue;

json jsonOf(const PrefValue& value) {
  return std::visit(
      [](const auto& held) -> json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, platform::Bytes>) {
          return json(held.bytes);  // no character key holds data
        } else {
          return json(held);
        }
      },
      value);
}

// Integers are tested before floats so each number returns as the type it was saved with: 3 as an
// integer, 3.0 as a double. Null, arrays and objects give nullopt, which the switch writes as a
// removal.
std::optional<PrefValue> valueOf(const json& value) {
  if (value.is_boolean()) return PrefValue(value.get<bool>());
  if (value.is_number_integer()) return PrefValue(value.get<std::int64_t>());
  if (value.is_number_float()) return PrefValue(value.get<double>());
  if (value.is_string()) return PrefValue(value.get<std::string>());
  return std::nullopt;
}

// An unwritten name reads as the default one, so the default character's values are also saved
// under a proper name when it is left.
std::string textOf(const std::optional<StoredValue>& stored) {
  return platform::textFrom(platform::declaredValue(stored), std::string(keys::agentName.fallback));
}

}  // namespace

std::string savedCharacterKey(std::string_view name) { return std::string(keys::characterPrefix) + std::string(name); }

bool isCharacterKey(std::string_view key) {
  return std::find(kCharacterKeys.begin(), kCharacterKeys.end(), key) != kCharacterKeys.end();
}

platform::Result<std::vector<std::string>> savedCharacterNames(const PreferenceStore& prefs) {
  auto all = prefs.keys();
  if (!all) return all.error();
  std::vector<std::string> names;
  for (const std::string& key : all.value()) {
    if (key.starts_with(keys::characterPrefix)) names.push_back(key.substr(keys::characterPrefix.size()));
  }
  return names;
}

platform::Status switchCharacter(PreferenceStore& prefs, std::string_view name,
                                 const PreferenceStore::KeyWrites& firstVisit,
                                 const PreferenceStore::KeyWrites& always) {
  // Read: the current name, every character key, then the target's saved
  // values; the key of the current character's saved values is only known
  // inside the transaction, so everything it needs is read there.
  std::vector<std::string> read{std::string(keys::agentName.name)};
  // The callback finds values by position: 0 is the current name, 1 to 14 follow kCharacterKeys,
  // and the last is the target's saved text. Keep this order and the indexes below in step.
  for (std::string_view key : kCharacterKeys) read.emplace_back(key);
  read.push_back(savedCharacterKey(name));
  return prefs.updateKeys(read, [&](const std::vector<std::optional<StoredValue>>& current)
                                    -> platform::Result<PreferenceStore::KeyWrites> {
    const std::string leaving = textOf(current[0]);
    PreferenceStore::KeyWrites writes;
    // For the character already current, restoring would put an older saved copy over its live
    // values, so both saving and restoring are skipped.
    if (leaving != name) {
      json saved = json::object();
      for (std::size_t i = 0; i < kCharacterKeys.size(); ++i) {
        if (auto value = platform::declaredValue(current[1 + i])) {
          saved[std::string(kCharacterKeys[i])] = jsonOf(*value);
        }
      }
      // Invalid UTF-8 in a value is replaced with U+FFFD; the default handler would throw out of
      // the callback instead.
      writes.emplace_back(savedCharacterKey(leaving),
                          PrefValue(saved.dump(-1, ' ', false, json::error_handler_t::replace)));

      const std::optional<PrefValue> target = platform::declaredValue(current.back());
      // The pointer refers into target, which must outlive it. A missing or non-text value counts
      // as a first visit.
      const auto* text = target ? std::get_if<std::string>(&*target) : nullptr;
      if (text) {
        const std::string whose = "the saved values of " + std::string(name);
        json restored;
        try {
          restored = json::parse(*text);
        } catch (const json::exception& error) {
          return platform::Error::own(whose + " cannot be read: " + error.what());
        }
        if (!restored.is_object()) return platform::Error::own(whose + " are not an object");
        // Walking the fixed key list, not the JSON, clears what the previous character set and the
        // target lacks, and ignores foreign entries in the JSON.
        for (std::string_view key : kCharacterKeys) {
          const auto it = restored.find(std::string(key));
          std::optional<PrefValue> value = it == restored.end() ? std::nullopt : valueOf(*it);
          writes.emplace_back(std::string(key), std::move(value));
        }
      } else {
        for (std::string_view key : kCharacterKeys) {
          // Only character keys are taken from firstVisit, and the first entry wins if a key is
          // given twice.
          const auto given = std::find_if(firstVisit.begin(), firstVisit.end(),
                                          [key](const auto& write) { return write.first == key; });
          writes.emplace_back(std::string(key), given == firstVisit.end() ? std::nullopt : given->second);
        }
      }
      writes.emplace_back(std::string(keys::agentName.name), PrefValue(std::string(name)));
    }
    for (const auto& write : always) {
      // The name and character keys are skipped so that these writes cannot undo the values chosen
      // above.
      if (write.first == keys::agentName.name || isCharacterKey(write.first)) continue;
      writes.push_back(write);
    }
    return writes;
  });
}

}  // namespace velmora::settings
