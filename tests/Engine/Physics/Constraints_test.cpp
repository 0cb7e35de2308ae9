/*
 * Checks how joints are built from limits, frames and descriptors, and how they are taken down
 * again. The fixture hangs two unit boxes in one world, and the tests create a joint between them,
 * or from one body to the fixed body, then read the settings back from the Bullet constraint
 * inside the Joint. Destroy only marks and queues a joint; FlushDeletions is what lowers the live
 * count, which matters to any test that compares counts.
 */
#include "Engine/Physics/Constraints.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_Constraints_test {
using namespace physics_test;

namespace {

constexpr f32 kPi = 3.14159265358979f;

class ConstraintsTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld();
    // With box centres at y = 5 and y = 3, the joint frames at (0, −1, 0) on A and (0, 1, 0) on B,
    // used by most tests here, meet at y = 4, so such a joint starts out satisfied.
    m_a = Box(m_world, At(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    m_b = Box(m_world, At(0, 3, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  }
  // The cast is unchecked: pass only joints whose constraint is a cone twist. HingeOf asks the
  // same for hinges.
  btConeTwistConstraint* Cone(Joint* j) { return static_cast<btConeTwistConstraint*>(j->constraint); }
  btHingeConstraint* HingeOf(Joint* j) { return static_cast<btHingeConstraint*>(j->constraint); }

  PhysicsWorld* m_world = nullptr;
  RigidObject* m_a = nullptr;
  RigidObject* m_b = nullptr;
};

TEST_F(ConstraintsTest, ConeTwistSpansFollowTheLimitRules) {
  struct Case {
    f32 twist, swing2, swing1;
    f32 expectTwist, expectSwing2, expectSwing1;
    int errors;
  } cases[] = {
      {0.0f, 0.5f, 0.7f, 0.0f, 0.5f, 0.7f, 0},   {4.0f, 0.5f, 0.7f, 1e18f, 0.5f, 0.7f, 0},
      {1.0f, 0.5f, 0.7f, 1.0f, 0.5f, 0.7f, 0},   {-2.0f, 3.2f, 3.5f, 0.0f, 1e18f, 1e18f, 0},
      {1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0},  {1.0f, 0.5f, 3.5f, 1.0f, 1e18f, 1e18f, 1},
      {1.0f, 3.5f, 0.5f, 1.0f, 1e18f, 1e18f, 1}, {1.0f, 0.0f, 0.5f, 1.0f, 1e18f, 1e18f, 1},
      {1.0f, 0.5f, 0.0f, 1.0f, 1e18f, 1e18f, 1}, {NAN, NAN, 0.5f, 0.0f, 1e18f, 1e18f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.twist << " " << c.swing2 << " " << c.swing1);
    test::PhysicsLog log;
    // The creator takes swing 2 before swing 1, and the case columns follow that order; unequal
    // spans such as 0.5 and 0.7 would expose a swap.
    Joint* j = Physics::CreateConeTwist(m_a, m_b, At(0, -1, 0), At(0, 1, 0), c.twist, c.swing2, c.swing1);
    ASSERT_NE(j, nullptr);
    EXPECT_FLOAT_EQ(Cone(j)->getTwistSpan(), c.expectTwist);
    EXPECT_FLOAT_EQ(Cone(j)->getSwingSpan2(), c.expectSwing2);
    EXPECT_FLOAT_EQ(Cone(j)->getSwingSpan1(), c.expectSwing1);
    EXPECT_FLOAT_EQ(Cone(j)->getLimitSoftness(), 0.95f);
    EXPECT_FLOAT_EQ(Cone(j)->getRelaxationFactor(), 0.95f);
    EXPECT_FLOAT_EQ(Cone(j)->getDamping(), 0.01f);
    EXPECT_EQ(log.Errors("Physics::CreateConeTwist: swing limit invalid parameter"), c.errors);
    j->Destroy();
  }
}

TEST_F(ConstraintsTest, HingeLimitsKeepOrFreeTheRange) {
  struct Case {
    f32 lower, upper;
    // As the hinge reports them: centre ∓ half range, each brought into [−π, π].
    f32 expectLower, expectUpper;
    // A free hinge reports 1 and −1. Those are centre 0 and half range −1 put through the rule
    // above, and Bullet takes a negative half range to mean no limit.
    bool limited;
  } cases[] = {
      {-0.5f, 1.5f, -0.5f, 1.5f, true},         {1.0f, 0.5f, 1.0f, -1.0f, false},  // reversed: free
      {-7.0f, 0.0f, 1.0f, -1.0f, false},        {0.0f, NAN, 1.0f, -1.0f, false},
      {3.0f, 3.5f, 3.0f, 3.5f - 2 * kPi, true},  // centre 3.25 − 2π
  };
  // For 3.0 to 3.5 the half range is 0.25, so the upper end, 3.5, passes π and is reported as
  // about −2.78. The reported lower limit is then the larger one although the hinge is limited, so
  // hasLimit() has to be checked on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
    Joint* j = Physics::CreateHinge(m_a, m_b, At(0, -1, 0), At(0, 1, 0), c.lower, c.upper);
    EXPECT_NEAR(HingeOf(j)->getLowerLimit(), c.expectLower, 1e-5f);
    EXPECT_NEAR(HingeOf(j)->getUpperLimit(), c.expectUpper, 1e-5f);
    EXPECT_EQ(HingeOf(j)->hasLimit(), c.limited);
    EXPECT_FLOAT_EQ(HingeOf(j)->getLimitSoftness(), 1.0f);
    j->Destroy();
  }
}

TEST_F(ConstraintsTest, JointFromDescMakesTheKindAndRefusesBrokenValues) {
  JointDesc desc{};
  desc.m_frameARotation = Quat::Identity();
  desc.m_frameBRotation = Quat::Identity();
  desc.m_frameAPosition = Vec3(0, -1, 0);
  desc.m_frameBPosition = Vec3(0, 1, 0);
  desc.m_limits[0] = 0.3f;
  desc.m_limits[1] = 0.4f;
  desc.m_limits[2] = 0.6f;

  desc.m_kind = 0;
  Joint* hinge = Physics::CreateJointFromDesc(m_a, m_b, desc);
  ASSERT_NE(hinge, nullptr);
  EXPECT_EQ(hinge->constraint->getConstraintType(), HINGE_CONSTRAINT_TYPE);
  // A descriptor gives a hinge one limit, used on both sides: 0.3 becomes −0.3 to 0.3.
  EXPECT_NEAR(HingeOf(hinge)->getLowerLimit(), -0.3f, 1e-6f);
  EXPECT_NEAR(HingeOf(hinge)->getUpperLimit(), 0.3f, 1e-6f);

  desc.m_kind = 1;
  Joint* cone = Physics::CreateJointFromDesc(m_a, m_b, desc);
  ASSERT_NE(cone, nullptr);
  EXPECT_FLOAT_EQ(Cone(cone)->getTwistSpan(), 0.3f);
  EXPECT_FLOAT_EQ(Cone(cone)->getSwingSpan2(), 0.4f);
  EXPECT_FLOAT_EQ(Cone(cone)->getSwingSpan1(), 0.6f);
  // Full softness here, where CreateConeTwist on its own sets 0.95.
  EXPECT_FLOAT_EQ(Cone(cone)->getLimitSoftness(), 1.0f);

  // Taken while the hinge and the cone above are still alive, so an equal count at the end shows
  // that no refused descriptor left a joint behind.
  const u64 joints = Physics::LiveJoints();
  desc.m_kind = 2;
  EXPECT_EQ(Physics::CreateJointFromDesc(m_a, m_b, desc), nullptr);
  struct Broken {
    u8 kind;
    int field;  // 0..2 a limit, 3 frame A's position, 4 frame B's rotation
    f32 value;
  } broken[] = {{0, 0, NAN}, {1, 1, INFINITY}, {1, 2, -INFINITY}, {0, 3, NAN}, {1, 4, NAN}};
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.field);
    JointDesc bad = desc;
    // desc still holds the refused kind 2 at this point; without a valid kind the descriptor would
    // be turned down for its kind and the broken value never tested.
    bad.m_kind = b.kind;
    if (b.field < 3) bad.m_limits[b.field] = b.value;
    if (b.field == 3) bad.m_frameAPosition.y = b.value;
    if (b.field == 4) bad.m_frameBRotation.w = b.value;
    test::PhysicsLog log;
    // Stricter than CreateHinge, which takes a NaN limit and leaves the hinge free.
    EXPECT_EQ(Physics::CreateJointFromDesc(m_a, m_b, bad), nullptr);
    EXPECT_EQ(log.Errors("not finite"), 1);
  }
  EXPECT_EQ(Physics::LiveJoints(), joints);
}

