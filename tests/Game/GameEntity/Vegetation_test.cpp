// Vegetation's drive-through reactions: what a car's speed makes of the effect and the sound.
#include <gtest/gtest.h>

#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_Vegetation_test {
namespace {

TEST(Vegetation, ReactionsFollowTheCarsSpeed) {
  struct Case {
    f32 speed;  // m/s
    bool fast;
    f32 effectParam;
    f32 soundSpeed;
  };
  const Case cases[] = {
      {0.9f, false, 0.0f, 0.0f},   // walking pace: nothing, and a playing sound goes to 0
      {1.0f, false, 0.0f, 0.0f},   // the threshold itself is not above it
      {10.0f, true, 0.4f, 0.36f},
      {25.0f, true, 1.0f, 0.9f},   // the effect's cap
      {27.777779f, true, 1.0f, 1.0f},  // 100 km/h
      {30.0f, true, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const VegetationReaction r = VegetationReactionAt(c.speed);
    EXPECT_EQ(r.fast, c.fast) << c.speed;
    EXPECT_NEAR(r.effectParam, c.effectParam, 1e-6f) << c.speed;
    EXPECT_NEAR(r.soundSpeed, c.soundSpeed, 1e-6f) << c.speed;
  }
}

}  // namespace
}  // namespace Game_GameEntity_Vegetation_test
