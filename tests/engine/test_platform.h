// TestPlatform: a complete Platform for engine tests: a SQLite preference
// store in a temporary folder (behind a wrapper that can fake read and write
// failures), a manual clock, scripted random draws, a manual main queue, a
// real store queue, the curl HTTP client and a capturing log. Nothing here
// touches the network unless a test points a client at a loopback server.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_preference_store.h"
#include "support/temp_dir.h"

namespace velmora::engine {

struct TestPlatform {
  explicit TestPlatform(std::vector<double> draws = {0.0})
      : paths(orThrow(platform::Paths::under(dir.path()))),
        prefs(orThrow(platform::openSqlitePreferenceStore(paths.preferences()))),
        random(std::move(draws)) {}

  platform::Platform platform() { return {clock, random, queue, *http, faultyPrefs, paths, log, storeQueue}; }

  testing::TempDir dir;
  platform::Paths paths;
  std::unique_ptr<platform::PreferenceStore> prefs;
  // What the platform hands out: `prefs`, with faults a test may switch on.
  testing::FaultyPreferenceStore faultyPrefs{*prefs};
  platform::ManualClock clock;
  platform::ScriptedRandom random;
  platform::ManualQueue queue;
  platform::EventLoopQueue storeQueue;
  std::unique_ptr<platform::HttpClient> http = platform::makeCurlHttpClient();
  platform::CapturingLog log;

 private:
  template <typename T>
  static T orThrow(platform::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().description);
    return std::move(result).value();
  }
};

}  // namespace velmora::engine
