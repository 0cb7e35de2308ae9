/*
 * Checks how a RigidObject passes forces, damping, mass and sleep requests on to its Bullet body.
 * Most tests make a unit cube, call one method and read the result straight from the body without
 * stepping the world, so forces are still in the accumulator and impulses already show as
 * velocity. Fixed, kinematic and locked bodies and values that are not finite get the same calls,
 * to show what is ignored or clamped. Only the last test runs the simulation, to compare when two
 * boxes fall asleep.
 */
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>

#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_RigidDynamics_test {
using namespace physics_test;

namespace {

class RigidDynamicsTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld();
  }
  // A unit cube with its centre at (0, 10, 0), which the tests use as the point for a force
  // without leverage. Mass 0 makes it a fixed body.
  RigidObject* Body(f32 mass = 2.0f) { return Box(m_world, At(0, 10, 0), Vec3(0.5f, 0.5f, 0.5f), mass); }
  PhysicsWorld* m_world = nullptr;
};

// Kind 0 adds to the force, kind 1 is an impulse divided by the mass, 5 / 2 = 2.5, and kind 2 adds
// straight to the velocity. The factor (1, 0, 1) removes the y part, except for the central
// velocity change, which keeps all three. An unknown kind does nothing.
TEST_F(RigidDynamicsTest, ForceKindsHonourTheFactors) {
  struct Case {
    const char* name;
    u32 kind;
    bool atPoint;
    btVector3 expectForce, expectVelocity;
  } cases[] = {
      {"central force", 0, false, btVector3(5, 0, 5), btVector3(0, 0, 0)},
      {"central impulse", 1, false, btVector3(0, 0, 0), btVector3(2.5f, 0, 2.5f)},
      {"central velocity change ignores the factor", 2, false, btVector3(0, 0, 0), btVector3(5, 5, 5)},
      {"force at the centre", 0, true, btVector3(5, 0, 5), btVector3(0, 0, 0)},
      {"impulse at the centre", 1, true, btVector3(0, 0, 0), btVector3(2.5f, 0, 2.5f)},
      {"velocity change at the centre takes the factor", 2, true, btVector3(0, 0, 0), btVector3(5, 0, 5)},
      {"unknown kind", 3, false, btVector3(0, 0, 0), btVector3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RigidObject* o = Body();
    o->body->setLinearFactor(btVector3(1, 0, 1));
    if (c.atPoint) {
      o->ApplyForceAtPoint(Vec3(5, 5, 5), Vec3(0, 10, 0), c.kind);
    } else {
      o->ApplyCentralForce(Vec3(5, 5, 5), c.kind);
    }
    EXPECT_EQ(o->body->getTotalForce(), c.expectForce);
    EXPECT_EQ(o->body->getLinearVelocity(), c.expectVelocity);
    EXPECT_EQ(o->body->getAngularVelocity(), btVector3(0, 0, 0));
  }
}

TEST_F(RigidDynamicsTest, ObjectsThatCannotTakeForcesIgnoreThem) {
  RigidObject* fixed = Body(0.0f);
  fixed->ApplyCentralForce(Vec3(1, 1, 1), 0);
  fixed->ApplyForceAtPoint(Vec3(1, 1, 1), Vec3(1, 10, 0), 1);
  EXPECT_EQ(fixed->body->getTotalForce(), btVector3(0, 0, 0));
  EXPECT_EQ(fixed->body->getLinearVelocity(), btVector3(0, 0, 0));

  RigidObject* kinematic = Body();
  // The body has mass 2 and Bullet would move it, so the flag on the object is what stops the
  // force.
  kinematic->flags |= kObjectKinematic;
  kinematic->ApplyCentralForce(Vec3(1, 1, 1), 2);
  EXPECT_EQ(kinematic->body->getLinearVelocity(), btVector3(0, 0, 0));

  // Not finite: refused with an ERROR, the body untouched.
  RigidObject* o = Body();
  test::PhysicsLog log;
  o->ApplyCentralForce(Vec3(NAN, 0, 0), 0);
  o->ApplyForceAtPoint(Vec3(1, 0, 0), Vec3(0, INFINITY, 0), 1);
  o->ApplyLocalForceAtLocalPoint(Vec3(1, 0, 0), Vec3(NAN, 0, 0), 2);
  // One error for each of the three calls, which between them cover the three entry points, the
  // three kinds, and a bad force as well as a bad point.
  EXPECT_EQ(log.Errors("is not finite"), 3);
  EXPECT_EQ(o->body->getTotalForce(), btVector3(0, 0, 0));
  EXPECT_EQ(o->body->getLinearVelocity(), btVector3(0, 0, 0));
}

TEST_F(RigidDynamicsTest, OffCentreForcesTurnTheBodyAndLocalOnesFollowItsRotation) {
  RigidObject* o = Body();
  o->ApplyForceAtPoint(Vec3(0, 0, 4), Vec3(1, 10, 0), 0);  // r = (1, 0, 0)
  // Torque is r × F: (1, 0, 0) × (0, 0, 4) = (0, -4, 0). The impulse below has the same arm, so it
  // must turn the body the same way, and at once.
  EXPECT_EQ(o->body->getTotalTorque(), btVector3(0, -4, 0));
  o->ApplyForceAtPoint(Vec3(0, 0, 4), Vec3(1, 10, 0), 1);
  EXPECT_LT(o->body->getAngularVelocity().y(), 0.0f);

  // Turned a quarter about y: the local x axis points along world −z.
  RigidObject* turned = Keep(
      Physics::CreateRigidObject(m_world, Pose{Vec3(0, 10, 0), Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f)},
                                 Vec3::One(), Pose{}, new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 0, 1, 2.0f, 0, 0));
  turned->ApplyLocalForceAtLocalPoint(Vec3(2, 0, 0), Vec3(0, 0, 0), 0);
  EXPECT_NEAR(turned->body->getTotalForce().z(), -2.0f, 1e-5f);
  EXPECT_NEAR(turned->body->getTotalForce().x(), 0.0f, 1e-5f);

  // An impulse at a point on an immovable body changes nothing.
  RigidObject* fixed = Body(0.0f);
  // With the flag set the call gets past any check of it, so the result rests on the body's own
  // zero inverse mass. The flag is put back before the fixture tears the world down.
  fixed->flags |= kObjectMoving;  // even if it claims to move
  fixed->ApplyForceAtPoint(Vec3(0, 0, 4), Vec3(1, 10, 0), 1);
  fixed->ApplyForceAtPoint(Vec3(0, 0, 4), Vec3(1, 10, 0), 2);
  EXPECT_EQ(fixed->body->getLinearVelocity(), btVector3(0, 0, 0));
  EXPECT_EQ(fixed->body->getAngularVelocity(), btVector3(0, 0, 0));
  fixed->flags &= ~kObjectMoving;
}

