// Leading a moving target: the flight time to where the target will be, and no lead for shots that
// cannot fly.
#include "Game/Projectile/ProjectileLead.h"

#include <gtest/gtest.h>

#include <limits>

namespace Game_Projectile_ProjectileLead_test {
namespace {

TEST(ProjectileLead, FlightTimeToWhereTheTargetWillBe) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    Vec3 point, velocity;
    f32 speed, expected;
  } cases[] = {
      {Vec3(0, 0, -100), Vec3(0, 0, 0), 50.0f, 2.0f},      // standing: distance over speed
      {Vec3(0, 0, -100), Vec3(0, 0, -10), 50.0f, 2.4f},    // running away: 100 m, then 120 m
      {Vec3(0, 0, -100), Vec3(0, 0, 10), 50.0f, 1.6f},     // coming closer
      {Vec3(30, 0, -40), Vec3(0, 0, 0), 10.0f, 5.0f},
      {Vec3(0, 0, -100), Vec3(5, 0, 0), 0.0f, 0.0f},       // a shot that hits at once
      {Vec3(0, 0, -100), Vec3(5, 0, 0), -3.0f, 0.0f},
      {Vec3(0, 0, -100), Vec3(5, 0, 0), nan, 0.0f},
      {Vec3(0, 0, -100), Vec3(5, 0, 0), inf, 0.0f},
      {Vec3(0, 0, -100), Vec3(nan, 0, 0), 50.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_NEAR(ProjectileLeadTime(c.point, Vec3(), c.velocity, c.speed), c.expected, 1e-5f);
  }
  // Sideways motion: the second refinement measures to the led point.
  const f32 t = ProjectileLeadTime(Vec3(0, 0, -100), Vec3(), Vec3(20, 0, 0), 100.0f);
  EXPECT_NEAR(t, Vec3(20, 0, -100).Length() / 100.0f, 1e-6f);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileLead_test
