#include "Engine/VehiclePhysics/VehiclePhysics.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <set>

#include "../Physics/PhysicsTestLog.h"
#include "Core/Containers/Hash.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehiclePhysics_test {
using namespace vehicle_test;

namespace {

class VehiclePhysicsTest : public VehicleFixture {};

TEST_F(VehiclePhysicsTest, CreationGivesABodyWithTheCarsGravityAndAConstraintInTheWorld) {
  VehicleCreateParams params;
  params.pose = At(5, 3, 0);
  params.mass = 300.0f;
  params.collisionGroup = 16;
  params.filterWord = 0x22;
  params.centreOfMassOffset = btVector3(0.5f, 0, 0);
  IVehiclePhysics* v = CreateVehiclePhysics(m_world, params);
  ASSERT_NE(v, nullptr);
  btRigidBody* body = v->body->body;
  EXPECT_FLOAT_EQ(1.0f / body->getInvMass(), 300.0f);
  EXPECT_EQ(body->getGravity(), btVector3(0, -20, 0));
  EXPECT_EQ(body->getActivationState(), DISABLE_DEACTIVATION);
  EXPECT_NE(v->body->flags & kObjectVehicleBody, 0u);
  EXPECT_EQ(v->body->layerMask, 0x22u);
  EXPECT_FLOAT_EQ(body->getLinearDamping(), 0.2f);
  EXPECT_FLOAT_EQ(body->getAngularDamping(), 0.2f);
  // The centre of mass starts 1 m up and 1 m along +z of the car's origin.
  EXPECT_NEAR(body->getCenterOfMassPosition().y(), 4.0f, 1e-5f);
  EXPECT_NEAR(body->getCenterOfMassPosition().z(), 1.0f, 1e-5f);
  EXPECT_TRUE(v->partMasses.Empty());  // shapes were skipped: an empty compound
  EXPECT_EQ(v->centreOfMassShift, btVector3(0.5f, 0, 0));
  EXPECT_EQ(v->GetLocalRightAxis(), btVector3(1, 0, 0));
  EXPECT_EQ(v->GetLocalUpAxis(), btVector3(0, 1, 0));
  EXPECT_EQ(v->GetLocalForwardAxis(), btVector3(0, 0, -1));
  EXPECT_EQ(v->GetGroundNormal(), btVector3(0, 0, 0));

  auto* vehicle = static_cast<VehiclePhysics*>(v);
  EXPECT_EQ(vehicle->getConstraintType(), kVehicleConstraintType);
  EXPECT_EQ(vehicle->getBreakingImpulseThreshold(), FLT_MAX);
  EXPECT_EQ(&vehicle->getRigidBodyB(), &btTypedConstraint::getFixedBody());
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 1);
  EXPECT_EQ(m_world->VehicleCount(), 1u);
  EXPECT_TRUE(VehicleRegistry::Get().Contains(vehicle));

  const u64 live = Physics::CarPool().LiveCount();
  RigidObject* object = v->body;
  v->RemoveFromWorld();
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  EXPECT_EQ(m_world->VehicleCount(), 0u);
  EXPECT_FALSE(VehicleRegistry::Get().Contains(vehicle));
  EXPECT_EQ(VehiclePool::PendingCount(), 1u);
  EXPECT_EQ(object->world, nullptr);
  object->Destroy();
  Physics::EndFrame();
  EXPECT_EQ(VehiclePool::PendingCount(), 0u);
  EXPECT_EQ(Physics::CarPool().LiveCount(), live - 1);
}

TEST_F(VehiclePhysicsTest, ARemovedVehicleWhoseBodyDiedFirstIsStillUnregisteredAndFreed) {
  // The body may be released before the vehicle: the vehicle must still leave the registry and the
  // world and be queued, or it would leak and keep naming the freed body.
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  m_listener.cars.clear();
  m_inputs.clear();
  auto* vehicle = static_cast<VehiclePhysics*>(v);
  const u64 live = Physics::CarPool().LiveCount();
  v->body->Destroy();
  v->RemoveFromWorld();
  EXPECT_FALSE(VehicleRegistry::Get().Contains(vehicle));
  EXPECT_EQ(m_world->VehicleCount(), 0u);
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  Physics::EndFrame();
  EXPECT_EQ(Physics::CarPool().LiveCount(), live - 1);
}

