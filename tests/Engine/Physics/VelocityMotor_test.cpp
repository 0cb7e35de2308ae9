/*
 * Checks a motor that, as a Bullet constraint on one body, drives its linear and angular velocity
 * towards targets within force and torque caps. A test sets caps and targets, steps the world once
 * and reads the result from the body, since the pull comes from the solver during the step.
 * AddAngularAcceleration is the exception and acts on the body at once. Destroying a motor takes
 * it out of the world immediately, but its pool slot comes back only at the end of the frame. The
 * last test counts heap allocations to show that room kept ahead is really used.
 */
#include "Engine/Physics/VelocityMotor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_VelocityMotor_test {
using namespace physics_test;

namespace {

// The world description and the Step calls share this value, and the expected speeds are worked
// out from it, so the three must change together.
constexpr f32 kDt = 1.0f / 30.0f;

class VelocityMotorTest : public PhysicsFixture {
 protected:
  // A 100 kg box at rest in a world without gravity, with a motor along x, y and z.
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld(nullptr, PhysicsWorldDesc{kDt, 0.0f, 0.8f});
    m_box = Box(m_world, At(0, 10, 0), Vec3(1, 1, 1), 100.0f);
    // Bullet puts bodies that stay at rest to sleep and then stops solving them, which would leave
    // a motor without effect.
    m_box->body->setActivationState(DISABLE_DEACTIVATION);
    m_ship = Physics::NewSpaceShip(m_box, btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1));
    ASSERT_NE(m_ship, nullptr);
    // The solver sees the motor only once it has been added. The false keeps Bullet from switching
    // off collisions between the linked bodies.
    m_world->Dynamics()->addConstraint(m_ship, false);
  }
  void TearDown() override {
    // A test that destroys the motor itself must set m_ship to null, or it would be destroyed a
    // second time here.
    if (m_ship) m_ship->Destroy();
    PhysicsFixture::TearDown();
  }
  PhysicsWorld* m_world = nullptr;
  RigidObject* m_box = nullptr;
  SpaceShip* m_ship = nullptr;
};

TEST_F(VelocityMotorTest, NewMotorWithoutCapsLeavesTheMotionAlone) {
  m_box->body->setLinearVelocity(btVector3(1, 2, 3));
  m_box->body->setAngularVelocity(btVector3(0.5f, 0, 0));
  m_ship->SetTargetLinearVelocity(50, 50, 50);  // no force to reach it with
  m_world->Step(kDt);
  EXPECT_NEAR(m_box->body->getLinearVelocity().x(), 1.0f, 1e-5f);
  EXPECT_NEAR(m_box->body->getLinearVelocity().z(), 3.0f, 1e-5f);
  EXPECT_NEAR(m_box->body->getAngularVelocity().x(), 0.5f, 1e-5f);
}

TEST_F(VelocityMotorTest, ForceCapBoundsTheVelocityChangeOfOneSubStep) {
  m_ship->SetMaxForce(1000, 0, 0);
  m_ship->SetTargetLinearVelocity(5, 0, 0);
  m_world->Step(kDt);
  const f32 speed = m_box->body->getLinearVelocity().x();
  // The cap allows 1000 * (1/30) / 100 = 0.333 of speed in one step, far below the target of 5.
  // The lower bound of 0.3 shows that the motor used nearly all of it.
  EXPECT_LE(speed, 1000.0f * kDt / 100.0f + 1e-4f);
  EXPECT_GT(speed, 0.3f);  // the cap, not the target, stops it
  // With room enough it reaches the target.
  m_ship->SetMaxForce(1e6f, 0, 0);
  // With a cap of 1e6 the possible gain is about 333 per step, so the target itself now sets the
  // speed.
  m_world->Step(kDt);
  EXPECT_NEAR(m_box->body->getLinearVelocity().x(), 5.0f, 0.05f);
}

TEST_F(VelocityMotorTest, AngularOnlyMotorHasThreeRowsAndIgnoresLinearTargets) {
  // A full motor has three linear and three angular rows, and this mode leaves out the linear
  // ones. That is why the linear cap and target set further down have no effect, however large.
  m_ship->SetAngularOnly(true);
  btTypedConstraint::btConstraintInfo1 info;
  m_ship->getInfo1(&info);
  EXPECT_EQ(info.m_numConstraintRows, 3);
  m_ship->SetAngularOnly(false);
  m_ship->getInfo1(&info);
  EXPECT_EQ(info.m_numConstraintRows, 6);

  m_ship->SetAngularOnly(true);
  m_ship->SetMaxForce(1e6f, 1e6f, 1e6f);
  m_ship->SetTargetLinearVelocity(5, 5, 5);
  m_ship->SetMaxTorque(1e6f, 1e6f, 1e6f);
  m_ship->SetTargetAngularVelocity(0, 2, 0);
  m_world->Step(kDt);
  EXPECT_NEAR(m_box->body->getLinearVelocity().length(), 0.0f, 1e-5f);
  f32 a, b, c;
  m_ship->GetAngularRates(a, b, c);
  // The rates come back in the order of the motor's axes, so b is the turn about y, the one given
  // a target.
  EXPECT_NEAR(b, 2.0f, 0.02f);
}

TEST_F(VelocityMotorTest, AngularAccelerationOnlyForAngularOnlyMotors) {
  m_box->body->setAngularVelocity(btVector3(1, 0, 0));
  m_ship->AddAngularAcceleration(30, 0, 0);
  // An exact comparison is fair because a full motor must leave the velocity untouched.
  EXPECT_EQ(m_box->body->getAngularVelocity(), btVector3(1, 0, 0));
  m_ship->SetAngularOnly(true);
  m_ship->AddAngularAcceleration(30, 0, 60);
  // The change shows without a world step. An acceleration of 30 over 1/30 s adds 1 to the initial
  // 1, and 60 adds 2 to the initial 0.
  EXPECT_NEAR(m_box->body->getAngularVelocity().x(), 2.0f, 1e-5f);
  EXPECT_NEAR(m_box->body->getAngularVelocity().z(), 2.0f, 1e-5f);
}

