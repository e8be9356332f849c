/*
 * Turns a parsed card into stored keys and a photo, and the character in use back into a card.
 * Import works in two phases: it first checks the name, settles the gender, limits the texts,
 * decodes the documents and re-encodes the picture, all without writing. Then it writes the keys
 * in one step and the photo after them, taking the keys back if the photo fails. Export gathers
 * the same values and documents, and leaves the PNG to pngCard. Both sides share one list of key
 * names whose order matters.
 */
#include "keep/character_card.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/memory_records.h"
#include "engine/reflection_history.h"
#include "platform/image_codec.h"
#include "platform/text.h"
#include "settings/character_switch.h"
#include "settings/preference_keys.h"
#include "store/message_json.h"
#include "ui/input/name_rule.h"
#include "ui/input/text_limit.h"
#include "ui/setup/character_template.h"

namespace velmora::keep {
namespace {

using nlohmann::json;
using platform::PrefValue;
namespace keys = settings::keys;

// Written by exportCard and the highest version importCard accepts; raising it makes builds with
// the lower number refuse new cards.
constexpr std::int64_t kOwnDataVersion = 1;
constexpr int kPictureQuality = 90;
// A card needs a picture; a character without a photo gets a plain one.
constexpr int kPlainPictureSide = 256;

platform::Error refused(int code, const std::string& why) { return platform::Error{code, "card", why}; }
platform::Error malformed(const std::string& why) { return refused(kMalformedCard, "not a card: " + why); }

// The keys that hold the character called `name` once it exists.
std::vector<std::string> keysOf(const std::string& name) {
  std::vector<std::string> names;
  // Callers pick keys by position: 0 character, 1 messages, 2 memories, 3 recalls, 4 reflections.
  // Reordering the prefixes would store documents under the wrong keys.
  for (std::string_view prefix : {keys::characterPrefix, keys::messagesPrefix, keys::memoriesPrefix,
                                  keys::recallsPrefix, keys::reflectionsPrefix}) {
    names.push_back(std::string(prefix) + name);
  }
  return names;
}

// Compares without regard to case, so "anna" is refused beside "Anna". Presets count as taken even
// when they have never been used.
bool nameIsTaken(const platform::PreferenceStore& prefs, const std::string& name) {
  const std::string lower = platform::text::lowerCased(name);
  for (ui::setup::CharacterTemplate preset : ui::setup::allTemplates()) {
    if (platform::text::lowerCased(ui::setup::templateProfile(preset).name) == lower) return true;
  }
  // A failed read counts as no saved names; importCard's write step still refuses when keys under
  // exactly this name exist.
  auto saved = settings::savedCharacterNames(prefs);
  std::vector<std::string> names = saved ? std::move(saved).value() : std::vector<std::string>{};
  // The character in use is added from its own key, whatever the saved list holds.
  names.push_back(prefs.textValue(keys::agentName.name, std::string(keys::agentName.fallback)));
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& taken) { return platform::text::lowerCased(taken) == lower; });
}

// The saved values of this app's own data, only the character's keys and
// only as the types they may hold.
platform::Result<json> ownCharacterValues(const json& own) {
  json values = json::object();
  const auto found = own.find("character");
  // A card from another app has no such values, and an empty object lets the import go on with the
  // card's plain fields.
  if (found == own.end()) return values;
  if (!found->is_object()) return malformed("its Velmora data is damaged");
  for (const auto& [key, value] : found->items()) {
    // Unknown keys are dropped without an error, so a card cannot set preferences that do not
    // belong to a character.
    if (!settings::isCharacterKey(key)) continue;
    if (!value.is_string() && !value.is_number() && !value.is_boolean()) return malformed("its Velmora data is damaged");
    values[key] = value;
  }
  return values;
}

