#include "engine/work_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/recording_server.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

struct Base {
  testing::TempDir dir;
  std::unique_ptr<platform::PreferenceStore> prefs = platform::openSqlitePreferenceStore(dir.file("p.sqlite")).value();
  platform::Paths paths = platform::Paths::under(dir.path()).value();
  platform::ManualClock clock;
  std::unique_ptr<platform::RandomSource> random = platform::makeSeededRandom(1);
  platform::ManualQueue queue;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
  platform::CapturingLog log;
  platform::Platform platform() { return {clock, *random, queue, *http, *prefs, paths, log}; }
};

TEST(WorkTrackerTest, CountsAChainOfTasksAndRequestsUntilItEnds) {
  Base base;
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
  Base base;
  WorkTracker tracker(base.platform());
  std::atomic<int> ran = 0;
  tracker.platform().mainQueue.post([&] { ++ran; });
  tracker.platform().mainQueue.post([&] { ++ran; });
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
