#include "engine/story_milestone.h"

#include "engine/response_text.h"
#include "engine/text_lines.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace velmora::engine {
namespace {

// The byte offset of the user-perceived character at `index`, or npos when
// the text is shorter.
std::size_t characterOffset(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  std::size_t seen = 0;
  for (const std::string& character : platform::text::characters(text)) {
    if (seen == index) return offset;
    offset += character.size();
    ++seen;
  }
  return seen == index ? offset : std::string_view::npos;
}

std::optional<StoryMilestone> parseLine(std::string_view line, platform::RandomSource& random) {
  if (line.find("Date:") == std::string_view::npos) return std::nullopt;
  std::size_t marker = line.find("PM");
  if (marker == std::string_view::npos) marker = line.find("AM");
  if (marker == std::string_view::npos) return std::nullopt;

  const std::size_t dateStart = characterOffset(line, 6);  // just after "Date: "
  const std::size_t dateEnd = marker + 2;
  if (dateStart == std::string_view::npos || dateStart >= dateEnd) return std::nullopt;
  const auto date = platform::text::parseMediumDateTime(line.substr(dateStart, dateEnd - dateStart));
  if (!date) return std::nullopt;

  // The event starts after the one separating character; a line that ends at
  // the date has no event text.
  const std::size_t eventStart = characterOffset(line.substr(dateEnd), 1);
  const std::string_view event =
      eventStart == std::string_view::npos ? std::string_view() : line.substr(dateEnd + eventStart);
  return StoryMilestone{platform::makeUuid(random), *date, trimWhitespace(event)};
}

}  // namespace

std::vector<StoryMilestone> parseMilestones(std::string_view text, platform::RandomSource& random) {
  std::vector<StoryMilestone> milestones;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (auto milestone = parseLine(text.substr(pos, end - pos), random)) milestones.push_back(std::move(*milestone));
    pos = end + 1;
  }
  return milestones;
}

}  // namespace velmora::engine