TEST_F(VehiclePhysicsTest, ABodyFreedUnderALiveVehicleTakesTheConstraintOutOfTheSolver) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  m_listener.cars.clear();
  m_inputs.clear();
  v->body->Destroy();
  Physics::EndFrame();  // the body is freed here; the vehicle still stands in the world's list
  EXPECT_EQ(m_world->Dynamics()->getNumConstraints(), 0);
  m_world->Step(m_world->FixedStep());  // must not touch the freed body
  v->RemoveFromWorld();
  Physics::EndFrame();
  EXPECT_EQ(m_world->VehicleCount(), 0u);
}

TEST_F(VehiclePhysicsTest, TheRegistryKeepsItsIndexThroughSwapRemovals) {
  IVehiclePhysics* a = MakeBody(At(0, 5, 0));
  IVehiclePhysics* b = MakeBody(At(10, 5, 0));
  IVehiclePhysics* c = MakeBody(At(20, 5, 0));
  VehicleRegistry& r = VehicleRegistry::Get();
  ASSERT_EQ(r.Size(), 3u);
  EXPECT_EQ(VehicleRegistry::KeyOf(static_cast<VehiclePhysics*>(a)),
            static_cast<u32>(MurmurFinalize64(reinterpret_cast<u64>(static_cast<VehiclePhysics*>(a)))));
  RemoveCar(a);
  EXPECT_EQ(r.Size(), 2u);
  EXPECT_EQ(r.Find(static_cast<VehiclePhysics*>(c)), 0u);  // the last moved into the first place
  EXPECT_EQ(r.Find(static_cast<VehiclePhysics*>(b)), 1u);
  RemoveCar(c);
  RemoveCar(b);
  EXPECT_EQ(r.Size(), 0u);
}

TEST(MurmurFinalize64Test, MatchesThePublishedFinalizer) {
  // Reference values of the 64-bit finalizer.
  EXPECT_EQ(MurmurFinalize64(0), 0u);
  EXPECT_EQ(MurmurFinalize64(1), 0xB456BCFC34C2CB2Cull);
}

TEST_F(VehiclePhysicsTest, RemovingAWheelMovesTheLastIntoItsPlace) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  VehicleWheel* last = v->Wheel(3);
  v->runningGearChanged = false;
  v->RemoveWheel(v->Wheel(1));
  ASSERT_EQ(v->WheelCount(), 3u);
  EXPECT_EQ(v->Wheel(1), last);
  EXPECT_EQ(last->m_index, 1);
  EXPECT_TRUE(v->runningGearChanged);
  v->RemoveWheel(v->Wheel(2));
  v->RemoveWheel(v->Wheel(1));
  v->RemoveWheel(v->Wheel(0));
  EXPECT_EQ(v->WheelCount(), 0u);
}

TEST_F(VehiclePhysicsTest, AReplicatedSpinThatIsNotFiniteBecomesZero) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  test::PhysicsLog log;
  v->SetWheelSpinSpeed(3.0f);
  EXPECT_EQ(v->Wheel(2)->GetAngularSpeed(), 3.0f);
  v->SetWheelSpinSpeed(NAN);
  EXPECT_EQ(v->wheelSpinSpeed, 0.0f);
  for (u32 i = 0; i < v->WheelCount(); ++i) EXPECT_EQ(v->Wheel(i)->GetAngularSpeed(), 0.0f);
  v->SetWheelSpinSpeed(INFINITY);
  EXPECT_EQ(v->wheelSpinSpeed, 0.0f);
}