// Damping is held to 0 to 1, so 1.7 becomes 1 and -0.3 becomes 0; NaN becomes 0 as well. Linear
// and angular are clamped separately, as the good value in a pair is kept.
TEST_F(RigidDynamicsTest, DampingClampsAndMassReadsBack) {
  struct Case {
    f32 linear, angular;
    f32 expectLinear, expectAngular;
  } cases[] = {{1.7f, 0.4f, 1.0f, 0.4f}, {-0.3f, 0.4f, 0.0f, 0.4f}, {NAN, 2.0f, 0.0f, 1.0f}, {0.25f, NAN, 0.25f, 0.0f}};
  for (const Case& c : cases) {
    RigidObject* o = Body();
    o->SetLinearDamping(c.linear);
    o->SetAngularDamping(c.angular);
    EXPECT_FLOAT_EQ(o->body->getLinearDamping(), c.expectLinear);
    EXPECT_FLOAT_EQ(o->body->getAngularDamping(), c.expectAngular);
  }
  RigidObject* fixed = Body(0.0f);
  // A fixed body has inverse mass 0, which reads back as FLT_MAX instead of a division by zero.
  // Setting a mass later does not make it movable.
  EXPECT_EQ(fixed->GetMass(), FLT_MAX);
  RigidObject* o = Body(2.0f);
  EXPECT_FLOAT_EQ(o->GetMass(), 2.0f);
  o->SetMass(8.0f, nullptr);
  EXPECT_FLOAT_EQ(o->GetMass(), 8.0f);
  EXPECT_NEAR(o->body->getLocalInertia().x(), 8.0f / 6.0f, 1e-4f);  // a unit cube: m / 6
  const Vec3 inertia(1, 2, 3);
  // With a pointer the inertia is taken as given; with null, as above, it is worked out from the
  // shape and the new mass.
  o->SetMass(4.0f, &inertia);
  EXPECT_EQ(o->body->getLocalInertia(), btVector3(1, 2, 3));
  EXPECT_EQ(o->GetLocalInertia(), Vec3(1, 2, 3));
  fixed->SetMass(5.0f, nullptr);
  EXPECT_EQ(fixed->GetMass(), FLT_MAX);
  EXPECT_EQ(fixed->GetLocalInertia(), Vec3()) << "a fixed body has none";
}

