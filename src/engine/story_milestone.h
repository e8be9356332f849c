// StoryMilestone: one dated key event of the story, parsed back from the
// milestone lines that reflection appends ("\nDate: <date text> <event>").
//
// Plain values; parseMilestones is callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"

namespace velmora::engine {

struct StoryMilestone {
  std::string id;  // a fresh UUID for every parse
  platform::TimePoint date;
  std::string storyText;  // the event after the date, trimmed
};

// One record per line that holds "Date:" and a date text ending in the
// line's first "PM" (else its first "AM") that parses back; other lines are
// skipped. Records come in line order.
std::vector<StoryMilestone> parseMilestones(std::string_view text, platform::RandomSource& random);

}  // namespace velmora::engine