// A document of this app's own data as it is stored, checked by its decoder.
platform::Result<std::optional<PrefValue>> ownDocument(const json& own, const char* field) {
  // There are three outcomes: an error for a damaged document, an empty optional for an absent
  // one, and otherwise the value to store.
  const auto found = own.find(field);
  if (found == own.end()) return std::optional<PrefValue>{};
  if (!found->is_array()) return malformed(std::string("its ") + field + " are damaged");
  std::string text = found->dump();
  if (std::string_view(field) == "reflections") {
    auto decoded = engine::decodeReflections(text);
    if (!decoded) return malformed("its reflections are damaged");
    // Reflections and messages are stored as re-encoded from what was decoded, not as the card
    // spelled them.
    return std::optional<PrefValue>(engine::encodeReflections(decoded.value()));
  }
  if (std::string_view(field) == "messages") {
    auto decoded = store::decodeMessages(text);
    if (!decoded) return malformed("its conversation is damaged");
    return std::optional<PrefValue>(platform::Bytes{store::encodeMessages(decoded.value())});
  }
  // The check runs on a copy, so the text stored below stays the dumped one whatever the decoder
  // does with its argument.
  std::string copy = text;
  if (!engine::decodeMemoryDocument(copy)) return malformed("its memories are damaged");
  return std::optional<PrefValue>(platform::Bytes{std::move(text)});
}

json valueJson(const PrefValue& value) {
  return std::visit(
      [](const auto& held) -> json {
        using T = std::decay_t<decltype(held)>;
        // Bytes are written out as the text they hold; the other kinds convert to JSON by
        // themselves.
        if constexpr (std::is_same_v<T, platform::Bytes>) {
          return held.bytes;
        } else {
          return held;
        }
      },
      value);
}

// A stored document's text, parsed for the card; null when absent.
json documentJson(const platform::PreferenceStore& prefs, const std::string& key) {
  // A failed read, a value that is not text or bytes, and text that is not a JSON array all give
  // null as well. Export then leaves the document out, as ownDocument would refuse anything but an
  // array.
  auto read = prefs.read(key);
  if (!read || !read.value()) return nullptr;
  const PrefValue& value = read.value()->value;
  const std::string* text = std::holds_alternative<std::string>(value)       ? &std::get<std::string>(value)
                            : std::holds_alternative<platform::Bytes>(value) ? &std::get<platform::Bytes>(value).bytes
                                                                             : nullptr;
  if (!text) return nullptr;
  // With exceptions off, bad JSON yields a discarded value, which is not an array and so ends as
  // null.
  json parsed = json::parse(*text, nullptr, false);
  return parsed.is_array() ? parsed : json(nullptr);
}

platform::Result<std::string> pictureOf(ui::chat::AvatarImages& images, const std::string& name) {
  platform::image::Pixels pixels;
  const auto file = images.storedFile(name);
  // Without a stored file the path is empty and opening it fails, which leads to the plain picture
  // below.
  std::ifstream in(file ? *file : std::filesystem::path(), std::ios::binary);
  if (in) {
    const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = platform::image::decode(jpeg);
    if (decoded) pixels = std::move(decoded).value();
  }
  // Also reached when the file exists but does not decode, so a damaged photo does not stop an
  // export. The plain picture takes 256 * 256 * 3 = 196,608 bytes, three to a pixel.
  if (pixels.rgb.empty()) {
    pixels.width = pixels.height = kPlainPictureSide;
    pixels.rgb.resize(static_cast<std::size_t>(kPlainPictureSide) * kPlainPictureSide * 3);
    for (std::size_t i = 0; i < pixels.rgb.size(); i += 3) {
      pixels.rgb[i] = 0xb8;
      pixels.rgb[i + 1] = 0x9c;
      pixels.rgb[i + 2] = 0xd8;
    }
  }
  // Only pixels carry over from the stored file, so text chunks in it cannot clash with those
  // pngCard adds.
  return platform::image::encodePng(pixels);
}

}  // namespace

