/*
 * Lists the preset and user-made characters and carries out switching between them and creating
 * new ones. Two optionals hold the screen's progress: the name a confirmation asks about, and the
 * card and name of a character being made. handle routes each intent, passing those of the
 * creation step to handleNewCharacter, and snapshot renders everything as JSON. The rows are built
 * from the store each time they are needed, so checks see its present content. A switch goes
 * through the store first; only after it succeeds is the conversation cleared and then reloaded.
 */
#include "ui/settings/characters_screen.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/text.h"
#include "settings/character_switch.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/intent_args.h"
#include "ui/input/name_rule.h"
#include "ui/setup/character_template.h"
#include "ui/setup/onboarding.h"

namespace velmora::ui::settings {
namespace {

namespace args = input::args;
namespace keys = velmora::settings::keys;
using nlohmann::json;

// The match is exact, letter case included. An empty result is how callers tell the user's own
// characters from presets.
std::optional<setup::CharacterTemplate> presetNamed(std::string_view name) {
  for (const setup::CharacterTemplate character : setup::templateCarouselOrder()) {
    if (setup::templateProfile(character).name == name) return character;
  }
  return std::nullopt;
}

std::string_view cardName(std::size_t index) {
  return setup::templateProfile(setup::carouselTemplateAt(static_cast<std::ptrdiff_t>(index))).name;
}

}  // namespace

// For example, with "Ana" and one preset saved and an unsaved "Zoe" current, the result is the
// presets, then Ana, then Zoe marked current.
std::vector<CharacterRow> characterRows(const platform::PreferenceStore& prefs) {
  const std::string current = velmora::settings::readPreference(prefs, keys::agentName);
  std::vector<CharacterRow> rows;
  for (const setup::CharacterTemplate character : setup::templateCarouselOrder()) {
    const std::string name(setup::templateProfile(character).name);
    rows.push_back({name, /*preset=*/true, name == current});
  }
  auto saved = velmora::settings::savedCharacterNames(prefs);
  // If the saved names can't be read they count as none, so the presets and the current character
  // are still listed.
  std::vector<std::string> own = saved ? std::move(saved).value() : std::vector<std::string>{};
  if (!current.empty() && std::find(own.begin(), own.end(), current) == own.end()) own.push_back(current);
  for (std::string& name : own) {
    // A preset that also has saved values already has its row from the loop above; without this it
    // would appear twice.
    if (presetNamed(name)) continue;
    // Compared before the name is moved into the row: the row's members are filled left to right,
    // so a comparison written inside the braces would see a moved-from string.
    const bool isCurrent = name == current;
    rows.push_back({std::move(name), /*preset=*/false, isCurrent});
  }
  return rows;
}

std::string usedNameRefusal(std::string_view existing) {
  return "A character called " + std::string(existing) + " already exists. Choose another name.";
}

std::string switchQuestion(std::string_view name) {
  return "Talk with " + std::string(name) + " now? Everything of each character is kept for when you come back.";
}

CharactersScreen::CharactersScreen(platform::PreferenceStore& prefs, SettingsEffects& effects, PictureLookup pictures)
    : prefs_(prefs), effects_(effects), pictures_(std::move(pictures)) {}

bool CharactersScreen::handles(std::string_view intentName) { return intentName.starts_with("characters."); }

// Reopening the screen drops both a pending question and a half-made character. An intent name
// that no branch knows ends in an error.
platform::Status CharactersScreen::handle(std::string_view intentName, const json& arguments) {
  if (intentName == "characters.opened") {
    pendingSwitch_.reset();
    newCharacter_.reset();
    return platform::okStatus();
  }
  if (intentName == "characters.cancelSwitch") {
    pendingSwitch_.reset();
    return platform::okStatus();
  }
  // The prefix covers newCharacter, newIndexSettled and newNameEdited; cancelNew and createNew
  // don't start with it and have to be named.
  if (intentName.starts_with("characters.new") || intentName == "characters.cancelNew" ||
      intentName == "characters.createNew") {
    return handleNewCharacter(intentName, arguments);
  }
  // Only records the question; nothing is switched yet. A refused request leaves an earlier
  // pending question in place.
  if (intentName == "characters.requestSwitch") {
    auto name = args::text(arguments, "name");
    if (!name) return args::refusedIntent(intentName, name.error());
    const std::vector<CharacterRow> rows = characterRows(prefs_);
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const CharacterRow& r) { return r.name == name.value(); });
    if (row == rows.end()) return platform::Error::own("No character is called \"" + name.value() + "\"");
    if (row->current) return platform::Error::own(name.value() + " is the current character");
    pendingSwitch_ = std::move(name).value();
    return platform::okStatus();
  }
  if (intentName == "characters.switch") {
    if (!pendingSwitch_) return platform::Error::own("No switch was asked for");
    // The question is used up before the switch is tried, so a failed switch also closes the
    // confirmation and a repeated "switch" is refused until it is requested again.
    const std::string name = std::exchange(pendingSwitch_, std::nullopt).value();
    return switchTo(name);
  }
  return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
}

