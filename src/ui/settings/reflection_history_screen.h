// The reflection history Character Settings shows: every reflection and
// undo of the current character, newest first, with its date, the
// milestone it added and a word difference of the character's and the
// user's characteristics; "Undo" on a reflection asks first and then
// restores both characteristics to exactly what they were before it
// (engine/reflection_history.h). The question says when later reflections
// go as well: undoing an older one restores the state before it.
//
// Intents are "reflections.<intent>": "opened" {locale, timeZone} (the
// page's, for the dates), "requestUndo" {id}, "cancelUndo", "undo" (the
// confirmation's button). An id that names no reflection of the current
// character, or an undo, is refused with nothing changed.
//
// Threads: the main queue only. The store and clock must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/reflection_history.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::ui::settings {

// The confirmation's question for undoing `id`, given the whole history.
std::string undoQuestion(const std::vector<engine::ReflectionRecord>& history, std::int64_t id);

class ReflectionHistoryScreen {
 public:
  ReflectionHistoryScreen(platform::PreferenceStore& prefs, const platform::Clock& clock);

  static bool handles(std::string_view intentName);
  platform::Status handle(std::string_view intentName, const nlohmann::json& args);
  // {"entries":[{"id","kind":"reflection"|"undo","date","milestone","undoes","undone","canUndo",
  //   "character":[{"kind":"same"|"removed"|"added","words"}],"user":[…]}],
  //  "confirmUndo":null|{"id","question"}}
  nlohmann::json snapshot() const;

 private:
  std::string historyKey() const;
  nlohmann::json entriesOf(const std::vector<engine::ReflectionRecord>& history) const;

  platform::PreferenceStore& prefs_;
  const platform::Clock& clock_;
  std::string localeTag_;
  std::string timeZone_;
  std::optional<std::int64_t> pendingUndo_;
  // The entries last shown and what they were made from: every state sent
  // to the pages carries them, and the word differences are the cost.
  mutable std::vector<engine::ReflectionRecord> shownHistory_;
  mutable std::string shownLocale_;
  mutable std::string shownZone_;
  mutable nlohmann::json shownEntries_ = nlohmann::json::array();
};

}  // namespace velmora::ui::settings
