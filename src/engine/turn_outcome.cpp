/*
 * Turns the own-key decision into the reason a turn failed, and gives each reason its fixed name.
 */
#include "engine/turn_outcome.h"

namespace velmora::engine {

std::optional<TurnFailure> ownKeyFailure(bool useMyKey, std::string_view myAPIKey) {
  if (services::ValidationUtils::ownKeyDecision(useMyKey, myAPIKey).kind != services::OwnKeyDecision::Kind::Stop) {
    return std::nullopt;
  }
  // A field holding only white space was left empty in effect.
  const bool blank = myAPIKey.find_first_not_of(" \t\r\n") == std::string_view::npos;
  // A stopped key of two spaces counts as missing, while a stopped "abc" counts as refused.
  return blank ? TurnFailure::ownKeyMissing : TurnFailure::ownKeyRefused;
}

std::string_view turnFailureName(TurnFailure failure) {
  switch (failure) {
    case TurnFailure::noAnswer: return "noAnswer";
    case TurnFailure::ownKeyMissing: return "ownKeyMissing";
    case TurnFailure::ownKeyRefused: return "ownKeyRefused";
  }
  // Reached only by a value outside the enumerators.
  return "noAnswer";
}

}  // namespace velmora::engine