// A tag counts only as a whole word of its own: "Girl" matches, "girl next door" does not. Tags
// for both or for neither give nothing, and the caller has to find out another way.
std::optional<std::string> genderFromTags(const std::vector<std::string>& tags) {
  bool female = false;
  bool male = false;
  for (const std::string& tag : tags) {
    const std::string word = platform::text::lowerCased(tag);
    female = female || word == "female" || word == "woman" || word == "girl";
    male = male || word == "male" || word == "man" || word == "boy";
  }
  if (female == male) return std::nullopt;
  return std::string(ui::setup::genderText(female));
}

platform::Result<CardImport> importCard(platform::PreferenceStore& prefs, ui::chat::AvatarImages& images,
                                        const Card& card, std::string_view gender) {
  CardImport imported;
  imported.name = card.name;
  if (auto refusal = ui::input::blankNameRefusal(card.name, ui::input::kCharacterNameSubject)) {
    return malformed(*refusal);
  }
  // Used as a probe: no path for the name means no photo could be stored under it.
  if (!images.storedFile(card.name)) return malformed("its name cannot be a character's name here");
  if (nameIsTaken(prefs, card.name)) {
    return refused(kCharacterExists, "a character called \"" + card.name + "\" exists already");
  }
  // A missing value becomes an empty object, so the lookups below need no null checks; any other
  // type is refused on the next line.
  const json own = card.own.is_object() ? card.own : json::object();
  if (!card.own.is_null() && !card.own.is_object()) return malformed("its Velmora data is damaged");
  // A missing version passes, as does 1; 2 is refused, and so is the text "1".
  if (const auto version = own.find("version");
      version != own.end() && (!version->is_number_integer() || version->get<std::int64_t>() > kOwnDataVersion)) {
    return malformed("its Velmora data is of a newer version");
  }
  auto values = ownCharacterValues(own);
  if (!values) return values.error();
  json& saved = values.value();

  const std::optional<std::string> tagged = genderFromTags(card.tags);
  const json ownGender = saved.value(std::string(keys::agentGender.name), json());
  // The card's tags win, then the `gender` argument, then the gender in this app's own data. With
  // none of them, the separate error code lets the caller ask and call again; nothing has been
  // written yet.
  if (tagged) {
    imported.gender = *tagged;
  } else if (gender == "female" || gender == "male") {
    imported.gender = std::string(gender);
  } else if (ownGender == "female" || ownGender == "male") {
    imported.gender = ownGender.get<std::string>();
  } else {
    return refused(kCardNeedsGender, "the card does not say whether " + card.name + " is female or male");
  }
  // Overwrites a differing gender from the own data, so the stored value matches the one reported
  // in the result.
  saved[std::string(keys::agentGender.name)] = imported.gender;
  // The card's public text replaces traits restored from the own data, so edits made in another
  // app count. An empty one leaves the restored traits in place.
  if (!card.personality.empty()) {
    const ui::input::LimitedText traits = ui::input::limitText(card.personality, ui::input::kTraitsLimit);
    if (traits.exceeded) imported.cut.push_back("traits");
    saved[std::string(keys::agentTraits.name)] = traits.text;
  }
  // "A" and "B" become "A", a blank line and "B"; with only one of them no separator is added.
  // Exported cards leave the scenario empty, so their setting comes back without an extra blank
  // line.
  const std::string setting =
      card.description + (card.description.empty() || card.scenario.empty() ? "" : "\n\n") + card.scenario;
  if (!setting.empty()) {
    const ui::input::LimitedText limited = ui::input::limitText(setting, ui::input::kCharacterSettingLimit);
    if (limited.exceeded) imported.cut.push_back("setting");
    saved[std::string(keys::agentSetting.name)] = limited.text;
  }

  const std::vector<std::string> names = keysOf(card.name);
  platform::PreferenceStore::KeyWrites writes{{names[0], PrefValue(saved.dump())}};
  // Recalls, at position 3, are not carried by cards. Their key stays in `names` so that leftovers
  // under it block the import.
  const std::pair<const char*, const std::string*> documents[] = {
      {"messages", &names[1]}, {"memories", &names[2]}, {"reflections", &names[4]}};
  for (const auto& [field, key] : documents) {
    auto document = ownDocument(own, field);
    if (!document) return document.error();
    // An absent document writes no key at all, rather than an empty one.
    if (document.value()) writes.emplace_back(*key, std::move(*document.value()));
  }
  imported.withOwnData = !own.empty();

  std::string jpeg;
  // Decoded before the store is touched, so an unreadable picture refuses the card without leaving
  // a half-made character.
  if (!card.picture.empty()) {
    auto pixels = platform::image::decode(card.picture);
    if (!pixels) return malformed("its picture cannot be read: " + pixels.error().description);
    auto encoded = platform::image::encodeJpeg(pixels.value(), kPictureQuality);
    if (!encoded) return encoded.error();
    jpeg = std::move(encoded).value();
  }

  // The earlier name check ran outside this update, so the keys are looked at again here. One
  // existing value among the five refuses the whole write.
  auto written = prefs.updateKeys(names, [&](const std::vector<std::optional<platform::StoredValue>>& current)
                                             -> platform::Result<platform::PreferenceStore::KeyWrites> {
    for (const auto& value : current) {
      if (value) return refused(kCharacterExists, "a character called \"" + card.name + "\" exists already");
    }
    return writes;
  });
  if (!written) return written.error();
  if (!jpeg.empty()) {
    if (auto stored = images.storePhoto(card.name, jpeg); !stored) {
      // All five keys can go, because the update found none of them before this import. Failures
      // to remove are ignored, and the photo's error is the one reported.
      for (const std::string& key : names) (void)prefs.remove(key);
      return stored.error();
    }
  }
  return imported;
}

