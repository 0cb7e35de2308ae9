/*
 * Checks the services that put soft walls, magnets, world-framed cone twists and ship motors on
 * rigid objects. A case makes a body in a world without gravity, creates the constraint through
 * Physics::, steps the world by 1/30 s where motion matters, and compares the resulting velocity,
 * frames or flags with worked values. Refusals are read from two sides: the null or false result,
 * and the error lines counted by a PhysicsLog created before the call. Constraints are destroyed
 * within the loops because the cases of one test share a world.
 */
#include "Engine/Physics/ConstraintServices.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/VelocityMotor.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_ConstraintServices_test {
using namespace physics_test;

namespace {

class ConstraintServicesTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});  // no gravity
  }
  RigidObject* Moving(const Vec3& velocity) {
    // Apart from every earlier one: bodies of earlier cases must not touch it.
    RigidObject* o = Box(m_world, At(0, 0, 1000.0f * m_made++), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    o->body->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    // Bullet puts slow bodies to sleep and then stops solving them; a body expected to end at
    // speed 0 has to stay awake for its result to come from the constraint.
    o->body->forceActivationState(DISABLE_DEACTIVATION);
    return o;
  }
  PhysicsWorld* m_world = nullptr;
  // Counts the bodies placed so far and so picks the next free spot: z = 0, 1000, 2000 and so on.
  // Code that places a box without Moving() must advance it too.
  int m_made = 0;
};

TEST_F(ConstraintServicesTest, SoftWallLimitsTheApproachAndOnlyPushes) {
  struct Case {
    f32 speed, intensity, velocityX;
    f32 expectX;
  } cases[] = {
      {5, 0, -5, 0},    // k = 0: no approach at all
      {5, 1, -10, -5},  // at most k × s
      {5, 1, -3, -3},   // slower is left alone
      {5, 0.5f, 8, 8},  // moving away: never pulled back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.intensity << " " << c.velocityX);
    RigidObject* o = Moving(Vec3(c.velocityX, 0, 0));
    // For a wall the first vector is the direction d and the second holds s and k. The speed along
    // d may not fall below −k × s: with s = 5 and k = 1, a body at −10 is slowed to −5, while one
    // at −3 is already within the limit.
    OneRowConstraint* wall =
        Physics::CreateSoftWallConstraint(o, OneRowConstraintData{Vec3(1, 0, 0), Vec3(c.speed, c.intensity, 0)});
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->World(), m_world);
    EXPECT_EQ(wall->getConstraintType(), 13);
    EXPECT_EQ(&wall->getRigidBodyB(), &btTypedConstraint::getFixedBody());
    for (int i = 0; i < 3; ++i) m_world->Step(1.0f / 30.0f);
    EXPECT_NEAR(o->body->getLinearVelocity().x(), c.expectX, 1e-3f);
    // The pointer is taken by reference and cleared, and the constraint leaves the world at once,
    // so the next case starts with none.
    Physics::DestroyOwnedConstraint(wall);
    EXPECT_EQ(wall, nullptr);
    EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  }
}

TEST_F(ConstraintServicesTest, MagnetPullsWithinItsImpulseAndNeverAgainstTheDirection) {
  // Read from the world, not written as a number, so the expected speed follows the solver's
  // setup. An error e asks for a speed of e × 30 × erp in one step; with an erp of 0.2, −0.1 would
  // give −0.6.
  const f32 erp = m_world->Dynamics()->getSolverInfo().m_erp;
  struct Case {
    f32 maxImpulse, error, velocityY;
    f32 expectY;
  } cases[] = {
      {0, 1, 0, 0},                            // m = 0 exerts nothing
      {0.5f, 1, 0, 0.5f},                      // the pull is capped by m (mass 1)
      {100, -0.1f, -10, -0.1f * 30.0f * erp},  // a negative error only limits the speed along −d
      {100, -0.1f, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxImpulse << " " << c.error << " " << c.velocityY);
    RigidObject* o = Moving(Vec3(0, c.velocityY, 0));
    // The vectors swap roles compared with the soft wall: here the first holds the maximum impulse
    // and the error, and the second is the direction.
    OneRowConstraint* magnet =
        Physics::CreateMagnetConstraint(o, OneRowConstraintData{Vec3(c.maxImpulse, c.error, 0), Vec3(0, 1, 0)});
    ASSERT_NE(magnet, nullptr);
    // One step only: the impulse cap applies per step, so a second step could add another 0.5 to
    // the capped case and miss its expected speed.
    m_world->Step(1.0f / 30.0f);
    EXPECT_NEAR(o->body->getLinearVelocity().y(), c.expectY, 1e-3f);
    Physics::DestroyOwnedConstraint(magnet);
  }
}

