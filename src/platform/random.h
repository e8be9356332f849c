// RandomSource: uniform draws and random bits, behind an interface so tests
// can fix every draw (status lines, drama chances, UUIDs).
//
// Thread-safety: every implementation may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A draw from [0, 1).
  virtual double uniform01() = 0;
  // 64 random bits.
  virtual std::uint64_t bits64() = 0;
};

// Seeded from the operating system's entropy.
std::unique_ptr<RandomSource> makeSystemRandom();
// A fixed seed: the same sequence every run.
std::unique_ptr<RandomSource> makeSeededRandom(std::uint64_t seed);

// Hands out the given draws in order, then repeats the last one; bits64 is
// derived from a fixed seed. For tests that need one exact draw.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<double> draws);
  double uniform01() override;
  std::uint64_t bits64() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmora::platform
