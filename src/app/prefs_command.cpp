// `velmora prefs`: reads and writes the preference store by key. Keys of the
// application's table are typed (a value that does not fit is refused and
// nothing is written); "messagesWith…" and "memoriesWith…" keys hold data
// (the text's bytes); any other key holds text. The own API key is never
// printed in full.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "app/commands.h"
#include "engine/number_text.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"

namespace velmora::app {
namespace {

using settings::AnyPrefKey;
using settings::PrefKey;
using platform::Error;
using platform::PrefValue;
using platform::Result;

// --- type names and accepted spellings

template <typename T>
std::string typeName() {
  if constexpr (std::is_same_v<T, bool>) return "Boolean";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "integer";
  else if constexpr (std::is_same_v<T, double>) return "number";
  else if constexpr (std::is_same_v<T, std::string_view>) return "text";
  else {
    std::string cases;
    for (const auto& entry : settings::RawValues<T>::cases) {
      if (!cases.empty()) cases += '|';
      if constexpr (std::is_same_v<decltype(entry.second), const std::int64_t>) cases += std::to_string(entry.second);
      else cases += entry.second;
    }
    return "one of " + cases;
  }
}

std::string typeName(const AnyPrefKey& key) {
  return std::visit([](const auto& typed) { return typeName<decltype(typed.fallback)>(); }, key);
}

// --- parsing a value typed by its key

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number number{};
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(number)) return std::nullopt;
  }
  return number;
}

template <typename T>
std::optional<PrefValue> parseTyped(std::string_view text) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "true") return PrefValue(true);
    if (text == "false") return PrefValue(false);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    auto number = parseNumber<T>(text);
    if (!number) return std::nullopt;
    return PrefValue(*number);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return PrefValue(std::string(text));
  } else if constexpr (std::is_same_v<decltype(settings::rawValue(T{})), std::int64_t>) {
    auto raw = parseNumber<std::int64_t>(text);
    if (!raw || !settings::fromRawValue<T>(*raw)) return std::nullopt;
    return PrefValue(*raw);
  } else {
    if (!settings::fromRawValue<T>(text)) return std::nullopt;
    return PrefValue(std::string(text));
  }
}

Result<PrefValue> parseValue(std::string_view key, std::string_view text) {
  if (auto typed = settings::findPreferenceKey(key)) {
    auto value = std::visit([text](const auto& k) { return parseTyped<decltype(k.fallback)>(text); }, *typed);
    if (!value) {
      return Error::own("\"" + std::string(text) + "\" does not fit \"" + std::string(key) + "\" (" +
                        typeName(*typed) + ")");
    }
    return *value;
  }
  if (settings::isDataKey(key)) return PrefValue(platform::Bytes{std::string(text)});
  return PrefValue(std::string(text));
}

// --- rendering

// `forList`: data values as their size, not their bytes.
std::string render(const PrefValue& value, bool forList) {
  return std::visit(
      [forList](const auto& held) -> std::string {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, bool>) return held ? "true" : "false";
        else if constexpr (std::is_same_v<Held, std::int64_t>) return std::to_string(held);
        else if constexpr (std::is_same_v<Held, double>) return engine::numberText(held);
        else if constexpr (std::is_same_v<Held, std::string>) return held;
        else return forList ? "<" + std::to_string(held.bytes.size()) + " bytes>" : held.bytes;
      },
      value);
}

// Enough of a secret to recognise it, never enough to use it.
std::string masked(std::string text) {
  if (text.empty()) return text;
  if (text.size() < 12) return "****";
  return text.substr(0, 3) + "..." + text.substr(text.size() - 4);
}

// The value a reader of the key sees: the stored one when it fits the key's
// type, else the key's default. nullopt for a key outside the table that was
// never written.
std::optional<PrefValue> effectiveValue(const platform::PreferenceStore& store, std::string_view key) {
  if (auto typed = settings::findPreferenceKey(key)) {
    return std::visit(
        [&store](const auto& k) -> PrefValue {
          using T = decltype(k.fallback);
          return settings::storedForm<T>(settings::readPreference(store, k));
        },
        *typed);
  }
  return store.value(key);
}

std::string shown(std::string_view key, const PrefValue& value, bool forList) {
  std::string text = render(value, forList);
  return settings::isSecretKey(key) ? masked(std::move(text)) : text;
}

// --- the subcommands

int listAll(AppContext& context) {
  auto& store = context.platform().prefs;
  for (const AnyPrefKey& key : settings::kPreferenceKeys) {
    std::string_view name = settings::keyName(key);
    bool written = store.value(name).has_value();
    context.out() << name << " = " << shown(name, *effectiveValue(store, name), true) << (written ? "" : " (default)")
                  << '\n';
  }
  for (const std::string& name : store.keys()) {
    if (settings::findPreferenceKey(name)) continue;
    context.out() << name << " = " << shown(name, *store.value(name), true) << '\n';
  }
  return 0;
}

int getOne(AppContext& context, const std::string& key) {
  auto value = effectiveValue(context.platform().prefs, key);
  if (!value) {
    context.err() << "prefs: \"" << key << "\" is not set\n";
    return 1;
  }
  context.out() << shown(key, *value, false);
  if (!std::holds_alternative<platform::Bytes>(*value)) context.out() << '\n';
  return 0;
}

int setOne(AppContext& context, const std::string& key, const std::string& text) {
  auto value = parseValue(key, text);
  if (!value) {
    context.err() << "prefs: " << value.error().description << "; nothing was written\n";
    return 1;
  }
  if (auto written = context.platform().prefs.setValue(key, std::move(value).value()); !written) {
    context.err() << "prefs: cannot write \"" << key << "\": " << written.error().description << '\n';
    return 1;
  }
  return 0;
}

int unsetOne(AppContext& context, const std::string& key) {
  if (auto removed = context.platform().prefs.remove(key); !removed) {
    context.err() << "prefs: cannot remove \"" << key << "\": " << removed.error().description << '\n';
    return 1;
  }
  return 0;
}

struct PrefsArguments {
  std::string key;
  std::string value;
};

}  // namespace

void addPrefsCommand(CLI::App& cli, AppContext& context) {
  auto arguments = std::make_shared<PrefsArguments>();
  CLI::App* prefs = cli.add_subcommand("prefs", "Read and write the stored preferences");
  prefs->require_subcommand(1);

  prefs->add_subcommand("list", "Every known key with its value, then every other key written")
      ->callback([&context] { context.select([&context] { return listAll(context); }); });

  CLI::App* get = prefs->add_subcommand("get", "Print a key's value (its default when never written)");
  get->add_option("key", arguments->key, "Preference key")->required();
  get->callback([&context, arguments] { context.select([&context, arguments] { return getOne(context, arguments->key); }); });

  CLI::App* set = prefs->add_subcommand("set", "Write a key, typed by the key's table entry");
  set->add_option("key", arguments->key, "Preference key")->required();
  set->add_option("value", arguments->value, "New value")->required();
  set->callback([&context, arguments] {
    context.select([&context, arguments] { return setOne(context, arguments->key, arguments->value); });
  });

  CLI::App* unset = prefs->add_subcommand("unset", "Remove a key, so readers see their default again");
  unset->add_option("key", arguments->key, "Preference key")->required();
  unset->callback([&context, arguments] { context.select([&context, arguments] { return unsetOne(context, arguments->key); }); });
}

}  // namespace velmora::app