TEST_F(ConstraintServicesTest, ValuesThatAreNotFiniteAreRefusedAndTheOldOnesKept) {
  RigidObject* o = Moving(Vec3(-10, 0, 0));
  test::PhysicsLog log;
  EXPECT_EQ(Physics::CreateSoftWallConstraint(o, OneRowConstraintData{Vec3(NAN, 0, 0), Vec3(5, 1, 0)}), nullptr);
  EXPECT_EQ(Physics::CreateMagnetConstraint(o, OneRowConstraintData{Vec3(1, 1, 0), Vec3(0, INFINITY, 0)}), nullptr);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  OneRowConstraint* wall = Physics::CreateSoftWallConstraint(o, OneRowConstraintData{Vec3(1, 0, 0), Vec3(5, 1, 0)});
  EXPECT_FALSE(wall->SetData(Vec3(1, 0, 0), Vec3(NAN, 1, 0)));
  // Two refused creations and one refused SetData make three lines.
  EXPECT_EQ(log.Errors("is not finite; refused"), 3);
  EXPECT_EQ(wall->Second().x, 5.0f);
  // The owner may rewrite the data between steps.
  EXPECT_TRUE(wall->SetData(Vec3(1, 0, 0), Vec3(2, 1, 0)));
  // This is the first step the body takes, so it goes from −10 straight to the rewritten limit of
  // −2 × 1.
  m_world->Step(1.0f / 30.0f);
  EXPECT_NEAR(o->body->getLinearVelocity().x(), -2.0f, 1e-3f);
  Physics::DestroyOwnedConstraint(wall);
  OneRowConstraint* none = nullptr;
  // Destroying through a null pointer has to be harmless, as an owner may hold no constraint.
  Physics::DestroyOwnedConstraint(none);
}

TEST_F(ConstraintServicesTest, ConeTwistAtAWorldFrameReexpressesItPerObject) {
  const Pose placed{Vec3(3, 1, -2), Quat::FromAxisAngle(Vec3(0, 1, 0), 0.7f)};
  RigidObject* a = Keep(Physics::CreateRigidObject(m_world, placed, Vec3::One(), Pose{},
                                                   new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 0, 1, 1.0f, 0, 0));
  const Pose frame{Vec3(4, 2, -1), Quat::FromAxisAngle(Vec3(1, 0, 0), 0.3f)};
  Joint* j = Physics::CreateConeTwistAtFrame(a, nullptr, frame, 1.0f, 0.5f, 0.5f);
  ASSERT_NE(j, nullptr);
  const Pose b = Physics::GetJointFrameB(j);  // the fixed side keeps the world frame
  EXPECT_NEAR(b.position.x, 4.0f, 1e-5f);
  EXPECT_NEAR(b.position.z, -1.0f, 1e-5f);
  // Only magnitudes are compared, because q and −q are the same rotation and either may come back.
  EXPECT_NEAR(std::fabs(b.rotation.x), std::fabs(frame.rotation.x), 1e-5f);
  // A's frame taken back to the world is the given frame.
  const Pose inA = Physics::GetJointFrameA(j);
  // The object's body offset is the identity, so its own pose is all that separates frame A from
  // the world.
  const Vec3 world = placed.rotation.Rotate(inA.position) + placed.position;
  EXPECT_NEAR(world.x, 4.0f, 1e-4f);
  EXPECT_NEAR(world.y, 2.0f, 1e-4f);
  EXPECT_NEAR(world.z, -1.0f, 1e-4f);
  const Quat worldRotation = placed.rotation * inA.rotation;
  EXPECT_NEAR(std::fabs(worldRotation.x), std::fabs(frame.rotation.x), 1e-4f);
  EXPECT_NEAR(std::fabs(worldRotation.w), std::fabs(frame.rotation.w), 1e-4f);
  // The wanted frame turns about x only; a y part here would mean that the object's 0.7 turn about
  // y had not been taken out.
  EXPECT_NEAR(std::fabs(worldRotation.y), 0.0f, 1e-4f);
  j->Destroy();
}