TEST_F(ConstraintsTest, FramesRoundTripThroughTheBodyOffsetAndTheFixedBody) {
  // A body sitting 1 above its object frame: the local frame is relative to the centre of mass.
  btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  RigidObject* offsetObject =
      Keep(Physics::CreateRigidObject(m_world, At(2, 2, 0), Vec3::One(), At(0, 1, 0), shape, 0, 1, 1.0f, 0.0f, 0.0f));
  const Pose frameA{Vec3(0.25f, 0.5f, 0), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.5f)};
  const Pose frameB{Vec3(4, 7, 1), Quat::Identity()};
  const JointFrames f = Physics::ComputeJointFrames(offsetObject, nullptr, frameA, frameB);
  // The frame is 0.5 above the object's origin and the centre of mass is 1 above it, so relative
  // to the body it lies at 0.5 − 1 = −0.5.
  EXPECT_NEAR(f.localA.getOrigin().y(), -0.5f, 1e-6f);
  EXPECT_EQ(f.bodyB, &btTypedConstraint::getFixedBody());

  struct Kind {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which gives the four
    // creators one signature.
    Joint* (*make)(RigidObject*, const Pose&, const Pose&);
  } kinds[] = {
      {"ball", [](RigidObject* a, const Pose& fa,
                  const Pose& fb) { return Physics::CreateBallJoint(a, nullptr, fa.position, fb.position); }},
      {"cone", [](RigidObject* a, const Pose& fa,
                  const Pose& fb) { return Physics::CreateConeTwist(a, nullptr, fa, fb, 1, 0.5f, 0.5f); }},
      {"hinge",
       [](RigidObject* a, const Pose& fa, const Pose& fb) { return Physics::CreateHinge(a, nullptr, fa, fb, -1, 1); }},
      {"fixed",
       [](RigidObject* a, const Pose& fa, const Pose& fb) { return Physics::CreateFixedJoint(a, nullptr, fa, fb); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    Joint* j = k.make(offsetObject, frameA, frameB);
    EXPECT_EQ(j->GetObjectA(), offsetObject);
    // The Bullet constraint is attached to the shared fixed body, yet the joint has to report no
    // object B.
    EXPECT_EQ(j->GetObjectB(), nullptr);
    EXPECT_EQ(j->world, m_world);
    // Reading a frame back has to add the body offset again: −0.5 + 1 returns the 0.5 that was
    // given.
    const Pose a = Physics::GetJointFrameA(j);
    const Pose b = Physics::GetJointFrameB(j);
    EXPECT_NEAR(a.position.x, frameA.position.x, 1e-5f);
    EXPECT_NEAR(a.position.y, frameA.position.y, 1e-5f);
    EXPECT_NEAR(b.position.x, frameB.position.x, 1e-5f);
    EXPECT_NEAR(b.position.y, frameB.position.y, 1e-5f);
    // A ball joint stores only its two points and has no rotation to compare.
    if (j->constraint->getConstraintType() != POINT2POINT_CONSTRAINT_TYPE) {
      EXPECT_NEAR(std::fabs(a.rotation.z), std::fabs(frameA.rotation.z), 1e-5f);
      EXPECT_NEAR(std::fabs(a.rotation.w), std::fabs(frameA.rotation.w), 1e-5f);
    }
    j->Destroy();
  }
}

TEST_F(ConstraintsTest, DestroyTwiceQueuesTheJointOnce) {
  Joint* j = Physics::CreateBallJoint(m_a, m_b, Vec3(0, -1, 0), Vec3(0, 1, 0));
  // Counted before the first Destroy, so the expected drop of exactly one covers both calls.
  const u64 live = Physics::LiveJoints();
  j->Destroy();
  j->Destroy();
  // The joint is still readable here; after the flush below it must not be touched.
  EXPECT_NE(j->flags & kObjectDestroyed, 0u);
  Physics::FlushDeletions();
  EXPECT_EQ(Physics::LiveJoints(), live - 1);
  EXPECT_EQ(m_a->jointCount, 0u);
  EXPECT_EQ(m_b->jointCount, 0u);
}

TEST_F(ConstraintsTest, LockedFixedJointKeepsTheHangingBodyInPlace) {
  Ground(m_world);
  // m_b hangs from the fixed body 3 above the ground; without the joint it would fall to rest on it.
  Joint* j = Physics::CreateFixedJoint(m_b, nullptr, Pose{}, At(0, 3, 0));
  ASSERT_NE(j, nullptr);
  // Two seconds of world time. Nothing holds m_a, which starts straight above at y = 5, so the
  // joint must keep m_b in place even if that box comes down on it.
  for (int i = 0; i < 60; ++i) m_world->Step(1.0f / 30.0f);
  EXPECT_NEAR(m_b->body->getWorldTransform().getOrigin().y(), 3.0f, 0.05f);
}

}  // namespace
}  // namespace Engine_Physics_Constraints_test
