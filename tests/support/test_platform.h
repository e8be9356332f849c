// TestPlatform: the one complete Platform every suite builds on: the
// application's folders and a SQLite preference store in a temporary folder
// (the store behind FaultyPreferenceStore, so a test can fake read and write
// failures), a clock, a random source, a main queue, a real store queue, the
// curl HTTP client and a capturing log. Nothing here touches the network
// unless a test points a client at a loopback server.
//
// By default a test owns time and order: the clock is manual, the random
// draws are scripted and nothing on the main queue runs until the test runs
// it, on its own thread. A suite that drives a real server asks for `live`:
// the system clock and random source and an event-loop main queue.
//
// Construction throws std::runtime_error when the folder or the store
// cannot be made (the test then fails at once). The members outlive every
// Platform handed out; one test thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_preference_store.h"
#include "support/temp_dir.h"

namespace velmora::testing {

struct TestPlatformSetup {
  // The folder under the temporary one that the Paths stand for (their
  // dataDir); empty: the temporary folder itself. A suite that keeps other
  // folders beside the data (a built page, say) names one.
  std::filesystem::path dataFolder{};
  // Where the manual clock starts.
  platform::TimePoint start{};
  // The scripted random source's draws, repeated from the first once used up.
  std::vector<double> draws{0.0};
  // Set: a seeded pseudo-random source instead of the scripted draws.
  std::optional<std::uint64_t> seed{};
  // The app as it runs: the system clock and random source and an
  // event-loop main queue, in place of the manual ones.
  bool live = false;
};

class TestPlatform {
 public:
  explicit TestPlatform(TestPlatformSetup setup = {});
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // What the code under test receives: `faultyPrefs` as its store.
  platform::Platform platform();

  TempDir dir;
  platform::Paths paths;
  // The store itself, for a test to read or seed past the faults.
  std::unique_ptr<platform::PreferenceStore> prefs;
  FaultyPreferenceStore faultyPrefs{*prefs};
  // The manual clock and queue; a live platform hands out others.
  platform::ManualClock clock;
  platform::ManualQueue queue;
  std::unique_ptr<platform::RandomSource> random;
  platform::EventLoopQueue storeQueue;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
  platform::CapturingLog log;

 private:
  platform::SystemClock systemClock_;
  std::unique_ptr<platform::EventLoopQueue> liveQueue_;  // set when live
};

}  // namespace velmora::testing