platform::Result<std::string> exportCard(const platform::PreferenceStore& prefs, ui::chat::AvatarImages& images,
                                         bool withMemories) {
  const std::string name = prefs.textValue(keys::agentName.name, std::string(keys::agentName.fallback));
  json character = json::object();
  for (std::string_view key : settings::kCharacterKeys) {
    auto read = prefs.read(key);
    if (!read) return read.error();
    // Values that are absent or not of their declared type are left out, while a failed read ends
    // the export.
    if (read.value() && read.value()->asDeclared) character[std::string(key)] = valueJson(read.value()->value);
  }
  // Written even when the store holds no gender, using the fallback, so the own data and the tag
  // below agree.
  const std::string gender = prefs.textValue(keys::agentGender.name, std::string(keys::agentGender.fallback));
  character[std::string(keys::agentGender.name)] = gender;
  const std::vector<std::string> names = keysOf(name);
  json own{{"version", kOwnDataVersion}, {"character", character}};
  // Reflections go along whether or not memories were asked for; the conversation and memories
  // only on request.
  if (json reflections = documentJson(prefs, names[4]); !reflections.is_null()) own["reflections"] = reflections;
  if (withMemories) {
    if (json messages = documentJson(prefs, names[1]); !messages.is_null()) own["messages"] = messages;
    if (json memories = documentJson(prefs, names[2]); !memories.is_null()) own["memories"] = memories;
  }
  // The gender goes out as the only tag, which is what importCard looks at first. The whole
  // setting goes into the description, since the store keeps no separate scenario.
  const json data{{"name", name},
                  {"description", prefs.textValue(keys::agentSetting.name, std::string(keys::agentSetting.fallback))},
                  {"personality", prefs.textValue(keys::agentTraits.name, std::string(keys::agentTraits.fallback))},
                  {"scenario", ""},
                  {"first_mes", ""},
                  {"mes_example", ""},
                  {"creator_notes", "Exported from Velmora."},
                  {"system_prompt", ""},
                  {"post_history_instructions", ""},
                  {"alternate_greetings", json::array()},
                  {"tags", json::array({gender})},
                  {"creator", ""},
                  {"character_version", ""},
                  {"extensions", {{kCardExtensionKey, own}}}};
  auto png = pictureOf(images, name);
  if (!png) return png.error();
  return pngCard(png.value(), data);
}

}  // namespace velmora::keep
