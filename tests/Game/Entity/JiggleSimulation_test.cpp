// The jiggle simulation: sub-steps and the interpolated remainder, the ±π seam of angular limits, free
// axes, immovable zero-mass bodies, a chain hung from a driven root that swings, loses energy and
// settles below the root, and that is not pulled apart by gravity.
#include "Game/Entity/JiggleSimulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Game_Entity_JiggleSimulation_test {
namespace {
constexpr f32 kDeg = 3.14159265f / 180.0f;

// A root of mass 0 at the origin and `count` bodies of mass 1 hanging along −Y at unit spacing, each
// joint locked in translation and sprung within ±45° on every angular axis.
struct Chain {
  JiggleSystem system;
  explicit Chain(u32 count, const Vec3& gravity = Vec3(0, -9.8f, 0), f32 stiffness = 20.0f) {
    system.AddBody(JiggleFrame{}, 0.0f, Vec3(), Vec3());
    system.SetDriver(0);
    for (u32 i = 1; i <= count; ++i) {
      const JiggleFrame frame{Vec3(0, -static_cast<f32>(i), 0), Quat::Identity()};
      system.AddBody(frame, 1.0f, Vec3(0.4f, 0.4f, 0.4f), gravity);
      const JiggleFrame pivot{frame.position + Vec3(0, 1, 0), Quat::Identity()};
      const u32 j = system.AddJoint(i - 1, i, system.Body(i - 1).frame.Inverse() * pivot, frame.Inverse() * pivot);
      JiggleJoint& joint = system.Joint(j);
      for (JiggleAxis& a : joint.angular) {
        a.lower = -45 * kDeg, a.upper = 45 * kDeg;
        a.springEnabled = 1, a.stiffness = stiffness, a.damping = 1.0f;
      }
    }
  }
  f32 Energy(const Vec3& gravity = Vec3(0, -9.8f, 0)) const {
    f32 e = 0.0f;
    for (u32 i = 1; i < system.BodyCount(); ++i) {
      const JiggleBody& b = system.Body(i);
      e += 0.5f * b.linearVelocity.LengthSq() + 0.5f * 0.4f * b.angularVelocity.LengthSq() -
           Dot(gravity, b.frame.position);
    }
    return e;
  }
};

TEST(JiggleSimulation, AFrameOfFortyMillisecondsIsTwoSubStepsAndAnInterpolatedRemainder) {
  Chain chain(1);
  chain.system.StepPhysics(0.04f);
  EXPECT_EQ(chain.system.LastSubSteps(), 3u);  // two whole ones and the extra one
  EXPECT_NEAR(chain.system.Accumulator(), 0.04f - 2.0f / 60.0f, 1e-6f);
  // The shown frame lies 0.4 of the way from the saved one to the result of a third sub-step.
  Chain three(1);
  three.system.StepPhysics(3.0f / 60.0f + 1e-7f);
  const Vec3 saved = chain.system.Body(1).savedFrame.position, extra = three.system.Body(1).savedFrame.position;
  const Vec3 shown = chain.system.Body(1).frame.position;
  ASSERT_GT((extra - saved).Length(), 1e-5f);
  EXPECT_NEAR((shown - saved).Length() / (extra - saved).Length(), 0.4f, 0.01f);
  // The next call starts again from the saved state: the same time in one call or two gives one motion.
  Chain a(3), b(3);
  a.system.Body(3).linearVelocity = b.system.Body(3).linearVelocity = Vec3(2, 0, 0);
  for (int i = 0; i < 30; ++i) a.system.StepPhysics(0.04f);
  for (int i = 0; i < 60; ++i) b.system.StepPhysics(0.02f);
  for (u32 i = 1; i <= 3; ++i)
    EXPECT_NEAR((a.system.Body(i).savedFrame.position - b.system.Body(i).savedFrame.position).Length(), 0.0f, 1e-3f);
}

TEST(JiggleSimulation, AnglesPastTheSeamAreTakenNearTheirLimits) {
  struct Case {
    f32 angle, lower, upper, taken;
  } cases[] = {
      {-179, 170, 190, 181},                          // within the limits once carried over the seam
      {179, -190, -170, -181}, {100, 170, 190, 100},  // nearer the lower limit as it is
      {-100, -40, 40, -100},   {10, 20, 5, 10},       // lower above upper: free, left alone
  };
  for (const Case& c : cases)
    EXPECT_NEAR(JiggleAngleTowardsLimits(c.angle * kDeg, c.lower * kDeg, c.upper * kDeg), c.taken * kDeg, 1e-4f)
        << c.angle << " in [" << c.lower << ", " << c.upper << "]";
}

TEST(JiggleSimulation, ZeroMassIsImmovableAndAFreeAxisCarriesNoRow) {
  JiggleSystem s;
  const u32 wall = s.AddBody(JiggleFrame{}, 0.0f, Vec3(1, 1, 1), Vec3(0, -9.8f, 0));
  const u32 ball = s.AddBody(JiggleFrame{Vec3(0, -1, 0), Quat::Identity()}, 2.0f, Vec3(1, 1, 1), Vec3(0, -9.8f, 0));
  EXPECT_EQ(s.Body(wall).inverseMass, 0.0f);
  EXPECT_EQ(s.Body(ball).inverseMass, 0.5f);
  const u32 j = s.AddJoint(wall, ball, JiggleFrame{}, JiggleFrame{Vec3(0, 1, 0), Quat::Identity()});
  for (JiggleAxis& a : s.Joint(j).linear) a.lower = 1, a.upper = -1;  // free
  for (JiggleAxis& a : s.Joint(j).angular) a.lower = 1, a.upper = -1;
  EXPECT_EQ(s.Joint(j).CountRows(&s.Body(0)), 0u);
  for (int i = 0; i < 60; ++i) s.StepPhysics(1.0f / 60.0f);
  EXPECT_EQ(s.Body(wall).frame.position, Vec3());
  EXPECT_LT(s.Body(ball).frame.position.y, -5.0f);  // fell freely, slowed a little by damping
  EXPECT_GT(s.Body(ball).frame.position.y, -6.0f);
}

TEST(JiggleSimulation, ASwingingChainLosesEnergyAndSettlesBelowItsMovedRoot) {
  Chain chain(4);
  for (u32 i = 1; i <= 4; ++i) chain.system.Body(i).linearVelocity = Vec3(0.8f * static_cast<f32>(i), 0, 0);
  f32 previous = chain.Energy();
  for (int second = 0; second < 6; ++second) {
    for (int f = 0; f < 60; ++f) chain.system.StepPhysics(1.0f / 60.0f);
    const f32 now = chain.Energy();
    EXPECT_LT(now, previous + 1e-3f) << "second " << second;
    previous = now;
  }
  // Move the root sideways and let it settle (with heavier damping): the chain hangs straight below it,
  // still joined.
  for (u32 i = 1; i <= 4; ++i) chain.system.Body(i).linearDamping = chain.system.Body(i).angularDamping = 0.9f;
  chain.system.SetDriverTarget(JiggleFrame{Vec3(3, 0, 0), Quat::Identity()});
  for (int f = 0; f < 60 * 20; ++f) chain.system.StepPhysics(1.0f / 60.0f);
  for (u32 i = 1; i <= 4; ++i) {
    const JiggleBody& b = chain.system.Body(i);
    EXPECT_NEAR(b.frame.position.x, 3.0f, 0.05f) << i;
    EXPECT_NEAR(b.frame.position.y, -static_cast<f32>(i), 0.05f) << i;
    EXPECT_LT(b.linearVelocity.Length(), 0.05f) << i;
  }
}
}  // namespace
}  // namespace Game_Entity_JiggleSimulation_test
