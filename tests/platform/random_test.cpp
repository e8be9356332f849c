/*
 * Checks that seeded sources repeat their draws, that draws lie in [0, 1), and that ScriptedRandom
 * replays a given list.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(RandomTest, SeededSourcesRepeatAndDrawsStayInTheUnitInterval) {
  auto first = makeSeededRandom(42);
  auto second = makeSeededRandom(42);
  auto other = makeSeededRandom(43);
  auto system = makeSystemRandom();
  // One differing draw in 1000 is enough, since two seeds may agree on a single draw.
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const double a = first->uniform01();
    EXPECT_EQ(a, second->uniform01());
    differs = differs || a != other->uniform01();
    for (double draw : {a, system->uniform01()}) {
      EXPECT_GE(draw, 0.0);
      EXPECT_LT(draw, 1.0);
    }
  }
  EXPECT_TRUE(differs);
}

TEST(RandomTest, ScriptedDrawsComeInOrderThenTheLastRepeats) {
  ScriptedRandom scripted({0.25, 0.0, 0.99});
  std::vector<double> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(scripted.uniform01());
  EXPECT_EQ(draws, (std::vector<double>{0.25, 0.0, 0.99, 0.99, 0.99}));
  // The script feeds uniform01() alone: an empty one and {0.5} give the same first bits64().
  EXPECT_EQ(ScriptedRandom({}).bits64(), ScriptedRandom({0.5}).bits64()) << "bits come from a fixed seed";
}

}  // namespace
}  // namespace velmora::platform
