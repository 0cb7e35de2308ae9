#include "Core/Utils/Transform/InputSmoother.h"

#include <gtest/gtest.h>

namespace Core_Utils_Transform_InputSmoother_test {
namespace {

TEST(InputSmoother, ZeroWindowPassesTheInputThrough) {
  InputSmoother s;
  for (int i = 0; i < 3; ++i) s.Smooth(0.016f, Vec2(5, 5), 0.1f);
  const Vec2 r = s.Smooth(0.016f, Vec2(2, -3), 0.0f);
  EXPECT_EQ(r, Vec2(2, -3));
  EXPECT_EQ(s.Smooth(0.016f, Vec2(1, 1), -1.0f), Vec2(1, 1));
  EXPECT_EQ(s.NextSlot(), 5);  // every call records its sample
}

TEST(InputSmoother, ConstantInputSettlesAtItsRate) {
  InputSmoother s;
  Vec2 r;
  for (int i = 0; i < 20; ++i) r = s.Smooth(0.016f, Vec2(1, 2), 0.1f);
  // Six whole samples and a quarter of the seventh fill 100 ms: 6.25 * 16 / 100 = 1.
  EXPECT_NEAR(r.x, 1.0f, 1e-5f);
  EXPECT_NEAR(r.y, 2.0f, 1e-5f);
}

TEST(InputSmoother, WindowTakesTheOldestSampleInPart) {
  // Newest first: 2 and 8 fill 0.8 s, then (1 - 0.8) / 0.5 of the oldest sample; times 0.4 / 1.
  InputSmoother t;
  t.Smooth(0.5f, Vec2(100, 0), 1.0f);
  t.Smooth(0.4f, Vec2(8, 4), 1.0f);
  const Vec2 u = t.Smooth(0.4f, Vec2(2, 1), 1.0f);
  EXPECT_NEAR(u.x, (2 + 8 + 100 * 0.4f) * 0.4f, 1e-4f);
  EXPECT_NEAR(u.y, (1 + 4) * 0.4f, 1e-5f);
}

TEST(InputSmoother, RingKeepsTheLast64Samples) {
  InputSmoother s;
  s.Smooth(1.0f, Vec2(1000, 0), 1000.0f);  // pushed out by the 64 below
  Vec2 r;
  for (int i = 0; i < 64; ++i) r = s.Smooth(1.0f, Vec2(1, 0), 1000.0f);
  EXPECT_EQ(s.NextSlot(), 1);
  EXPECT_NEAR(r.x, 64.0f * 1.0f / 1000.0f, 1e-6f);
}

}  // namespace
}  // namespace Core_Utils_Transform_InputSmoother_test
