/*
 * Helpers the steps share for logging prompts, dating text and spotting answers that arrive after
 * a character switch.
 */
#include "engine/step_host.h"

#include <string_view>

#include "platform/text.h"

namespace velmora::engine {

void logPrompt(platform::Log& log, const std::string& prompt) {
  constexpr std::string_view kRule = "-------------------------------";
  log.line(kRule);
  log.line(prompt);
  log.line(kRule);
}

std::string dateText(const platform::Clock& clock) { return platform::text::mediumDateTime(clock.now()); }

// `character` is the name captured when the request was made; true, logged with `what`, tells the
// caller to drop the late answer.
bool askedForCharacterLeft(const AgentSettings& settings, platform::Log& log, const std::string& character,
                           std::string_view what) {
  if (settings.agentName.get() == character) return false;
  log.line(std::string(what) + " for " + character + " came after the switch to another character: dropped");
  return true;
}

}  // namespace velmora::engine
