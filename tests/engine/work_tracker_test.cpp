/*
 * Checks that a WorkTracker counts queued tasks and HTTP requests until a chain of them has ended.
 * Work is posted through the platform the tracker hands out, but it runs from the base queue,
 * which the tests drive themselves. The tracker wraps the base platform, so the base is created
 * first and outlives it.
 */
#include "engine/work_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/test_platform.h"
#include "support/recording_server.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;
using testing::TestPlatform;


TEST(WorkTrackerTest, CountsAChainOfTasksAndRequestsUntilItEnds) {
  TestPlatform base;
  testing::RecordingServer server;
  WorkTracker tracker(base.platform());
  platform::Platform tracked = tracker.platform();

  // A task sends a request whose completion posts a task that sends a second
  // request whose completion posts the last task.
  bool lastRan = false;
  tracked.mainQueue.post([&] {
    tracked.http.send(platform::HttpRequest{server.url(), "POST", {}, "", 60s}, [&](platform::HttpResult) {
      tracked.mainQueue.post([&] {
        tracked.http.send(platform::HttpRequest{server.url(), "POST", {}, "", 60s}, [&](platform::HttpResult) {
          tracked.mainQueue.post([&] { lastRan = true; });
        });
      });
    });
  });

  std::size_t turns = 0;
  // If the count touched zero between a completion and the task it posts, the loop would end early
  // with lastRan still false. The cap of 2000 turns stops a count that never falls from hanging
  // the test.
  while (tracker.outstanding() > 0 && turns++ < 2000) {
    EXPECT_FALSE(lastRan);
    base.queue.runPending();
    base.queue.waitForTask(10ms);
  }
  EXPECT_TRUE(lastRan);
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(tracker.outstanding(), 0u);
}

TEST(WorkTrackerTest, WaitsForAConditionOrForQuiet) {
  TestPlatform base;
  WorkTracker tracker(base.platform());
  std::atomic<int> ran = 0;
  tracker.platform().mainQueue.post([&] { ++ran; });
  tracker.platform().mainQueue.post([&] { ++ran; });
  // Both tasks are posted before this thread starts; otherwise it could see a count of zero and
  // leave without running them.
  std::thread loop([&] {
    while (tracker.outstanding() > 0) {
      base.queue.runPending();
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(tracker.waitUntil([&] { return ran == 2; }, 5ms));
  EXPECT_FALSE(tracker.waitUntil([] { return false; }, 5ms));
  tracker.waitUntilQuiet();
  loop.join();
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace velmora::engine