// The cache lines of the storage behind the lists a car refills on each pre-update, and of its wheels.
template <class T>
void AddLines(const Vector<T>& list, u32 car, std::map<uintptr_t, std::set<u32>>& owners, u32& lists) {
  if (list.Capacity() == 0) return;
  ++lists;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(list.Data());
  const uintptr_t end = begin + sizeof(T) * list.Capacity();
  for (uintptr_t line = begin / 64; line <= (end - 1) / 64; ++line) owners[line].insert(car);
}

TEST_F(VehiclePhysicsTest, NeighbouringCarsRefilledListsAndWheelsNeverShareACacheLine) {
  // Cars made one after the other, their lists grown on the same thread in the same order: the heap
  // would put them side by side. Each car's pre-update may run on another thread.
  std::vector<IVehiclePhysics*> cars;
  for (int i = 0; i < 4; ++i) cars.push_back(MakeCar(At(static_cast<f32>(i) * 4.0f - 6.0f, 0.2f, 0)));
  // A kerb beside the first wheels, so that side contacts and slide points are listed too.
  Box(m_world, At(-7.3f, 0.15f, -0.4f), Vec3(0.2f, 0.15f, 3.0f), 0.0f);
  Run(20);
  std::map<uintptr_t, std::set<u32>> owners;
  u32 lists = 0;
  for (u32 c = 0; c < cars.size(); ++c) {
    const auto* vehicle = static_cast<const VehiclePhysics*>(cars[c]);
    // The car itself, from the pool: on lines of its own too.
    const uintptr_t car = reinterpret_cast<uintptr_t>(vehicle);
    EXPECT_EQ(car % 64, 0u) << "car " << c;
    for (uintptr_t line = car / 64; line <= (car + sizeof(VehiclePhysics) - 1) / 64; ++line) owners[line].insert(c);
    AddLines(vehicle->GearCandidates(), c, owners, lists);
    AddLines(vehicle->WheelCandidates(), c, owners, lists);
    for (u32 k = 0; k < cars[c]->WheelCount(); ++k) {
      VehicleWheel* w = cars[c]->Wheel(k);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u) << "car " << c << " wheel " << k;
      const uintptr_t begin = reinterpret_cast<uintptr_t>(w);
      for (uintptr_t line = begin / 64; line <= (begin + sizeof(VehicleWheel) - 1) / 64; ++line) owners[line].insert(c);
      AddLines(w->m_sideObjects, c, owners, lists);
      AddLines(w->m_sidePoints, c, owners, lists);
      AddLines(w->m_sideNormals, c, owners, lists);
      AddLines(w->m_sideDepths, c, owners, lists);
      AddLines(w->m_slidePoints, c, owners, lists);
      AddLines(w->m_slideTangents, c, owners, lists);
    }
  }
  EXPECT_GT(cars[0]->Wheel(0)->m_sideObjects.Capacity(), 0u) << "the kerb gave the first wheel no side contact";
  EXPECT_GE(lists, 2u * cars.size());
  for (const auto& [line, cs] : owners) EXPECT_EQ(cs.size(), 1u) << "line " << line << " is shared by cars";
}

TEST_F(VehiclePhysicsTest, ACarSettlesOnItsWheelsDrivesStraightAndStops) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(60);
  const btRigidBody* body = v->body->body;
  EXPECT_TRUE(v->hasGroundContact);
  EXPECT_EQ(v->contactCount, 4u);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.99f);
  const f32 restHeight = body->getCenterOfMassPosition().y();
  EXPECT_GT(restHeight, 0.4f);  // the chassis box does not touch the ground
  EXPECT_NEAR(v->GetGroundNormal().y(), 1.0f, 1e-4f);

  Inputs().drive.throttle = 1.0f;
  Run(150);
  const btVector3 p = body->getCenterOfMassPosition();
  ASSERT_TRUE(Finite(p));
  const f32 forwardSpeed = body->getLinearVelocity().dot(v->GetWorldForwardAxis());
  EXPECT_GT(forwardSpeed, 0.9f * v->totalSpeedLimit);
  EXPECT_LT(p.z(), -20.0f);  // forward is -z
  EXPECT_LT(std::fabs(p.x()), 1.0f);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.98f);
  EXPECT_EQ(v->driveState.forward.sign, 1);

  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  Run(150);
  EXPECT_LT(body->getLinearVelocity().length(), 0.5f);
  EXPECT_TRUE(v->holdBrake);
  EXPECT_EQ(static_cast<VehiclePhysics*>(v)->RowsWritten(), static_cast<VehiclePhysics*>(v)->RowsPlanned());
}

}  // namespace

