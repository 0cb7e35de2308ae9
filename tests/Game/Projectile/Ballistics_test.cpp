// The ballistic flight model: the aim lift for a distance, the elevation the bots aim at (with and
// without a launch speed curve, inside pitch limits), and the launch state on the wire.
#include "Game/Projectile/Ballistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/BallisticElevation.h"
#include "Game/Projectile/ProjectileParams.h"

namespace Game_Projectile_Ballistics_test {
namespace {

TEST(BallisticDrop, LiftsForGravityAndRefusesWhatTheDampedShotCannotReach) {
  struct Case {
    f32 speed, damping, gravity, angle, distance, expected;
  };
  const Case cases[] = {
      {100.0f, 0.0f, 1.0f, 0.0f, 100.0f, 4.905f},   // t = 1 s
      {100.0f, 0.5f, 1.0f, 0.0f, 250.0f, -1000.0f},  // 100 - 125 < 0
      {100.0f, 0.0f, 0.0f, 0.0f, 5000.0f, 0.0f},     // no gravity, no lift
      {50.0f, 0.0f, 1.0f, 0.0f, 100.0f, 19.62f},     // t = 2 s
      {1.0f, 0.0f, 10.0f, 0.0f, 1000.0f, 1000.0f},   // held to 1000
  };
  for (const Case& c : cases)
    EXPECT_NEAR(BallisticDrop(c.speed, c.damping, c.gravity, c.angle, c.distance), c.expected, 1e-3f)
        << c.speed << " " << c.damping << " " << c.distance;
  ProjectileParams p;
  p.projectile_speed = 50.0f;
  p.gravity_multiplyer = 1.0f;
  EXPECT_EQ(p.BallisticDrop(100.0f, 2.0f), 0.0f);  // not ballistic
  p.is_ballistic = true;
  EXPECT_NEAR(p.BallisticDrop(100.0f, 2.0f), 4.905f, 1e-3f);  // speed 50 x 2
}

ProjectileParams Lobbed(f32 speed) {
  ProjectileParams p;
  p.is_ballistic = true;
  p.projectile_speed = speed;
  p.gravity_multiplyer = 1.0f;
  return p;
}

TEST(SolveBallisticElevation, TheTwoArcsAndTheirLimits) {
  const ProjectileParams p = Lobbed(100.0f);
  const Vec3 offset(100.0f, 0.0f, 0.0f);
  bool ok = false;
  BallisticAimSettings low, high;
  high.preferHighArc = true;
  EXPECT_NEAR(SolveBallisticElevation(low, p, nullptr, offset, 1.0f, &ok), 4.917f, 2e-3f);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(SolveBallisticElevation(high, p, nullptr, offset, 1.0f, &ok) / 100.0f, 20.34f, 1e-2f);
  // Limits that keep out the preferred root give the other one; limits that keep out both keep it.
  const PitchLimits flat{-10.0f, 30.0f};
  EXPECT_NEAR(SolveBallisticElevation(high, p, &flat, offset, 1.0f, &ok), 4.917f, 2e-3f);
  const PitchLimits narrow{10.0f, 30.0f};
  EXPECT_NEAR(SolveBallisticElevation(low, p, &narrow, offset, 1.0f, &ok), 4.917f, 2e-3f);
  // The speed multiplier counts; out of reach and not ballistic.
  EXPECT_NEAR(SolveBallisticElevation(low, Lobbed(50.0f), nullptr, offset, 2.0f, &ok), 4.917f, 2e-3f);
  EXPECT_EQ(SolveBallisticElevation(low, p, nullptr, Vec3(5000.0f, 0.0f, 0.0f), 1.0f, &ok), 0.0f);
  EXPECT_FALSE(ok);
  ProjectileParams straight = p;
  straight.is_ballistic = false;
  EXPECT_EQ(SolveBallisticElevation(low, straight, nullptr, offset, 1.0f, &ok), 0.0f);
  EXPECT_TRUE(ok);
  // The height term is 2y over the gravity multiplier: at m = 2 a target 10 m up needs the roots of
  // v^4 - a (a x^2 + v^2 y) with a = 19.62.
  ProjectileParams heavy = p;
  heavy.gravity_multiplyer = 2.0f;
  const f32 a = 19.62f, v2 = 10000.0f, x = 100.0f, y = 10.0f;
  const f32 expected = (v2 - std::sqrt(v2 * v2 - a * (a * x * x + v2 * y))) / (a * x) * x;
  EXPECT_NEAR(SolveBallisticElevation(low, heavy, nullptr, Vec3(100.0f, 10.0f, 0.0f), 1.0f, &ok), expected, 1e-2f);
  // No gravity: straight at the point.
  ProjectileParams floating = p;
  floating.gravity_multiplyer = 0.0f;
  EXPECT_EQ(SolveBallisticElevation(low, floating, nullptr, Vec3(100.0f, 10.0f, 0.0f), 1.0f, &ok), 10.0f);
  EXPECT_TRUE(ok);
}

TEST(SolveBallisticElevation, ASpeedCurveRefinesTheSpeedAtTheChosenElevation) {
  const ProjectileParams p = Lobbed(100.0f);
  const Vec3 offset(100.0f, 0.0f, 0.0f);
  bool ok = false;
  // A flat curve changes nothing.
  BallisticAimSettings flat;
  flat.angleRange = 45.0f;
  flat.edgeFactor = 1.0f;
  EXPECT_NEAR(SolveBallisticElevation(flat, p, nullptr, offset, 1.0f, &ok), 4.917f, 2e-3f);
  EXPECT_TRUE(ok);
  BallisticAimSettings flatHigh = flat;
  flatHigh.preferHighArc = true;
  EXPECT_NEAR(SolveBallisticElevation(flatHigh, p, nullptr, offset, 1.0f, &ok) / 100.0f, 20.34f, 1e-2f);
  // Every refined root reaches the target, so the preferred arc among them wins: a curve that slows
  // flat shots still lands on a root that passes through the target at its own speed.
  BallisticAimSettings slowFlat;
  slowFlat.angleRange = 45.0f;
  slowFlat.edgeFactor = 0.8f;
  const f32 h = SolveBallisticElevation(slowFlat, p, nullptr, offset, 1.0f, &ok);
  ASSERT_TRUE(ok);
  EXPECT_GT(h, 0.0f);
  EXPECT_LT(h, 100.0f);
  // With limits the within-limits candidate of smallest reach wins; a curve that cannot reach at all
  // reports so.
  const PitchLimits limits{0.0f, 20.0f};
  EXPECT_GT(SolveBallisticElevation(slowFlat, p, &limits, offset, 1.0f, &ok), 0.0f);
  EXPECT_TRUE(ok);
  EXPECT_EQ(SolveBallisticElevation(slowFlat, p, nullptr, Vec3(5000.0f, 0.0f, 0.0f), 1.0f, &ok), 0.0f);
  EXPECT_FALSE(ok);
}

TEST(BallisticElevation, TheBotsLiftIsTheLowArcAboveTheTarget) {
  bool found = false;
  EXPECT_NEAR(BallisticElevation(Vec3(100.0f, 0.0f, 0.0f), 100.0f, 1.0f, &found), 4.917f, 2e-3f);
  EXPECT_TRUE(found);
  EXPECT_NEAR(BallisticElevation(Vec3(100.0f, 5.0f, 0.0f), 100.0f, 1.0f, &found),
              SolveBallisticElevation(BallisticAimSettings{}, Lobbed(100.0f), nullptr, Vec3(100.0f, 5.0f, 0.0f), 1.0f,
                                      &found) - 5.0f,
              1e-4f);
  BallisticElevation(Vec3(5000.0f, 0.0f, 0.0f), 100.0f, 1.0f, &found);
  EXPECT_FALSE(found);
}

TEST(BallisticLaunchState, PredictsThePathAndLooksAlongIt) {
  BallisticLaunchState s;
  Transform current = Transform::Identity();
  current.position = Vec3(1.0f, 2.0f, 3.0f);
  // Not launched: its own placement.
  Transform t = s.PredictTransform(current, 50.0);
  EXPECT_EQ(t.position, current.position);
  s.launchPosition = Vec3(0.0f, 10.0f, 0.0f);
  s.launchVelocity = Vec3(0.0f, 0.0f, -100.0f);
  s.damping = 0.0f;
  s.launchTime = 49.0;
  t = s.PredictTransform(current, 50.0);
  EXPECT_NEAR(t.position.y, 10.0f - 4.905f, 1e-4f);
  EXPECT_NEAR(t.position.z, -100.0f, 1e-3f);
  const Vec3 f = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  const Vec3 d = (t.position - current.position).Normalized();
  EXPECT_NEAR(Dot(f, d), 1.0f, 1e-4f);
  // Damping slows only the launch term: after 1 s at k = 1 the shot has gone half as far.
  s.damping = 1.0f;
  t = s.PredictTransform(current, 50.0);
  EXPECT_NEAR(t.position.z, -50.0f, 1e-3f);
  EXPECT_NEAR(t.position.y, 10.0f - 4.905f, 1e-4f);
}

TEST(BallisticLaunchState, TravelsWithItsDampingAsAByteAndItsTimeOnTheLocalClock) {
  BallisticLaunchState s;
  s.launchPosition = Vec3(10.0f, 20.0f, -30.0f);
  s.launchVelocity = Vec3(0.0f, 50.0f, -80.0f);
  s.damping = 0.5f;
  s.launchTime = 100.0;
  s.gravityMultiplier = 2.0f;
  DeltaChannel ch;
  ch.Send([&](BitStreamDelta& w) { s.Write(w); });
  BallisticLaunchState r;
  SnapshotContext ctx;
  ctx.serverTime = 101.0;
  ASSERT_TRUE(ch.Receive([&](BitStreamDelta& rd) { return r.Read(rd, ctx, 20.0); }));
  EXPECT_NEAR(r.damping, 0.50196f, 1e-5f);  // 128 / 255
  EXPECT_DOUBLE_EQ(r.launchTime, 19.0);
  EXPECT_EQ(r.gravityMultiplier, 2.0f);
  EXPECT_NEAR(r.launchPosition.x, 10.0f, 0.01f);
  EXPECT_NEAR(r.launchVelocity.z, -80.0f, 0.05f);
  // Not launched stays 0 on every clock.
  s.launchTime = 0.0;
  DeltaChannel zero;
  zero.Send([&](BitStreamDelta& w) { s.Write(w); });
  ASSERT_TRUE(zero.Receive([&](BitStreamDelta& rd) { return r.Read(rd, ctx, 20.0); }));
  EXPECT_EQ(r.launchTime, 0.0);
  // A gravity multiplier that is no number is refused and nothing changes.
  s.launchTime = 100.0;
  s.gravityMultiplier = std::numeric_limits<f32>::quiet_NaN();
  DeltaChannel bad;
  bad.Send([&](BitStreamDelta& w) { s.Write(w); });
  EXPECT_FALSE(bad.Receive([&](BitStreamDelta& rd) { return r.Read(rd, ctx, 20.0); }));
  EXPECT_EQ(r.gravityMultiplier, 2.0f);
}

}  // namespace
}  // namespace Game_Projectile_Ballistics_test
