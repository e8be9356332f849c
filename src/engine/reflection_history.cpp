/*
 * Keeps a character's reflections and undos as one JSON list, and changes the two summaries
 * together with it. Reading goes from the stored value through historyOf to decodeReflections;
 * applying and undoing both run inside a PreferenceStore::updateKeys callback, which builds its
 * writes from the values handed to it and appends one record. The callbacks report back through a
 * captured local, returned once the update has succeeded. Missing history and unreadable history
 * are kept apart throughout: the first starts a new list, the second is left unwritten.
 */
#include "engine/reflection_history.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "settings/preference_keys.h"

namespace velmora::engine {
namespace {

using nlohmann::json;
using platform::PreferenceStore;
using platform::PrefValue;
using platform::StoredValue;
namespace keys = settings::keys;

std::string_view kindName(ReflectionRecord::Kind kind) {
  return kind == ReflectionRecord::Kind::undo ? "undo" : "reflection";
}

std::string textOf(const std::optional<StoredValue>& stored, std::string_view fallback) {
  return platform::textFrom(platform::declaredValue(stored), std::string(fallback));
}

// The history as stored: nullopt when a value is there that does not decode.
std::optional<std::vector<ReflectionRecord>> historyOf(const std::optional<StoredValue>& stored) {
  // Nothing stored yet is a valid, empty history, so the first record can be added and gets id 1.
  if (!stored) return std::vector<ReflectionRecord>{};
  // A value not marked asDeclared, or one that holds something other than text, counts as
  // unreadable just like text that fails to decode.
  const auto* text = stored->asDeclared ? std::get_if<std::string>(&stored->value) : nullptr;
  if (!text) return std::nullopt;
  auto decoded = decodeReflections(*text);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

// Relies on the list being oldest first with the highest id at the back, which holds because
// records are only appended here. A history ending in id 3 gives 4. Call it before push_back,
// while the back is still the previous record.
std::int64_t nextId(const std::vector<ReflectionRecord>& history) {
  return history.empty() ? 1 : history.back().id + 1;
}

platform::Error undecodableHistory() { return platform::Error::own("the stored reflection history cannot be read"); }

}  // namespace

std::string encodeReflections(const std::vector<ReflectionRecord>& records) {
  json out = json::array();
  for (const ReflectionRecord& record : records) {
    json entry = {{"id", record.id},
                  {"at", record.at},
                  {"kind", kindName(record.kind)},
                  {"agentBefore", record.agentBefore},
                  {"agentAfter", record.agentAfter},
                  {"userBefore", record.userBefore},
                  {"userAfter", record.userAfter},
                  {"milestone", record.milestone}};
    // The key is left out for a reflection, and decodeReflections treats its absence as no value;
    // the other eight keys are always written because decoding requires them.
    if (record.undoes) entry["undoes"] = *record.undoes;
    out.push_back(std::move(entry));
  }
  // The replace handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw from inside the store update.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Decoding is all or nothing: one entry with a missing key, a wrong type or an unknown kind fails
// the whole list, so a partly read history can't be written back with records lost.
platform::Result<std::vector<ReflectionRecord>> decodeReflections(std::string_view text) {
  // Parsing, at() and get() report bad input by throwing types derived from json::exception, so
  // the single catch below turns them into an error result.
  try {
    const json parsed = json::parse(text);
    if (!parsed.is_array()) return platform::Error::own("the reflection history is not a list");
    std::vector<ReflectionRecord> records;
    for (const json& entry : parsed) {
      ReflectionRecord record;
      record.id = entry.at("id").get<std::int64_t>();
      record.at = entry.at("at").get<double>();
      const std::string kind = entry.at("kind").get<std::string>();
      if (kind != "reflection" && kind != "undo") return platform::Error::own("unknown kind " + kind);
      record.kind = kind == "undo" ? ReflectionRecord::Kind::undo : ReflectionRecord::Kind::reflection;
      record.agentBefore = entry.at("agentBefore").get<std::string>();
      record.agentAfter = entry.at("agentAfter").get<std::string>();
      record.userBefore = entry.at("userBefore").get<std::string>();
      record.userAfter = entry.at("userAfter").get<std::string>();
      record.milestone = entry.at("milestone").get<std::string>();
      if (entry.contains("undoes")) record.undoes = entry.at("undoes").get<std::int64_t>();
      records.push_back(std::move(record));
    }
    return records;
  } catch (const json::exception& error) {
    return platform::Error::own(std::string("the reflection history does not decode: ") + error.what());
  }
}

platform::Result<std::vector<ReflectionRecord>> loadReflections(const PreferenceStore& prefs, std::string_view key) {
  auto stored = prefs.read(key);
  // A failed read is passed on as an error, unlike text that does not decode, which gives an empty
  // list below.
  if (!stored) return stored.error();
  return historyOf(stored.value()).value_or(std::vector<ReflectionRecord>{});
}

platform::Result<std::optional<ReflectionRecord>> applyReflection(PreferenceStore& prefs, std::string_view key,
                                                                  const ReflectionResult& result, double at) {
  // The callback finds the values by position: current[0] to current[3] follow this order, and the
  // writes reuse the same names. Keep the indexes in step when changing it.
  const std::array<std::string, 4> read = {std::string(keys::agentSummary.name),
                                           std::string(keys::userSummary.name),
                                           std::string(keys::storyMilestone.name), std::string(key)};
  std::optional<ReflectionRecord> recorded;
  auto status = prefs.updateKeys(read, [&](const std::vector<std::optional<StoredValue>>& current)
                                           -> platform::Result<PreferenceStore::KeyWrites> {
    // Clears what an earlier run of the callback may have left, so the result belongs to the run
    // that returned the writes.
    recorded.reset();
    ReflectionRecord record;
    record.at = at;
    record.agentBefore = textOf(current[0], keys::agentSummary.fallback);
    record.userBefore = textOf(current[1], keys::userSummary.fallback);
    // A value the result leaves out is recorded as unchanged, before equal to after, so each
    // record holds the full state on both sides. A result with no values at all still adds a
    // record.
    record.agentAfter = result.agentSummary.value_or(record.agentBefore);
    record.userAfter = result.userSummary.value_or(record.userBefore);
    PreferenceStore::KeyWrites writes;
    if (result.agentSummary) writes.emplace_back(read[0], PrefValue(record.agentAfter));
    if (result.userSummary) writes.emplace_back(read[1], PrefValue(record.userAfter));
    if (result.milestoneLine) {
      record.milestone = *result.milestoneLine;
      // The line goes straight after the current text with no separator, so the caller supplies
      // any line break. The record keeps just the added line, not the whole log.
      writes.emplace_back(read[2], PrefValue(textOf(current[2], keys::storyMilestone.fallback) + record.milestone));
    }
    // With an unreadable history the summary and milestone writes above still go out, the history
    // key gets no write, and recorded stays empty to tell the caller so.
    if (std::optional<std::vector<ReflectionRecord>> history = historyOf(current[3])) {
      record.id = nextId(*history);
      history->push_back(record);
      writes.emplace_back(read[3], PrefValue(encodeReflections(*history)));
      recorded = std::move(record);
    }
    return writes;
  });
  if (!status) return status.error();
  return recorded;
}

platform::Result<UndoOutcome> undoReflection(PreferenceStore& prefs, std::string_view key, std::int64_t id,
                                             double at) {
  const std::array<std::string, 3> read = {std::string(keys::agentSummary.name),
                                           std::string(keys::userSummary.name), std::string(key)};
  UndoOutcome outcome;
  auto status = prefs.updateKeys(read, [&](const std::vector<std::optional<StoredValue>>& current)
                                           -> platform::Result<PreferenceStore::KeyWrites> {
    std::optional<std::vector<ReflectionRecord>> history = historyOf(current[2]);
    // Unlike applyReflection, an undo can't go on without the history, since the texts to restore
    // exist only there.
    if (!history) return undecodableHistory();
    const auto undone = std::find_if(history->begin(), history->end(),
                                     [id](const ReflectionRecord& record) { return record.id == id; });
    if (undone == history->end()) {
      // An unknown id is an outcome, not an error: the callback succeeds with an empty set of
      // writes.
      outcome.kind = UndoOutcome::Kind::noSuchReflection;
      return PreferenceStore::KeyWrites{};
    }
    if (undone->kind == ReflectionRecord::Kind::undo) {
      outcome.kind = UndoOutcome::Kind::isAnUndo;
      return PreferenceStore::KeyWrites{};
    }
    ReflectionRecord record;
    record.id = nextId(*history);
    record.at = at;
    record.kind = ReflectionRecord::Kind::undo;
    // The before texts are the summaries as they stand now, not the undone record's after texts,
    // so changes made since that reflection are kept in the history.
    record.agentBefore = textOf(current[0], keys::agentSummary.fallback);
    record.userBefore = textOf(current[1], keys::userSummary.fallback);
    // With reflection 1 taking the summary from A to B and reflection 2 from B to C, undoing 1
    // writes A and adds record 3 with before C, after A and undoes 1.
    record.agentAfter = undone->agentBefore;
    record.userAfter = undone->userBefore;
    record.undoes = id;
    // Appending can reallocate the vector and invalidate the undone iterator, so everything needed
    // from it has to be copied before this line.
    history->push_back(record);
    outcome = UndoOutcome{UndoOutcome::Kind::undone, record};
    // Both summaries are written even if the reflection changed only one, so a later change to the
    // other is taken back as well. The milestone log is neither read nor written.
    return PreferenceStore::KeyWrites{{read[0], PrefValue(record.agentAfter)},
                                      {read[1], PrefValue(record.userAfter)},
                                      {read[2], PrefValue(encodeReflections(*history))}};
  });
  if (!status) return status.error();
  return outcome;
}

}  // namespace velmora::engine
