// The Characters screen: the nine preset characters and the user's own
// (those whose values are saved under "characterWith" + name, and the
// current one), each with its picture, the current one marked. Choosing
// another asks first, naming it; confirming switches to it keeping
// everything of the one left (settings/character_switch.h) and reloads the
// conversation under the new name. A switch to a name that is neither a
// preset nor one of the user's own is refused with nothing changed.
//
// Intents are "characters.<intent>" with a JSON object of arguments, as for
// the other settings screens: "opened", "requestSwitch" {name},
// "cancelSwitch", "switch" (the confirmation's button).
//
// "New character" opens onboarding's character step over the screen: the
// nine cards and a name, the front card's prefilled until the user edits
// it: "newCharacter", "newIndexSettled" {index}, "newNameEdited" {text},
// "cancelNew" (nothing changed), "createNew". A blank name, or one a preset
// or one of the user's own already has (in any letter case: pictures are
// filed under the name lower-cased), is refused with its reason and the
// step stays open; a created character starts from the card's template under its
// own name and becomes current, the one left keeping everything
// (switchToTemplateNamed).
//
// Threads: the main queue only. The store, effects and picture lookup must
// outlive it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/preference_store.h"
#include "platform/result.h"
#include "ui/settings/settings_screens.h"

namespace velmora::ui::settings {

struct CharacterRow {
  std::string name;
  bool preset = false;   // one of the nine; else the user's own
  bool current = false;  // the character talked with now
  bool operator==(const CharacterRow&) const = default;
};

// The presets in the cards' order, then the user's own in key order (the
// current one among them even when nothing is saved for it yet).
std::vector<CharacterRow> characterRows(const platform::PreferenceStore& prefs);

// Why a new character may not take the name of `existing`, a character
// with that name already (or one differing only in letter case).
std::string usedNameRefusal(std::string_view existing);

// The confirmation's question for a switch to `name`.
std::string switchQuestion(std::string_view name);

class CharactersScreen {
 public:
  // A person's picture address (with its version), or nullopt.
  using PictureLookup = std::function<std::optional<std::string>(std::string_view name)>;

  CharactersScreen(platform::PreferenceStore& prefs, SettingsEffects& effects, PictureLookup pictures);

  static bool handles(std::string_view intentName);
  platform::Status handle(std::string_view intentName, const nlohmann::json& args);
  // {"rows":[{"name","picture","preset","current"}],"confirmSwitch":null|{"name","question"},
  //  "newCharacter":null|{"cards":[{"name","traits","setting"}],"currentIndex","name"}}
  nlohmann::json snapshot() const;

 private:
  platform::Status switchTo(const std::string& name);

  platform::Status handleNewCharacter(std::string_view intentName, const nlohmann::json& args);
  platform::Status createNew();

  // Onboarding's character step while "New character" is open.
  struct NewCharacterStep {
    std::size_t index = 0;  // the front card in the carousel's order
    std::string name;
  };

  platform::PreferenceStore& prefs_;
  SettingsEffects& effects_;
  PictureLookup pictures_;
  std::optional<std::string> pendingSwitch_;  // the name the confirmation asks about
  std::optional<NewCharacterStep> newCharacter_;
};

}  // namespace velmora::ui::settings
