// The spiral's path: its axes, the radius opening one metre per radian up to its cap, pellets spread
// around the circle, a negative turn flying straight, and the same point for the same time.
#include "Game/Projectile/ProjectileSpiral.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Game_Projectile_ProjectileSpiral_test {
namespace {

constexpr f32 kPi = 3.14159265358979f;

SpiralPath Launched(f32 R, f32 Rd, f32 twist, f32 phase) {
  SpiralPath p;
  p.radius = R;
  p.radiusDeviation = Rd;
  p.twist = twist;
  p.startPhase = phase;
  p.launchTime = 100.0;
  p.launchPosition = Vec3(1, 2, 3);
  p.SetDirection(Vec3(0, 0, -1), 50.0f);
  return p;
}
// The distance of a point from the launch line.
f32 OffLine(const SpiralPath& p, const Vec3& at) {
  const Vec3 d = at - p.launchPosition;
  return std::sqrt(d.x * d.x + d.y * d.y);
}

TEST(SpiralPath, AxesArePerpendicularUnitVectors) {
  for (const Vec3& d : {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0.6f, 0, 0.8f)}) {
    SpiralPath p;
    p.SetDirection(d, 10.0f);
    EXPECT_NEAR(p.axis1.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(p.axis2.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(p.axis1, d), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(p.axis2, d), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(p.axis1, p.axis2), 0.0f, 1e-5f);
  }
}

TEST(SpiralPath, RadiusOpensPerRadianUpToItsCap) {
  const struct {
    f32 R, Rd, twist, phase, t, offLine;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},     // no twist: a single pellet flies straight
      {5.0f, 0.0f, 0.0f, kPi, 1.0f, kPi},       // the antiphase pellet of two: min(R, pi) beside the line
      {2.0f, 0.0f, 0.0f, kPi, 1.0f, 2.0f},      // ... capped at R
      {5.0f, 0.0f, 1.0f, 0.0f, 2.0f, 2.0f},     // two radians turned: two metres out
      {5.0f, 0.0f, 1.0f, 0.0f, 9.0f, 5.0f},     // capped at R
      {5.0f, -2.0f, 1.0f, 0.0f, 9.0f, 3.0f},    // capped at R + Rd with a negative deviation
      {5.0f, 0.0f, -1.0f, 0.0f, 2.0f, 0.0f},    // a negative turn keeps the radius at 0
  };
  for (const auto& c : cases) {
    const SpiralPath p = Launched(c.R, c.Rd, c.twist, c.phase);
    const Vec3 at = p.PositionAt(c.t);
    EXPECT_NEAR(OffLine(p, at), c.offLine, 1e-4f) << c.R << " " << c.Rd << " " << c.twist << " " << c.phase;
    EXPECT_NEAR(at.z, 3.0f - 50.0f * c.t, 1e-3f) << "straight on at the launch speed";
  }
}

TEST(SpiralPath, SameTimeSamePointAndTheFacingKept) {
  const SpiralPath p = Launched(5.0f, 0.0f, 2.0f, 0.0f);
  Transform t = Transform::Identity();
  t.position = p.launchPosition;
  const Transform a = p.Predict(t, Vec3(0, 0, -1), 100.5);
  const Transform b = p.Predict(t, Vec3(0, 0, -1), 100.5);
  EXPECT_EQ(a.position.x, b.position.x);
  EXPECT_EQ(a.position.z, b.position.z);
  EXPECT_TRUE(a.position.IsValid());
  // Standing at the predicted point already, the direction keeps the current forward axis.
  const Transform again = p.Predict(a, Vec3(0, 0, -1), 100.5);
  EXPECT_NEAR(again.rotation.Rotate(Vec3(0, 0, -1)).z, -1.0f, 1e-4f);
  // Not launched: the position stays.
  SpiralPath idle;
  const Transform still = idle.Predict(t, Vec3(0, 0, -1), 100.5);
  EXPECT_EQ(still.position.z, t.position.z);
  // Facing along a vertical direction uses the side reference and stays a unit rotation.
  EXPECT_TRUE(SpiralFacing(Vec3(0, 1, 0)).IsUnit());
  EXPECT_NEAR(SpiralFacing(Vec3(1, 0, 0)).Rotate(Vec3(0, 0, -1)).x, 1.0f, 1e-4f);
}

TEST(SpiralPath, ReceivedLaunchTimesMoveOntoTheLocalClockButZeroStays) {
  EXPECT_DOUBLE_EQ(SpiralLaunchTimeFromWire(40.0f, 50.0, 200.0), 190.0);
  EXPECT_EQ(SpiralLaunchTimeFromWire(0.0f, 50.0, 200.0), 0.0);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileSpiral_test
