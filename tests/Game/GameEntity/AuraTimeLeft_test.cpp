// The time an aura has left: finite for endless auras, never negative.
#include "Game/GameEntity/AuraTimeLeft.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Game_GameEntity_AuraTimeLeft_test {
namespace {

TEST(AuraTimeLeft, EndlessIsTheLargestFloatAndExpiredIsZero) {
  struct Row {
    f32 duration;
    // Times are doubles because a float near 1e9 moves in steps of 64 and would lose the half
    // second in the last row. A NaN duration counts as endless.
    f64 end, now;
    f32 left;
  } rows[] = {{0.0f, 5.0, 1.0, FLT_MAX}, {-1.0f, 5.0, 1.0, FLT_MAX}, {std::nanf(""), 5.0, 1.0, FLT_MAX},
              {4.0f, 5.0, 1.0, 4.0f},    {4.0f, 5.0, 7.0, 0.0f},     {4.0f, 1e9 + 0.5, 1e9, 0.5f}};
  for (const Row& r : rows) {
    const f32 left = AuraTimeLeft(r.duration, r.end, r.now);
    EXPECT_EQ(left, r.left) << r.duration << " " << r.now;
    EXPECT_FALSE(std::isinf(left));
  }
  u32 bits;
  const f32 endless = AuraTimeLeft(0.0f, 0.0, 0.0);
  // Compares the exact bits: infinity would be 0x7F800000, just one above.
  std::memcpy(&bits, &endless, 4);
  EXPECT_EQ(bits, 0x7F7FFFFFu);
}

}  // namespace
}  // namespace Game_GameEntity_AuraTimeLeft_test