platform::Status CharactersScreen::switchTo(const std::string& name) {
  // The list may have changed since the question (another page, the
  // terminal): the name must still be one of them.
  const std::vector<CharacterRow> rows = characterRows(prefs_);
  if (std::none_of(rows.begin(), rows.end(), [&](const CharacterRow& row) { return row.name == name; })) {
    return platform::Error::own("No character is called \"" + name + "\"");
  }
  const auto preset = presetNamed(name);
  platform::Status switched = preset ? setup::switchToTemplate(prefs_, *preset)
                                     : velmora::settings::switchCharacter(prefs_, name, {}, {});
  // Returning here keeps a failed switch from emptying the conversation in memory.
  if (!switched) return switched;
  // As after a rename: the list in memory is the character left's.
  effects_.clearConversation();
  effects_.reloadConversation();
  return platform::okStatus();
}

// Only newCharacter works without an open step; it begins at card 0 with that card's name and
// drops a pending switch question. The other intents are refused until it has run.
platform::Status CharactersScreen::handleNewCharacter(std::string_view intentName, const json& arguments) {
  if (intentName == "characters.newCharacter") {
    pendingSwitch_.reset();
    newCharacter_ = NewCharacterStep{0, std::string(cardName(0))};
    return platform::okStatus();
  }
  if (!newCharacter_) return platform::Error::own("No new character is being made");
  if (intentName == "characters.cancelNew") {
    newCharacter_.reset();
    return platform::okStatus();
  }
  if (intentName == "characters.newIndexSettled") {
    auto index = args::integer(arguments, "index");
    if (!index) return args::refusedIntent(intentName, index.error());
    const setup::CharacterTemplate card = setup::carouselTemplateAt(static_cast<std::ptrdiff_t>(index.value()));
    const auto order = setup::templateCarouselOrder();
    // Stores the card's position in the carousel order and not the number received, so that the
    // index always refers to the list the snapshot sends as cards.
    const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), card) - order.begin());
    // A name the user typed stays; the prefilled one follows the front card.
    if (newCharacter_->name == cardName(newCharacter_->index)) newCharacter_->name = cardName(at);
    newCharacter_->index = at;
    return platform::okStatus();
  }
  // Any text is accepted while typing, even blank or already used; createNew does the checking.
  if (intentName == "characters.newNameEdited") {
    auto text = args::text(arguments, "text");
    if (!text) return args::refusedIntent(intentName, text.error());
    newCharacter_->name = std::move(text).value();
    return platform::okStatus();
  }
  if (intentName == "characters.createNew") return createNew();
  return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
}

// A refusal or a failed switch returns before newCharacter_ is reset, so the step stays open with
// the card and name as they were.
platform::Status CharactersScreen::createNew() {
  const std::string name = newCharacter_->name;
  std::optional<std::string> refusal = input::blankNameRefusal(name, input::kCharacterNameSubject);
  if (!refusal) {
    // Its conversation, memories and saved values are filed under the
    // name, its picture under the name lower-cased: reusing either would
    // make them another character's.
    const std::string lowerName = platform::text::lowerCased(name);
    // Both sides are lower-cased: with "Ana" listed, "ANA" is refused, and the message quotes the
    // existing spelling, "Ana".
    const std::vector<CharacterRow> rows = characterRows(prefs_);
    const auto used = std::find_if(rows.begin(), rows.end(), [&](const CharacterRow& row) {
      return platform::text::lowerCased(row.name) == lowerName;
    });
    if (used != rows.end()) refusal = usedNameRefusal(used->name);
  }
  if (refusal) return platform::Error::own(std::move(*refusal));
  const setup::CharacterTemplate card = setup::carouselTemplateAt(static_cast<std::ptrdiff_t>(newCharacter_->index));
  if (auto switched = setup::switchToTemplateNamed(prefs_, card, name); !switched) return switched;
  newCharacter_.reset();
  effects_.clearConversation();
  effects_.reloadConversation();
  return platform::okStatus();
}

// confirmSwitch and newCharacter are null when closed, not left out, so the keys are the same in
// each snapshot. currentIndex points into cards because both follow templateCarouselOrder.
json CharactersScreen::snapshot() const {
  json rows = json::array();
  for (const CharacterRow& row : characterRows(prefs_)) {
    const std::optional<std::string> picture = pictures_(row.name);
    rows.push_back({{"name", row.name},
                    {"picture", picture ? json(*picture) : json(nullptr)},
                    {"preset", row.preset},
                    {"current", row.current}});
  }
  json confirmSwitch = nullptr;
  if (pendingSwitch_) confirmSwitch = {{"name", *pendingSwitch_}, {"question", switchQuestion(*pendingSwitch_)}};
  json newCharacter = nullptr;
  if (newCharacter_) {
    json cards = json::array();
    for (const setup::CharacterTemplate character : setup::templateCarouselOrder()) {
      const setup::TemplateProfile& profile = setup::templateProfile(character);
      cards.push_back({{"name", profile.name}, {"traits", profile.traits}, {"setting", profile.setting}});
    }
    newCharacter = {{"cards", std::move(cards)}, {"currentIndex", newCharacter_->index}, {"name", newCharacter_->name}};
  }
  return {{"rows", std::move(rows)},
          {"confirmSwitch", std::move(confirmSwitch)},
          {"newCharacter", std::move(newCharacter)}};
}

}  // namespace velmora::ui::settings
