/*
 * Answers the "reflections." intents and turns the stored reflection history into JSON, loading
 * that history again whenever it is needed. An undo takes two intents: "requestUndo" checks the id
 * and parks it in pendingUndo_, then "undo" takes it out and hands it to the engine, which can
 * still turn it down. In between, snapshot() carries the question from undoQuestion(). The entries
 * are rebuilt only when the history, the locale or the time zone differs from what was last shown.
 */
#include "ui/settings/reflection_history_screen.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/text_lines.h"
#include "engine/word_difference.h"
#include "platform/text.h"
#include "services/embedding_data.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "ui/input/intent_args.h"

namespace velmora::ui::settings {
namespace {

namespace args = input::args;
namespace keys = velmora::settings::keys;
using engine::ReflectionRecord;
using nlohmann::json;

// The pointer leads into `history` itself, so it is good only while that vector lives unchanged.
// It is null when no record has the id.
const ReflectionRecord* findRecord(const std::vector<ReflectionRecord>& history, std::int64_t id) {
  const auto found =
      std::find_if(history.begin(), history.end(), [id](const ReflectionRecord& r) { return r.id == id; });
  return found == history.end() ? nullptr : &*found;
}

json difference(const std::string& before, const std::string& after) {
  json runs = json::array();
  for (const engine::WordChange& change : engine::wordDifference(before, after)) {
    const char* kind = change.kind == engine::WordChange::Kind::added     ? "added"
                       : change.kind == engine::WordChange::Kind::removed ? "removed"
                                                                          : "same";
    runs.push_back({{"kind", kind}, {"words", change.words}});
  }
  return runs;
}

}  // namespace

// Later means a higher id, and undo records are not counted. With reflections 4, 6 and 7 and an
// undo 5, asking about 4 adds "The 2 later reflections go with it."; asking about 7 finds none and
// adds nothing.
std::string undoQuestion(const std::vector<ReflectionRecord>& history, std::int64_t id) {
  const auto later = std::count_if(history.begin(), history.end(), [id](const ReflectionRecord& r) {
    return r.kind == ReflectionRecord::Kind::reflection && r.id > id;
  });
  std::string question =
      "The character's and your characteristics go back to exactly what they were before this reflection.";
  if (later == 1) question += " The later reflection goes with it.";
  if (later > 1) question += " The " + std::to_string(later) + " later reflections go with it.";
  return question + " The milestones stay.";
}

ReflectionHistoryScreen::ReflectionHistoryScreen(platform::PreferenceStore& prefs, const platform::Clock& clock)
    : prefs_(prefs), clock_(clock) {}

bool ReflectionHistoryScreen::handles(std::string_view intentName) { return intentName.starts_with("reflections."); }

// Built from the stored name at each call, so after a change of name the screen reads the history
// kept under the new one.
std::string ReflectionHistoryScreen::historyKey() const {
  return std::string(keys::reflectionsPrefix) + velmora::settings::readPreference(prefs_, keys::agentName);
}

platform::Status ReflectionHistoryScreen::handle(std::string_view intentName, const json& arguments) {
  if (intentName == "reflections.opened") {
    // Both arguments are read before either is stored, so a bad time zone cannot leave a new
    // locale paired with the old zone.
    auto locale = args::text(arguments, "locale", 100);
    if (!locale) return args::refusedIntent(intentName, locale.error());
    auto zone = args::text(arguments, "timeZone", 100);
    if (!zone) return args::refusedIntent(intentName, zone.error());
    localeTag_ = std::move(locale).value();
    timeZone_ = std::move(zone).value();
    pendingUndo_.reset();
    return platform::okStatus();
  }
  if (intentName == "reflections.cancelUndo") {
    pendingUndo_.reset();
    return platform::okStatus();
  }
  if (intentName == "reflections.requestUndo") {
    auto id = args::integer(arguments, "id");
    if (!id) return args::refusedIntent(intentName, id.error());
    // A failed load, an unknown id or the id of an undo returns before pendingUndo_ is set, so a
    // question already waiting stays as it was.
    auto history = engine::loadReflections(prefs_, historyKey());
    if (!history) return history.error();
    const ReflectionRecord* record = findRecord(history.value(), id.value());
    if (record == nullptr) return platform::Error::own("No reflection has the id " + std::to_string(id.value()));
    if (record->kind == ReflectionRecord::Kind::undo) {
      return platform::Error::own(std::to_string(id.value()) + " is an undo, not a reflection");
    }
    pendingUndo_ = id.value();
    return platform::okStatus();
  }
  if (intentName == "reflections.undo") {
    if (!pendingUndo_) return platform::Error::own("No undo was asked for");
    // Emptied before the undo is tried, so a failure closes the question too, and another
    // "reflections.undo" is refused until a new request.
    const std::int64_t id = std::exchange(pendingUndo_, std::nullopt).value();
    auto undone = engine::undoReflection(prefs_, historyKey(), id, services::referenceSeconds(clock_.now()));
    if (!undone) return undone.error();
    if (undone.value().kind != engine::UndoOutcome::Kind::undone) {
      // Another page or the terminal changed the history since the question.
      return platform::Error::own("No reflection has the id " + std::to_string(id));
    }
    return platform::okStatus();
  }
  return platform::Error::own("unknown intent \"" + std::string(intentName) + "\"");
}

json ReflectionHistoryScreen::snapshot() const {
  auto loaded = engine::loadReflections(prefs_, historyKey());
  // A history that cannot be loaded is shown as an empty one instead of failing the whole
  // snapshot.
  const std::vector<ReflectionRecord> history = loaded ? std::move(loaded).value() : std::vector<ReflectionRecord>{};
  // The dates are formatted with the locale and zone, so those belong to the comparison. Before
  // the first build the remembered values are all empty and shownEntries_ is an empty array, which
  // is already right for an empty history.
  if (history != shownHistory_ || localeTag_ != shownLocale_ || timeZone_ != shownZone_) {
    shownEntries_ = entriesOf(history);
    shownHistory_ = history;
    shownLocale_ = localeTag_;
    shownZone_ = timeZone_;
  }
  json confirmUndo = nullptr;
  // The question is worded from the history just loaded, so its count of later reflections follows
  // changes made since the request.
  if (pendingUndo_) confirmUndo = {{"id", *pendingUndo_}, {"question", undoQuestion(history, *pendingUndo_)}};
  return {{"entries", shownEntries_}, {"confirmUndo", std::move(confirmUndo)}};
}

json ReflectionHistoryScreen::entriesOf(const std::vector<ReflectionRecord>& history) const {
  json entries = json::array();
  for (auto record = history.rbegin(); record != history.rend(); ++record) {
    const bool isUndo = record->kind == ReflectionRecord::Kind::undo;
    // An undo names its target in `undoes`; a record without a target equals no id. Given
    // reflection 3 and an undo 4 whose `undoes` is 3, entry 3 gets "undone" true and "canUndo"
    // false.
    const bool undone = std::any_of(history.begin(), history.end(),
                                    [&](const ReflectionRecord& r) { return r.undoes == record->id; });
    entries.push_back(
        {{"id", record->id},
         {"kind", isUndo ? "undo" : "reflection"},
         {"date", platform::text::localizedDateTime(services::fromReferenceSeconds(record->at), localeTag_, timeZone_)},
         {"milestone", std::string(engine::trimWhitespace(record->milestone))},
         {"undoes", record->undoes ? json(*record->undoes) : json(nullptr)},
         {"undone", undone},
         // An undone reflection is not offered again: undoing it twice would
         // record an undo that changes nothing.
         {"canUndo", !isUndo && !undone},
         {"character", difference(record->agentBefore, record->agentAfter)},
         {"user", difference(record->userBefore, record->userAfter)}});
  }
  return entries;
}

}  // namespace velmora::ui::settings
