// ReflectionHistory: every reflection of a character and every undo of one,
// with the character's and the user's characteristics ("agentSummary",
// "userSummary") before and after, so a reflection can be looked at and
// taken back.
//
// Stored as JSON text under "reflectionsWith" + the character's name, oldest
// first: [{"id":n,"at":reference seconds,"kind":"reflection"|"undo",
// "agentBefore","agentAfter","userBefore","userAfter", "milestone" (the line
// a reflection added, "" when none), "undoes" (an undo's reflection id)}].
// Ids count up from 1 and are never reused. A value that does not decode is
// never written over: a reflection still applies but is not recorded, and
// undo refuses.
//
// Undo restores both characteristics to exactly what they were before the
// reflection; the milestone log keeps its lines. Undoing an older
// reflection after a newer one restores the state before the older one, so
// the newer one's changes go as well; both are in the history. An undo is
// itself recorded, and cannot be undone (undo the reflection it undid
// again, or nothing: the history keeps every state).
//
// Every change is one store transaction over the summaries, the milestone
// log and the history, so a page and the terminal reflecting or undoing at
// once lose nothing. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::engine {

struct ReflectionRecord {
  enum class Kind { reflection, undo };
  std::int64_t id = 0;
  double at = 0;  // reference seconds
  Kind kind = Kind::reflection;
  std::string agentBefore;
  std::string agentAfter;
  std::string userBefore;
  std::string userAfter;
  std::string milestone;
  std::optional<std::int64_t> undoes;
  bool operator==(const ReflectionRecord&) const = default;
};

std::string encodeReflections(const std::vector<ReflectionRecord>& records);
platform::Result<std::vector<ReflectionRecord>> decodeReflections(std::string_view text);

// The stored history under `key`, oldest first; empty when none is stored
// or it does not decode.
platform::Result<std::vector<ReflectionRecord>> loadReflections(const platform::PreferenceStore& prefs,
                                                               std::string_view key);

// What a reflection writes: each value is left as it is when absent.
struct ReflectionResult {
  std::optional<std::string> agentSummary;
  std::optional<std::string> userSummary;
  std::optional<std::string> milestoneLine;  // appended to "storyMilestone" as it stands
};

// Applies `result` and records it under `key`, in one transaction. The
// record written (nullopt when the stored history does not decode and the
// record was left out).
platform::Result<std::optional<ReflectionRecord>> applyReflection(platform::PreferenceStore& prefs,
                                                                  std::string_view key,
                                                                  const ReflectionResult& result, double at);

struct UndoOutcome {
  enum class Kind { undone, noSuchReflection, isAnUndo };
  Kind kind = Kind::undone;
  ReflectionRecord record;  // the undo recorded, when undone
};

// Restores the characteristics from before reflection `id` and records the
// undo, in one transaction; nothing changes when `id` names no reflection.
platform::Result<UndoOutcome> undoReflection(platform::PreferenceStore& prefs, std::string_view key,
                                             std::int64_t id, double at);

}  // namespace velmora::engine
