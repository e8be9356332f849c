#include "engine/story_milestone.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace velmora::engine {
namespace {

using namespace std::chrono;

platform::TimePoint at(year_month_day day, hours h, minutes m, seconds s) { return sys_days{day} + h + m + s; }

TEST(ParseMilestonesTest, ReadsDatedLinesAndSkipsTheRest) {
  platform::text::setLocalTimeZone("UTC");
  platform::ScriptedRandom random({0.5});
  const auto milestones = parseMilestones(
      "\nDate: Jan 5, 2024 at 3:04:05 PM  Mia opened her shop \n"
      "no date on this line\n"
      "Date: Jan 6, 2024 at 9:04:05 AM The PM visited the shop\n"
      "Date: not a date PM at all\n"
      "Date: Jan 5, 4646 at 9:05:00 AM a year no date can hold\n"
      "Date: Feb 1, 2024 at 9:30:00 AM Tom left\n"
      "Date: Feb 2, 2024 at 10:00:00 AM",
      random);

  ASSERT_EQ(milestones.size(), 3u);
  EXPECT_EQ(milestones[0].date, at(2024y / January / 5, 15h, 4min, 5s));
  EXPECT_EQ(milestones[0].storyText, "Mia opened her shop");
  // The morning line's event holds "PM": the date text runs to that later
  // "PM", does not parse, and the line is skipped.
  EXPECT_EQ(milestones[1].date, at(2024y / February / 1, 9h, 30min, 0s));
  EXPECT_EQ(milestones[1].storyText, "Tom left");
  // A reflection without an event leaves a date with nothing after it.
  EXPECT_EQ(milestones[2].date, at(2024y / February / 2, 10h, 0min, 0s));
  EXPECT_EQ(milestones[2].storyText, "");
  EXPECT_NE(milestones[0].id, milestones[1].id);
}

TEST(ParseMilestonesTest, NothingToReadGivesNoRecord) {
  platform::ScriptedRandom random({0.5});
  for (const char* text : {"", "\n", "Jan 5, 2024 at 3:04:05 PM without the marker", "Date: no time of day"}) {
    EXPECT_TRUE(parseMilestones(text, random).empty()) << text;
  }
}

}  // namespace
}  // namespace velmora::engine