TEST_F(ConstraintServicesTest, SpaceShipIsMadeForTheObjectAndAddedToItsWorld) {
  // Object turned a quarter about y; its body a quarter about z from it (the offset).
  const Pose placed{Vec3(0, 50, 0), Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f)};
  const Pose offset{Vec3::Zero(), Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707964f)};
  RigidObject* o = Keep(Physics::CreateRigidObject(m_world, placed, Vec3::One(), offset,
                                                   new btBoxShape(btVector3(1, 1, 1)), 0, 1, 10.0f, 0.5f, 0.5f));
  // Starts in the ordinary active state, so that DISABLE_DEACTIVATION further down can only come
  // from creating the ship.
  o->body->forceActivationState(ACTIVE_TAG);
  const u64 live = Physics::SpaceShipPool().LiveCount();
  SpaceShip* ship = Physics::CreateSpaceShip(o, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(Physics::SpaceShipPool().LiveCount(), live + 1);
  EXPECT_EQ(ship->Owner(), o);
  EXPECT_EQ(o->flags & (kObjectShip | kObjectShipMotor), kObjectShip | kObjectShipMotor);
  // Creation has to clear both dampings; left in place, they would work against the speed the
  // motor drives to.
  EXPECT_EQ(o->body->getLinearDamping(), 0.0f);
  EXPECT_EQ(o->body->getAngularDamping(), 0.0f);
  EXPECT_EQ(o->body->getActivationState(), DISABLE_DEACTIVATION);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 1);
  EXPECT_EQ(m_world->Dynamics()->getConstraint(0), ship);
  // The directions were given in the object's frame, whatever the body's offset: in the world they are
  // the object's rotation applied to them.
  btVector3 a, b, axis;
  ship->GetWorldDirections(a, b, axis);
  const Vec3 expected[3] = {placed.rotation.Rotate(Vec3(1, 0, 0)), placed.rotation.Rotate(Vec3(0, 1, 0)),
                            placed.rotation.Rotate(Vec3(0, 0, 1))};
  const btVector3 got[3] = {a, b, axis};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i].x(), expected[i].x, 1e-5f) << i;
    EXPECT_NEAR(got[i].y(), expected[i].y, 1e-5f) << i;
    EXPECT_NEAR(got[i].z(), expected[i].z, 1e-5f) << i;
  }
  // It drives the body along the object's own x (the world's −z here).
  ship->SetMaxForce(1e6f, 1e6f, 1e6f);
  ship->SetTargetLinearVelocity(4, 0, 0);
  // One step is enough to reach the target: bringing a mass of 10 to speed 4 within 1/30 s takes a
  // force of 4 × 10 × 30 = 1200, far below the 1e6 allowed.
  m_world->Step(1.0f / 30.0f);
  EXPECT_NEAR(o->body->getLinearVelocity().z(), -4.0f, 0.05f);
  EXPECT_NEAR(o->body->getLinearVelocity().x(), 0.0f, 0.05f);
  // The flags and the world's constraint list are checked straight afterwards, so Destroy must
  // undo both without waiting for a flush.
  ship->Destroy();
  EXPECT_EQ(o->flags & (kObjectShip | kObjectShipMotor), 0u);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
}

TEST_F(ConstraintServicesTest, SpaceShipSizeCheckOnlyLogsAndSleepStatesAreKept) {
  struct Case {
    // A half extent, while the log reports the full size: 0.25 is logged as 0.500. The cases
    // bracket the limit, since 0.5 is reported and 0.6 is not.
    f32 halfThickness;  // along the motor's axis
    int startState;
    const char* logged;  // the size line, or none
    int endState;
  };
  const Case cases[] = {
      {0.25f, ACTIVE_TAG, "Ship size too small: 0.500", DISABLE_DEACTIVATION},
      {0.3f, ISLAND_SLEEPING, nullptr, DISABLE_DEACTIVATION},
      {0.5f, DISABLE_SIMULATION, nullptr, DISABLE_SIMULATION},
      {0.1f, DISABLE_DEACTIVATION, "Ship size too small: 0.200", DISABLE_DEACTIVATION},
  };
  for (const Case& c : cases) {
    RigidObject* o = Box(m_world, At(0, 0, 1000.0f * m_made++), Vec3(1, 1, c.halfThickness), 1.0f);
    // Forced because Bullet's plain setActivationState does nothing on a body that is in one of
    // the two DISABLE states. Creating the ship must turn the active and sleeping states into
    // DISABLE_DEACTIVATION but leave DISABLE_SIMULATION alone.
    o->body->forceActivationState(c.startState);
    test::PhysicsLog log;
    SpaceShip* ship = Physics::CreateSpaceShip(o, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    ASSERT_NE(ship, nullptr);
    // A small size is only a warning: the ship above was made all the same.
    EXPECT_EQ(log.Errors("Ship size too small"), c.logged ? 1 : 0) << c.halfThickness;
    if (c.logged) {
      EXPECT_EQ(log.Errors(c.logged), 1) << c.halfThickness;
    }
    EXPECT_EQ(o->body->getActivationState(), c.endState) << c.halfThickness;
    ship->Destroy();
  }
}

TEST_F(ConstraintServicesTest, SpaceShipWithDirectionsThatAreNotFiniteIsRefused) {
  RigidObject* o = Moving(Vec3(0, 0, 0));
  // Cleared first, so that a ship flag found after the refusal could only have been set by the
  // failed call.
  o->flags = 0;
  test::PhysicsLog log;
  EXPECT_EQ(Physics::CreateSpaceShip(o, Vec3(1, 0, 0), Vec3(0, NAN, 0), Vec3(0, 0, 1)), nullptr);
  EXPECT_EQ(log.Errors("CreateSpaceShip"), 1);
  EXPECT_EQ(o->flags & (kObjectShip | kObjectShipMotor), 0u);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
}

}  // namespace
}  // namespace Engine_Physics_ConstraintServices_test
