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

}  // namespace velmora::engine
