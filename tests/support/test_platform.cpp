/*
 * Assembles the Platform a test hands to its code, choosing between manual and live parts from the
 * setup. liveQueue_ doubles as the switch: it exists only for a live setup, and platform() then
 * hands it out together with the system clock.
 */
#include "support/test_platform.h"

#include <stdexcept>
#include <utility>

namespace velmora::testing {
namespace {

template <typename T>
T orThrow(platform::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().description);
  return std::move(result).value();
}

// live wins over a seed, and a seed over the scripted draws.
std::unique_ptr<platform::RandomSource> randomFor(const TestPlatformSetup& setup) {
  if (setup.live) return platform::makeSystemRandom();
  if (setup.seed) return platform::makeSeededRandom(*setup.seed);
  return std::make_unique<platform::ScriptedRandom>(setup.draws);
}

}  // namespace

// Members are built in declaration order: dir exists before paths, and paths before the store
// opened there.
TestPlatform::TestPlatform(TestPlatformSetup setup)
    : paths(orThrow(platform::Paths::under(setup.dataFolder.empty() ? dir.path() : dir.path() / setup.dataFolder))),
      prefs(orThrow(platform::openSqlitePreferenceStore(paths.preferences()))),
      clock(setup.start),
      random(randomFor(setup)),
      liveQueue_(setup.live ? std::make_unique<platform::EventLoopQueue>() : nullptr) {}

platform::Platform TestPlatform::platform() {
  platform::Clock& time = liveQueue_ ? static_cast<platform::Clock&>(systemClock_) : clock;
  platform::MainQueue& mainQueue = liveQueue_ ? static_cast<platform::MainQueue&>(*liveQueue_) : queue;
  return {time, *random, mainQueue, *http, faultyPrefs, paths, log, storeQueue};
}

}  // namespace velmora::testing
