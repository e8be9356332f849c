#include "services/validation_utils.h"

#include "platform/text.h"

namespace velmora::services {

bool ValidationUtils::isValidOwnKey(std::string_view key) {
  // Compiled per call: a few microseconds, once per request, and no state
  // shared between threads.
  auto pattern = platform::text::Regex::compile(ownKeyPattern);
  return pattern.ok() && pattern.value().matchesWhole(key);
}

OwnKeyDecision ValidationUtils::ownKeyDecision(bool useMyKey, std::string_view myAPIKey) {
  if (!useMyKey) return OwnKeyDecision::noKey();
  if (!isValidOwnKey(myAPIKey)) return OwnKeyDecision::stop();
  return OwnKeyDecision::useKey(std::string(myAPIKey));
}

}  // namespace velmora::services