namespace {

// The course: 50 m straight, a 90 degree turn, a 15 degree ramp, shallow water, a stop. Upright all
// the way, nothing past the row plan, never a value that is not finite.
TEST_F(VehiclePhysicsTest, ACarDrivesTheCourse) {
  constexpr f32 kPi = 3.14159265358979f;
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  auto* vehicle = static_cast<VehiclePhysics*>(v);
  const btRigidBody* body = v->body->body;
  // A ramp rising towards -x after the turn: a slab tilted 15 degrees about z.
  const f32 slope = 15.0f * kPi / 180.0f;
  Box(m_world, Pose{Vec3(-40.0f, -2.2f, -72.0f), Quat::FromAxisAngle(Vec3(0, 0, 1), -slope)}, Vec3(12, 2, 10), 0.0f);
  // Shallow water (group 15, a volume the car passes through) before the ramp: the wheels meet it only
  // through their water probe.
  RigidObject* water = Box(m_world, At(-20.0f, 0.0f, -72.0f), Vec3(10, 1, 10), 0.0f, 15);
  water->flags |= kObjectSensor;
  water->body->setCollisionFlags(water->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  f32 minUp = 1.0f;
  f32 bestSpeed = 0.0f;
  bool sawWater = false;
  bool climbed = false;
  auto tick = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      Run(1);
      ASSERT_TRUE(Finite(body->getCenterOfMassPosition()));
      ASSERT_TRUE(Finite(body->getLinearVelocity()));
      ASSERT_EQ(vehicle->RowsWritten(), vehicle->RowsPlanned());
      minUp = std::min(minUp, v->GetWorldUpAxis().y());
      bestSpeed = std::max(bestSpeed, body->getLinearVelocity().length());
      for (u32 k = 0; k < v->WheelCount(); ++k) sawWater |= v->Wheel(k)->GetBuoyancyGripFactor() < 1.0f;
      climbed |= body->getCenterOfMassPosition().y() > 2.0f;
    }
  };
  tick(30);
  Inputs().drive.throttle = 1.0f;
  while (body->getCenterOfMassPosition().z() > -50.0f && m_world->SubStepCounter() < 600) tick(1);
  ASSERT_LE(body->getCenterOfMassPosition().z(), -50.0f) << "50 m straight";
  EXPECT_GT(bestSpeed, 0.95f * v->totalSpeedLimit) << "the car reaches its limit";
  // Turn left (towards -x) until the car heads along -x.
  Inputs().drive.throttle = 0.6f;
  Inputs().drive.steering = -1.0f;
  for (u32 i = 0; i < 300 && v->GetWorldForwardAxis().x() > -0.95f; ++i) tick(1);
  EXPECT_LT(v->GetWorldForwardAxis().x(), -0.9f) << "a 90 degree turn";

  Inputs().drive.steering = 0.0f;
  Inputs().drive.throttle = 1.0f;
  tick(150);
  EXPECT_TRUE(climbed) << "up the ramp";
  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  tick(200);
  EXPECT_LT(body->getLinearVelocity().length(), 1.0f) << "stopped";
  EXPECT_GT(minUp, 0.8f) << "upright";
  EXPECT_TRUE(sawWater) << "through the water";
}

}  // namespace
}  // namespace Engine_VehiclePhysics_VehiclePhysics_test