TEST_F(RigidDynamicsTest, SleepAndWakeRespectTheLockedStates) {
  struct Case {
    int state;
    int afterSleep, afterWake;
  } cases[] = {{ACTIVE_TAG, ISLAND_SLEEPING, ACTIVE_TAG},
               {DISABLE_DEACTIVATION, DISABLE_DEACTIVATION, DISABLE_DEACTIVATION},
               {DISABLE_SIMULATION, DISABLE_SIMULATION, DISABLE_SIMULATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    RigidObject* o = Body();
    o->body->forceActivationState(c.state);
    o->Sleep();
    EXPECT_EQ(o->body->getActivationState(), c.afterSleep);
    // The timer is set by hand so that its return to 0 is seen. WakeUp clears it in the locked
    // states too, although it leaves the state itself alone.
    o->body->setDeactivationTime(5.0f);
    o->WakeUp();
    EXPECT_EQ(o->body->getActivationState(), c.afterWake);
    EXPECT_EQ(o->body->getDeactivationTime(), 0.0f);
  }
}

TEST_F(RigidDynamicsTest, APresetTimerPutsABodyAtRestToSleepSooner) {
  Ground(m_world);
  // Two resting boxes far apart (separate islands); one has its timer preset.
  RigidObject* fresh = Box(m_world, At(-20, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  RigidObject* preset = Box(m_world, At(20, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  preset->PresetDeactivationTimer();
  // A head start of 0.8 on the timer that Bullet runs up while a body is slow enough to sleep.
  EXPECT_FLOAT_EQ(preset->body->getDeactivationTime(), 0.8f);
  int freshAt = -1, presetAt = -1;
  // Runs for at most 150 steps, 5 seconds, and stops once the fresh box sleeps. If the preset box
  // were not asleep by then, presetAt would still be -1 and the assertion below would fail, so the
  // comparison works on real step numbers.
  for (int i = 0; i < 150 && freshAt < 0; ++i) {
    m_world->Step(1.0f / 30.0f);
    if (presetAt < 0 && preset->body->getActivationState() == ISLAND_SLEEPING) presetAt = i;
    if (freshAt < 0 && fresh->body->getActivationState() == ISLAND_SLEEPING) freshAt = i;
  }
  ASSERT_GE(presetAt, 0);
  ASSERT_GE(freshAt, 0);
  EXPECT_LT(presetAt, freshAt);
}

}  // namespace
}  // namespace Engine_Physics_RigidDynamics_test
