// TurnOutcome: how one reply turn ended — the reply text the character (or
// the story's narrator, with the "SYSTEM:" mark) gave, or why the turn ended
// without one. The engine hands exactly one outcome to the caller of
// `respond` per turn; a failed turn stores nothing and the caller decides
// what to show.
//
// Plain values; copy freely between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/validation_utils.h"

namespace velmora::engine {

enum class TurnFailure {
  noAnswer,       // the model gateway was unreachable, answered an error, or answered nothing
  ownKeyMissing,  // "useMyKey" is on and no "myAPIKey" is saved
  ownKeyRefused,  // "useMyKey" is on and "myAPIKey" is not a usable key
};

// The status line's text while no turn is under way.
inline constexpr std::string_view kRestingStatus = "Listening...";

struct TurnOutcome {
  std::string reply;                   // empty when the turn failed
  std::optional<TurnFailure> failure;  // set exactly when no reply came
  // The id to store the reply's message with (a fresh UUID): the memories
  // its prompt carried are recorded under it (engine/recall_log.h). Empty
  // for an opening, which recalls under no search.
  std::string replyId;

  static TurnOutcome replied(std::string text, std::string id = {}) {
    return {std::move(text), std::nullopt, std::move(id)};
  }
  static TurnOutcome failed(TurnFailure why) { return {{}, why, {}}; }
  bool ok() const { return !failure.has_value(); }
  bool operator==(const TurnOutcome&) const = default;
};

// Why the own-key rule stops a request for these preferences, or nullopt
// when it lets requests through.
std::optional<TurnFailure> ownKeyFailure(bool useMyKey, std::string_view myAPIKey);

// The failure's stable name, as pages and logs carry it: "noAnswer",
// "ownKeyMissing", "ownKeyRefused".
std::string_view turnFailureName(TurnFailure failure);

}  // namespace velmora::engine
