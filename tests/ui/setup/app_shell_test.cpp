/*
 * Checks two independent parts of the shell: rootScreen, which picks the first screen from three
 * flags, and AnalyticsLog, which appends events to a file as JSON lines. The first is compared
 * with a table of cases, the second by reading the file back under a clock moved by hand.
 */
#include "ui/setup/app_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::ui::setup {
namespace {

TEST(AppShell, RootSwitchFollowsTheLockTheSessionAndOnboarding) {
  struct Case {
    bool lockOn, sessionUnlocked, onboarded;
    RootScreen screen;
    bool passes;
  };
  // Precedence runs from lock to onboarding to conversation. Only a row that reaches the
  // conversation passes the session: with the lock on, an unlocked session that is not onboarded
  // still gets false.
  const Case cases[] = {
      {true, false, false, RootScreen::lock, false},  // the lock comes before onboarding
      {true, false, true, RootScreen::lock, false},
      {true, true, false, RootScreen::onboarding, false},
      {true, true, true, RootScreen::conversation, true},
      {false, false, false, RootScreen::onboarding, false},
      // Lock off: the conversation passes the session, so switching the lock
      // on later leaves this session open.
      {false, false, true, RootScreen::conversation, true},
  };
  for (const Case& c : cases) {
    const RootChoice choice = rootScreen(c.lockOn, c.sessionUnlocked, c.onboarded);
    EXPECT_EQ(choice.screen, c.screen) << c.lockOn << c.sessionUnlocked << c.onboarded;
    EXPECT_EQ(choice.passesLock, c.passes);
  }
  EXPECT_EQ(rootScreenName(RootScreen::lock), "lock");
  EXPECT_EQ(rootScreenName(RootScreen::conversation), "conversation");
}

TEST(AppShell, AnalyticsAppendsOneJsonLinePerEvent) {
  testing::TempDir dir;
  platform::ManualClock clock(platform::TimePoint(std::chrono::seconds(1704467040)));
  auto log = AnalyticsLog::open(dir.path(), clock);
  ASSERT_TRUE(log.ok());
  ASSERT_TRUE(std::filesystem::exists(dir.path() / AnalyticsLog::kFileName)) << "configuring opens the log";
  ASSERT_TRUE(log.value()->logEvent(kAppOpenEvent).ok());
  // 61 seconds move the stamp from 15:04:00 to 15:05:01, so the second line must take a new
  // reading of the clock.
  clock.advance(std::chrono::seconds(61));
  ASSERT_TRUE(log.value()->logEvent(kAppOpenEvent).ok());

  // The log is still open while the file is read, so an event has to reach the file by the time
  // logEvent returns.
  std::ifstream in(dir.path() / AnalyticsLog::kFileName);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"event":"app_open","time":"2024-01-05T15:04:00Z"})");
  EXPECT_EQ(lines[1], R"({"event":"app_open","time":"2024-01-05T15:05:01Z"})");

  // Opening reports an error when the parent folders do not exist; it does not create them.
  EXPECT_FALSE(AnalyticsLog::open(dir.path() / "missing" / "folder", clock).ok());
}

}  // namespace
}  // namespace velmora::ui::setup
