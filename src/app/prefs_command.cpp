// `velmora prefs`: reads and writes the preference store by key. Only the
// application's keys and the per-character data keys ("messagesWith…",
// "memoriesWith…"; "recallsWith…", "reflectionsWith…" and "characterWith…",
// which hold JSON text) are accepted; another name is refused with the nearest
// known key. A value is checked as the settings screens would allow it:
// Booleans, numbers within the screens' ranges, enumerations by name or
// number, texts within their length limits, names not empty. A value that
// does not fit is refused and nothing is written. The own API key is never
// printed in full. Text values are printed without control characters.
// `prefs import KEY FILE` writes a key from a file's bytes as `set` writes
// its value: a conversation or memories saved with `prefs get` come back
// as they were.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>

#include "app/commands.h"
#include "audio/audio_player_manager.h"
#include "engine/number_text.h"
#include "platform/text.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "terminal/terminal.h"
#include "ui/input/text_limit.h"

namespace velmora::app {
namespace {

using platform::Error;
using platform::PrefValue;
using platform::Result;
using settings::AnyPrefKey;
using terminal::printableText;
namespace keys = settings::keys;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// --- what the settings screens allow

struct NumberRange {
  std::string_view key;
  double low;
  double high;
};
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr NumberRange kNumberRanges[] = {
    {keys::modelTemperature.name, 0.0, 2.0},       {keys::VelmoraStoryProb.name, 0.0, 0.5},
    {keys::backgroundVolume.name, 0.0, 100.0},     {keys::voiceStability.name, 0.0, 1.0},
    {keys::voiceSimilarityBoost.name, 0.0, 1.0},   {keys::currentImportanceSum.name, 0.0, kUnbounded},
    {keys::currentConverstaionCount.name, 0.0, kUnbounded}, {keys::totalChatCount.name, 0.0, kUnbounded},
};

// Free texts the screens cut at a number of UTF-8 bytes.
struct TextLimit {
  std::string_view key;
  std::size_t bytes;
};
constexpr TextLimit kTextLimits[] = {
    {keys::agentTraits.name, ui::input::kTraitsLimit},
    {keys::agentSetting.name, ui::input::kCharacterSettingLimit},
    {keys::userSetting.name, ui::input::kRoleSettingLimit},
    {keys::VelmoraStoryTheme.name, ui::input::kStoryThemeLimit},
};

// Names a conversation cannot do without.
constexpr std::string_view kRequiredTexts[] = {keys::userName.name, keys::agentName.name};

// One choice of a key with a fixed set of values: what is stored, the
// number it can be chosen by, and the name the settings show.
struct Choice {
  PrefValue stored;
  std::int64_t number;
  std::string name;
  std::string label;  // "" when the settings show the name
};

template <typename E>
std::vector<Choice> enumChoices() {
  std::vector<Choice> choices;
  std::int64_t position = 0;
  for (const auto& [value, raw] : settings::RawValues<E>::cases) {
    ++position;
    if constexpr (std::is_same_v<std::decay_t<decltype(raw)>, std::int64_t>) {
      choices.push_back({raw, raw, "", ""});
    } else {
      choices.push_back({std::string(raw), position, std::string(raw), ""});
    }
  }
  return choices;
}

// The names the settings screens give enumeration cases.
void nameChoices(std::string_view key, std::vector<Choice>& choices) {
  if (key == keys::selectedMemoryLength.name) {
    const char* names[] = {"Short", "Medium", "Long"};
    for (std::size_t i = 0; i < choices.size(); ++i) choices[i].name = names[i];
  } else if (key == keys::mode.name) {
    choices[0].label = "Voice";
    choices[1].label = "Text";
  }
}

std::vector<Choice> textChoices(std::span<const std::pair<std::string_view, std::string_view>> valuesAndLabels) {
  std::vector<Choice> choices;
  std::int64_t position = 0;
  for (const auto& [value, label] : valuesAndLabels) {
    choices.push_back({std::string(value), ++position, std::string(value), std::string(label)});
  }
  return choices;
}

// The fixed choices of a key, or none when its values are free.
std::vector<Choice> choicesOf(const AnyPrefKey& key) {
  const std::string_view name = settings::keyName(key);
  if (name == keys::agentGender.name) {
    const std::pair<std::string_view, std::string_view> genders[] = {{"female", ""}, {"male", ""}};
    return textChoices(genders);
  }
  if (name == keys::selectedBackgroundSound.name) {
    std::vector<std::pair<std::string_view, std::string_view>> sounds;
    for (const auto& sound : audio::kAmbienceSounds) sounds.emplace_back(sound.value, sound.label);
    return textChoices(sounds);
  }
  std::vector<Choice> choices = std::visit(
      [](const auto& typed) -> std::vector<Choice> {
        using T = decltype(typed.fallback);
        if constexpr (std::is_enum_v<T>) return enumChoices<T>();
        else return {};
      },
      key);
  if (!choices.empty()) nameChoices(name, choices);
  return choices;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string choiceList(const std::vector<Choice>& choices) {
  std::string list;
  for (const Choice& choice : choices) {
    if (!list.empty()) list += ", ";
    list += std::to_string(choice.number);
    if (!choice.name.empty()) list += " " + choice.name;
    if (!choice.label.empty()) list += " (" + choice.label + ")";
  }
  return list;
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

std::string quoted(std::string_view text) { return "\"" + printableText(text) + "\""; }

Result<PrefValue> parseChoice(std::string_view key, std::string_view text, const std::vector<Choice>& choices) {
  const auto number = parseNumber<std::int64_t>(text);
  for (const Choice& choice : choices) {
    const bool byNumber = number && *number == choice.number;
    const bool byName = !choice.name.empty() && lowered(text) == lowered(choice.name);
    const bool byLabel = !choice.label.empty() && lowered(text) == lowered(choice.label);
    if (byNumber || byName || byLabel) return choice.stored;
  }
  return Error::own(quoted(text) + " is not a choice of " + quoted(key) + "; choose one of: " + choiceList(choices));
}

Result<PrefValue> parseNumberInRange(std::string_view key, std::string_view text, bool integer) {
  const auto range = std::find_if(std::begin(kNumberRanges), std::end(kNumberRanges),
                                  [key](const NumberRange& r) { return r.key == key; });
  std::optional<PrefValue> value;
  double number = 0.0;
  if (integer) {
    if (auto parsed = parseNumber<std::int64_t>(text)) {
      value = *parsed;
      number = static_cast<double>(*parsed);
    }
  } else if (auto parsed = parseNumber<double>(text)) {
    value = *parsed;
    number = *parsed;
  }
  if (!value) return Error::own(quoted(text) + " is not " + (integer ? "a whole number" : "a number"));
  if (range != std::end(kNumberRanges) && (number < range->low || number > range->high)) {
    std::string bounds = range->high == kUnbounded ? "at least " + engine::numberText(range->low)
                                                   : "from " + engine::numberText(range->low) + " to " +
                                                         engine::numberText(range->high);
    return Error::own(quoted(key) + " takes numbers " + bounds + ", not " + printableText(text));
  }
  return *value;
}

Result<PrefValue> parseText(std::string_view key, std::string_view text) {
  const bool required = std::find(std::begin(kRequiredTexts), std::end(kRequiredTexts), key) != std::end(kRequiredTexts);
  if (required && platform::text::isBlank(text)) {
    return Error::own(quoted(key) + " cannot be empty or only white space");
  }
  for (const TextLimit& limit : kTextLimits) {
    if (limit.key == key && text.size() > limit.bytes) {
      return Error::own(quoted(key) + " holds at most " + std::to_string(limit.bytes) + " bytes of text; this has " +
                        std::to_string(text.size()));
    }
  }
  return PrefValue(std::string(text));
}

Result<PrefValue> parseTyped(const AnyPrefKey& key, std::string_view text) {
  const std::string_view name = settings::keyName(key);
  if (std::vector<Choice> choices = choicesOf(key); !choices.empty()) return parseChoice(name, text, choices);
  return std::visit(
      [&](const auto& typed) -> Result<PrefValue> {
        using T = decltype(typed.fallback);
        if constexpr (std::is_same_v<T, bool>) {
          if (text == "true") return PrefValue(true);
          if (text == "false") return PrefValue(false);
          return Error::own(quoted(text) + " is not true or false");
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return parseNumberInRange(name, text, std::is_same_v<T, std::int64_t>);
        } else {
          return parseText(name, text);
        }
      },
      key);
}

// --- key names

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known key closest to a mistyped one (letter case aside), when one is
// close enough to be what was meant.
std::optional<std::string_view> nearestKey(std::string_view name) {
  std::optional<std::string_view> best;
  std::size_t bestDistance = std::max<std::size_t>(3, name.size() / 3) + 1;
  for (const AnyPrefKey& key : settings::kPreferenceKeys) {
    const std::size_t distance = editDistance(lowered(name), lowered(settings::keyName(key)));
    if (distance < bestDistance) {
      best = settings::keyName(key);
      bestDistance = distance;
    }
  }
  return best;
}

std::string unknownKey(std::string_view name) {
  std::string text = "prefs: " + quoted(name) + " is not a known key";
  if (auto nearest = nearestKey(name)) text += "; did you mean " + quoted(*nearest) + "?";
  return text + " (`velmora prefs list` shows every key)\n";
}

// The lock's keys hold a salted hash and a passkey's public part; a value
// typed here would at best lock the user out and at worst be a passcode
// stored in the clear.
bool isLockKey(std::string_view name) {
  return name == settings::keys::lockPasscodeHash.name || name == settings::keys::lockPasskey.name;
}

bool isKnown(std::string_view name) {
  return settings::findPreferenceKey(name) || settings::isDataKey(name) || settings::isTextDocumentKey(name);
}

// A data key's value is its bytes; a text document's, its text (as its
// readers decode it).
PrefValue untypedValue(std::string_view key, const std::string& text) {
  if (settings::isTextDocumentKey(key)) return PrefValue(text);
  return PrefValue(platform::Bytes{text});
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
        else if constexpr (std::is_same_v<Held, std::string>) return printableText(held);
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
// type, else the key's default. For a key outside the table, what is held
// (in whatever form); nullopt when it was never written.
Result<std::optional<PrefValue>> effectiveValue(const platform::PreferenceStore& store, std::string_view key) {
  auto stored = store.read(key);
  if (!stored) return stored.error();
  if (auto typed = settings::findPreferenceKey(key)) {
    return std::optional<PrefValue>(std::visit(
        [&stored](const auto& k) -> PrefValue {
          using T = decltype(k.fallback);
          return settings::storedForm<T>(settings::decodePreference(platform::declaredValue(stored.value()), k));
        },
        *typed));
  }
  if (!stored.value()) return std::optional<PrefValue>();
  return std::optional<PrefValue>(stored.value()->value);
}

// How a listed row was found: never written, written, or held in another
// form than its type (edited by another tool; readers see nothing there).
std::string rowNote(const Result<std::optional<platform::StoredValue>>& stored) {
  if (!stored) return " (cannot be read: " + printableText(stored.error().description) + ")";
  if (!stored.value()) return " (default)";
  if (!stored.value()->asDeclared) return " (not stored as its type; readers use the default)";
  return "";
}

std::string shown(std::string_view key, const PrefValue& value, bool forList) {
  std::string text = render(value, forList);
  return settings::isSecretKey(key) ? masked(std::move(text)) : text;
}

// --- the subcommands

// Every known key, then every other key written. A row that cannot be read
// is listed as such and makes the exit code 1.
int listAll(AppContext& context) {
  auto& store = context.platform().prefs;
  int code = 0;
  auto list = [&](std::string_view name) {
    const auto stored = store.read(name);
    if (stored && !stored.value() && !settings::findPreferenceKey(name)) return;  // removed meanwhile
    auto value = effectiveValue(store, name);
    code = stored && value ? code : kFailed;
    const std::string text = value && value.value() ? shown(name, *value.value(), true) : "?";
    context.out() << printableText(name) << " = " << text << rowNote(stored) << '\n';
  };
  for (const AnyPrefKey& key : settings::kPreferenceKeys) list(settings::keyName(key));
  auto names = store.keys();
  if (!names) {
    context.err() << "prefs: cannot list the keys: " << names.error().description << '\n';
    return kFailed;
  }
  for (const std::string& name : names.value()) {
    if (!settings::findPreferenceKey(name)) list(name);
  }
  return code;
}

int getOne(AppContext& context, const std::string& key) {
  if (!isKnown(key)) {
    context.err() << unknownKey(key);
    return kUsageError;
  }
  auto value = effectiveValue(context.platform().prefs, key);
  if (!value) {
    context.err() << "prefs: cannot read " << quoted(key) << ": " << printableText(value.error().description) << '\n';
    return kFailed;
  }
  if (!value.value()) {
    context.err() << "prefs: " << quoted(key) << " is not set\n";
    return kFailed;
  }
  if (auto* data = std::get_if<platform::Bytes>(&*value.value())) {
    // Data is printed exactly for scripts; a terminal gets it printable.
    context.out() << (terminalOf(context).outputIsTerminal() ? printableText(data->bytes) : data->bytes);
    return 0;
  }
  context.out() << shown(key, *value.value(), false) << '\n';
  return 0;
}

int setOne(AppContext& context, const std::string& key, const std::string& text) {
  if (!isKnown(key)) {
    context.err() << unknownKey(key);
    return kUsageError;
  }
  if (isLockKey(key)) {
    context.err() << "prefs: " << quoted(key)
                  << " is set by switching the lock on in the app's settings (`velmora serve`); `velmora prefs unset "
                  << key << "` removes a forgotten one; nothing was written\n";
    return kUsageError;
  }
  const auto typed = settings::findPreferenceKey(key);
  Result<PrefValue> value = typed ? parseTyped(*typed, text) : Result<PrefValue>(untypedValue(key, text));
  if (!value) {
    context.err() << "prefs: " << value.error().description << "; nothing was written\n";
    return kUsageError;
  }
  if (auto written = context.platform().prefs.setValue(key, std::move(value).value()); !written) {
    context.err() << "prefs: cannot write " << quoted(key) << ": " << written.error().description << '\n';
    return kFailed;
  }
  return 0;
}

// The whole of a regular file, or nothing when it cannot be read (a folder
// makes the stream throw rather than fail).
std::optional<std::string> fileBytes(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  try {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

// The file's bytes, written as `set` would write them.
int importOne(AppContext& context, const std::string& key, const std::string& file) {
  const auto text = fileBytes(file);
  if (!text) {
    context.err() << "prefs: cannot read " << quoted(file) << "; nothing was written\n";
    return kFailed;
  }
  return setOne(context, key, *text);
}

// Any stored key may be removed (also one an earlier version wrote);
// naming a key that is neither known nor stored is a mistake.
int unsetOne(AppContext& context, const std::string& key) {
  auto& store = context.platform().prefs;
  if (!isKnown(key) && !store.value(key)) {
    context.err() << unknownKey(key);
    return kUsageError;
  }
  if (auto removed = store.remove(key); !removed) {
    context.err() << "prefs: cannot remove " << quoted(key) << ": " << removed.error().description << '\n';
    return kFailed;
  }
  return 0;
}

struct PrefsArguments {
  std::string key;
  std::string value;
  std::string file;
};

}  // namespace

void addPrefsCommand(CommandSpec& root, AppContext& context) {
  auto arguments = std::make_shared<PrefsArguments>();
  CommandSpec& prefs = root.subcommand("prefs", "Read and write the stored preferences");
  prefs.requireSubcommand();

  prefs.subcommand("list", "Every known key with its value, then every other key written").action([&context] {
    return listAll(context);
  });

  CommandSpec& get = prefs.subcommand("get", "Print a key's value (its default when never written)");
  get.argument("key", arguments->key, "Preference key");
  get.action([&context, arguments] { return getOne(context, arguments->key); });

  CommandSpec& set = prefs.subcommand("set", "Write a key, checked as the settings screens check it");
  set.argument("key", arguments->key, "Preference key");
  set.argument("value", arguments->value, "New value; a choice by name or number");
  set.action([&context, arguments] { return setOne(context, arguments->key, arguments->value); });

  CommandSpec& import = prefs.subcommand("import", "Write a key from a file, as set writes its value");
  import.argument("key", arguments->key, "Preference key");
  import.argument("file", arguments->file, "File whose bytes are the value (what prefs get printed)");
  import.action([&context, arguments] { return importOne(context, arguments->key, arguments->file); });

  CommandSpec& unset = prefs.subcommand("unset", "Remove a key, so readers see their default again");
  unset.argument("key", arguments->key, "Preference key");
  unset.action([&context, arguments] { return unsetOne(context, arguments->key); });
}

}  // namespace velmora::app
