// The ballistic path walk without a world: its steps reach the apex and the end time, a shot
// without gravity is one straight line, and inputs that are not finite are refused.
#include "Game/Projectile/BallisticPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Game_Projectile_BallisticPath_test {
namespace {

// The expected ends come from the closed form y = vy * t - gravity * g * t * t / 2. For the first
// case that is 10 * 3 - 4.5 * g, and the apex is vy * vy / (2 * g).
TEST(BallisticPath, WalksToTheEndTimeThroughTheApex) {
  struct Case {
    Vec3 velocity;
    f32 gravity, maxTime;
    Vec3 end;
    f32 apexY;
    const char* why;
  };
  // The constant is negative, so g is the positive strength that the formulas below subtract.
  const f32 g = -kBallisticGravity;
  const Case cases[] = {
      {Vec3(10, 10, 0), 1.0f, 3.0f, Vec3(30, 30 - 0.5f * g * 9, 0), 100.0f / (2 * g), "rises, turns, falls"},
      {Vec3(10, 10, 0), 2.0f, 1.0f, Vec3(10, 10 - g, 0), 100.0f / (4 * g), "twice the gravity"},
      {Vec3(0, 0, -50), 0.0f, 2.0f, Vec3(0, 0, -100), 0.0f, "no gravity: one straight line"},
      {Vec3(5, -3, 0), 1.0f, 2.0f, Vec3(10, -6 - 2 * g, 0), 0.0f, "falling from the start: the apex is the start"},
  };
  for (const Case& c : cases) {
    // With no world to hit the result is false, yet the output is still filled with the end of the
    // walk.
    BallisticPathHit out;
    EXPECT_FALSE(TraceBallisticPath(Vec3(0, 0, 0), c.velocity, c.gravity, c.maxTime, nullptr, nullptr, 1, out))
        << c.why;
    EXPECT_FLOAT_EQ(out.time, c.maxTime) << c.why;
    EXPECT_NEAR(out.position.x, c.end.x, 1e-3f) << c.why;
    EXPECT_NEAR(out.position.y, c.end.y, 1e-3f) << c.why;
    EXPECT_NEAR(out.position.z, c.end.z, 1e-3f) << c.why;
    // Looser than the end's tolerance, as the walk approaches the apex in steps.
    EXPECT_NEAR(out.apex.y, c.apexY, 0.05f) << c.why << ": the steps close in on the apex";
    EXPECT_FLOAT_EQ(out.normal.y, 1.0f) << "world up without a hit";
  }
}

// One argument at a time is spoiled. The last call is finite but has no time to walk, and it is
// refused as well. The output is shared, so the closing check speaks for that last call, whose
// start is the origin.
TEST(BallisticPath, RefusesWhatIsNotFinite) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  BallisticPathHit out;
  EXPECT_FALSE(TraceBallisticPath(Vec3(nan, 0, 0), Vec3(1, 1, 1), 1.0f, 1.0f, nullptr, nullptr, 1, out));
  EXPECT_FALSE(TraceBallisticPath(Vec3(0, 0, 0), Vec3(1, nan, 1), 1.0f, 1.0f, nullptr, nullptr, 1, out));
  EXPECT_FALSE(TraceBallisticPath(Vec3(0, 0, 0), Vec3(1, 1, 1), nan, 1.0f, nullptr, nullptr, 1, out));
  EXPECT_FALSE(TraceBallisticPath(Vec3(0, 0, 0), Vec3(1, 1, 1), 1.0f, nan, nullptr, nullptr, 1, out));
  EXPECT_FALSE(TraceBallisticPath(Vec3(0, 0, 0), Vec3(1, 1, 1), 1.0f, 0.0f, nullptr, nullptr, 1, out));
  EXPECT_FLOAT_EQ(out.position.x, 0.0f) << "the start as the answer";
}

}  // namespace
}  // namespace Game_Projectile_BallisticPath_test
