/*
 * Provides random sources over a 64-bit Mersenne Twister, seeded by the system or by the caller,
 * and a scripted one that replays a list. Each guards its state with a mutex, so threads sharing a
 * source split one sequence between them in the order they get the lock.
 */
#include "platform/random.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace velmora::platform {
namespace {

// 53 random bits scaled into [0, 1).
double toUnitInterval(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// A 64-bit Mersenne Twister behind a mutex, so one source serves every thread.
class EngineRandom final : public RandomSource {
 public:
  explicit EngineRandom(std::uint64_t seed) : engine_(seed) {}

  // Takes no lock itself, since bits64() locks the same non-recursive mutex. Each draw uses up one
  // output of the sequence bits64() serves.
  double uniform01() override { return toUnitInterval(bits64()); }
  std::uint64_t bits64() override {
    std::lock_guard lock(mutex_);
    return engine_();
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

constexpr std::uint64_t kScriptedBitsSeed = 0x5eed'f00d'cafe'b0baULL;

}  // namespace

std::unique_ptr<RandomSource> makeSystemRandom() {
  std::random_device device;
  // The device yields 32 bits a call, so two calls fill the upper and lower halves of the seed.
  const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return std::make_unique<EngineRandom>(seed);
}

std::unique_ptr<RandomSource> makeSeededRandom(std::uint64_t seed) { return std::make_unique<EngineRandom>(seed); }

// Held by shared_ptr, so copies of a ScriptedRandom continue one common script.
struct ScriptedRandom::State {
  std::mutex mutex;
  std::vector<double> draws;
  std::size_t next = 0;
  std::mt19937_64 bits{kScriptedBitsSeed};
};

ScriptedRandom::ScriptedRandom(std::vector<double> draws) : state_(std::make_shared<State>()) {
  state_->draws = std::move(draws);
}

double ScriptedRandom::uniform01() {
  std::lock_guard lock(state_->mutex);
  // Also keeps size() - 1 below from wrapping around on an empty list.
  if (state_->draws.empty()) return 0.0;
  // With draws {0.2, 0.7}, next goes 0, 1, 2 and stays there, while the index stops at 1: the
  // results are 0.2, 0.7, 0.7 and so on.
  const std::size_t index = std::min(state_->next, state_->draws.size() - 1);
  if (state_->next < state_->draws.size()) ++state_->next;
  return state_->draws[index];
}

std::uint64_t ScriptedRandom::bits64() {
  std::lock_guard lock(state_->mutex);
  return state_->bits();
}

}  // namespace velmora::platform