TEST_F(VelocityMotorTest, WorldDirectionsTurnWithTheBody) {
  btTransform t = m_box->body->getWorldTransform();
  t.setRotation(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI));
  m_box->body->setWorldTransform(t);
  btVector3 a, b, axis;
  // A quarter turn about z takes x to +y and y to -x and leaves z alone. No step has run, so the
  // directions must come from the body's present transform.
  m_ship->GetWorldDirections(a, b, axis);
  EXPECT_NEAR(a.y(), 1.0f, 1e-5f);
  EXPECT_NEAR(b.x(), -1.0f, 1e-5f);
  EXPECT_NEAR(axis.z(), 1.0f, 1e-5f);
}

TEST_F(VelocityMotorTest, NonFiniteValuesAreRefusedAndTheOldOnesKept) {
  test::PhysicsLog log;
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  m_ship->SetMaxForce(1e6f, 0, 0);
  m_ship->SetTargetLinearVelocity(3, 0, 0);
  // Each of the next four calls has one bad component and must be refused whole, with one error
  // logged. The cap of 1e6 and the target of 3 set before stay in force, which the speed after the
  // step confirms.
  m_ship->SetTargetLinearVelocity(nan, 0, 0);
  m_ship->SetMaxForce(inf, 0, 0);
  m_ship->SetMaxTorque(0, -inf, 0);
  m_ship->SetTargetAngularVelocity(0, 0, nan);
  EXPECT_EQ(log.Errors("refused non-finite"), 4);
  m_world->Step(kDt);  // the solver sees only finite rows
  EXPECT_NEAR(m_box->body->getLinearVelocity().x(), 3.0f, 0.05f);
}

TEST_F(VelocityMotorTest, DestroyClearsTheFlagsAndTheFrameFreesTheRecord) {
  m_box->flags |= kObjectShip | kObjectShipMotor;
  // This count still includes m_ship. Destroy only queues the motor, so the count falls by one
  // after EndFrame, not before.
  const u64 live = Physics::SpaceShipPool().LiveCount();
  m_ship->SetMaxForce(1e6f, 0, 0);
  m_ship->SetTargetLinearVelocity(5, 0, 0);
  m_ship->Destroy();
  m_ship = nullptr;
  EXPECT_EQ(m_box->flags & (kObjectShip | kObjectShipMotor), 0u);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  EXPECT_EQ(Physics::QueuedSpaceShips(), 1u);
  m_world->Step(kDt);
  EXPECT_EQ(m_box->body->getLinearVelocity().x(), 0.0f);  // out of the world: no pull any more
  Physics::EndFrame();
  EXPECT_EQ(Physics::QueuedSpaceShips(), 0u);
  EXPECT_EQ(Physics::SpaceShipPool().LiveCount(), live - 1);
}

// Room kept for motors in a module just started: the deletion list and the pool's pages are there
// ahead, so that motors up to the room take no heap block (more than one page of them here), and they
// pull as before. Past the room the pool grows as before.
class SpaceShipRoomTest : public PhysicsFixture {};

TEST_F(SpaceShipRoomTest, MotorsUpToTheRoomTakeNoBlockAndPullAsBefore) {
  PhysicsWorld* world = MakeWorld(nullptr, PhysicsWorldDesc{kDt, 0.0f, 0.8f});
  RigidObject* box = Box(world, At(0, 10, 0), Vec3(1, 1, 1), 100.0f);
  box->body->setActivationState(DISABLE_DEACTIVATION);
  ObjectPool& pool = Physics::SpaceShipPool();
  const u64 live = pool.LiveCount();
  // The quotient is the most slots a block could hold, so 20 more are sure to need a second page.
  const u32 room = static_cast<u32>(pool.BlockSize() / pool.SlotSize()) + 20;
  Physics::KeepSpaceShipRoom(room);
  EXPECT_EQ(pool.LiveCount(), live) << "the slots taken were handed back";
  // The vector gets its memory before the counter is read, so its own allocation is not mistaken
  // for one made by the motors.
  std::vector<SpaceShip*> ships(room + 1, nullptr);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < room; ++i)
    ships[i] = Physics::NewSpaceShip(box, btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // This motor exceeds the room and is made after the count was checked, so the pool is free to
  // allocate for it.
  ships[room] = Physics::NewSpaceShip(box, btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1));
  for (SpaceShip* ship : ships) ASSERT_NE(ship, nullptr);
  EXPECT_EQ(pool.LiveCount(), live + room + 1);
  // One of them pulls the box as a fresh motor does.
  SpaceShip* pulling = ships[room / 2];
  world->Dynamics()->addConstraint(pulling, false);
  pulling->SetMaxForce(1e6f, 0, 0);
  pulling->SetTargetLinearVelocity(5, 0, 0);
  world->Step(kDt);
  EXPECT_NEAR(box->body->getLinearVelocity().x(), 5.0f, 0.05f);
  for (SpaceShip* ship : ships) {
    // The pulling motor is in the world already, and the others join it first, so Destroy meets
    // every motor in the same state.
    if (ship != pulling) world->Dynamics()->addConstraint(ship, false);
    ship->Destroy();
  }
  Physics::EndFrame();
  EXPECT_EQ(pool.LiveCount(), live);
}

}  // namespace
}  // namespace Engine_Physics_VelocityMotor_test
