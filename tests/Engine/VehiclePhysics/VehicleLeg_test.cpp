// Legged cars by description: refused legs, the neighbour lists, the probe's slope rule, a six-legged
// car that stands, steps and walks with its row plan kept and turns at speed without tilting, and the
// support constraint that changes its second body only when the ground under the foot changes, letting
// go of a crate before it is freed.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehicleLeg_test {
using namespace vehicle_test;

namespace vehicleleg_test {

LegDesc Leg(f32 x, f32 z) {
  LegDesc d;
  d.mountPoint = btVector3(x, 1.2f, z);
  d.footPoint = btVector3(x * 1.2f, 0.0f, z);
  d.footRadius = 0.3f;
  d.height = 1.0f;
  d.suspensionLength = 0.4f;
  d.softMargin = 0.2f;
  d.tractionForward = 20000.0f;
  d.tractionSide = 20000.0f;
  d.tractionTurn = 20000.0f;
  return d;
}

class VehicleLegTest : public VehicleFixture {
 protected:
  IVehiclePhysics* MakeWalker(const Pose& at) {
    IVehiclePhysics* v = MakeBody(at);
    for (f32 z : {-0.5f, 1.0f, 2.5f})
      for (f32 x : {-1.0f, 1.0f}) EXPECT_NE(nullptr, v->AddLeg(Leg(x, z)));
    return v;
  }
};

TEST_F(VehicleLegTest, LegsWithoutFootOrHeightAreRefusedAndNeighboursLinked) {
  IVehiclePhysics* v = MakeBody(At(0, 0.5f, 0));
  LegDesc bad = Leg(1, 0);
  bad.footRadius = 0.0f;
  EXPECT_EQ(nullptr, v->AddLeg(bad));
  bad = Leg(1, 0);
  bad.height = -1.0f;
  EXPECT_EQ(nullptr, v->AddLeg(bad));
  VehicleLeg* right = v->AddLeg(Leg(1.0f, 1.0f));
  ASSERT_NE(nullptr, right);
  EXPECT_TRUE(right->Neighbours().Empty());
  VehicleLeg* left = v->AddLeg(Leg(-1.0f, 1.0f));
  ASSERT_NE(nullptr, left);
  // Two legs on opposite sides name each other from both sides: twice each.
  ASSERT_EQ(2u, right->Neighbours().Size());
  EXPECT_EQ(1u, right->Neighbours()[0]);
  EXPECT_EQ(1u, right->Neighbours()[1]);
  ASSERT_EQ(2u, left->Neighbours().Size());
  EXPECT_EQ(0u, left->Neighbours()[0]);
  v->RemoveLeg(right);
  ASSERT_EQ(1u, v->LegCount());
  EXPECT_TRUE(v->Leg(0)->Neighbours().Empty());
}

TEST_F(VehicleLegTest, AFaceSteeperThanTheLegCanStandOnIsNoGround) {
  struct Case {
    f32 normalY;
    bool ground;
  };
  const Case cases[] = {{0.49f, false}, {0.51f, true}, {1.0f, true}};
  for (const Case& c : cases) {
    // A static slab tilted so that its top face has the given up component, under a lone leg.
    const f32 angle = std::acos(c.normalY);
    RigidObject* slab = Box(m_world, At(0, 0.5f, 5.0f), Vec3(4.0f, 0.2f, 4.0f), 0.0f);
    btTransform t = slab->body->getWorldTransform();
    t.setRotation(btQuaternion(btVector3(0, 0, 1), angle));
    slab->body->setWorldTransform(t);
    m_world->Dynamics()->updateSingleAabb(slab->body);
    IVehiclePhysics* v = MakeBody(At(0, 0.5f, 4.0f));
    VehicleLeg* leg = v->AddLeg(Leg(0.0f, 1.0f));
    ASSERT_NE(nullptr, leg);
    Run(1);
    const bool onSlab = leg->GetContactObject() == slab->body;
    EXPECT_EQ(c.ground, onSlab) << c.normalY;
    RemoveCar(v);
    slab->Destroy();
    Forget(slab);
    Physics::EndFrame();
  }
}

TEST_F(VehicleLegTest, ASixLeggedCarStandsStepsAndWalks) {
  IVehiclePhysics* v = MakeWalker(At(0, 0.3f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  btRigidBody* body = v->body->body;
  Run(120);
  for (u32 k = 0; k < v->LegCount(); ++k) {
    EXPECT_NE(nullptr, v->Leg(k)->GetContactObject()) << k;
    EXPECT_EQ(VehicleLeg::kPlanted, v->Leg(k)->GetStepState()) << k;
  }
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  EXPECT_EQ(6u * 4u, vp.RowsPlanned());  // three traction rows and the stabiliser per leg
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.95f);

  const btVector3 start = body->getCenterOfMassPosition();
  Inputs().drive.throttle = 1.0f;
  bool stepped = false;
  for (int i = 0; i < 240; ++i) {
    Run(1);
    for (u32 k = 0; k < v->LegCount(); ++k) stepped = stepped || v->Leg(k)->IsSwinging();
    ASSERT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  }
  EXPECT_TRUE(stepped);
  EXPECT_LT((body->getCenterOfMassPosition() - start).z(), -2.0f);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.9f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(VehicleLegTest, ASixLeggedCarTurningAtSpeedStaysLevel) {
  // The legs sit 0.2 m above the centre of mass (car z = 1), the front pairs nearer it than the rear
  // pair: their turn rows must not tilt the car while they turn it.
  IVehiclePhysics* v = MakeBody(At(0, 0.3f, 0));
  for (f32 z : {0.0f, 1.5f, 3.0f})
    for (f32 x : {-1.0f, 1.0f}) ASSERT_NE(nullptr, v->AddLeg(Leg(x, z)));
  btRigidBody* body = v->body->body;
  Run(60);
  Inputs().drive.throttle = 1.0f;
  Run(240);
  ASSERT_GT(body->getLinearVelocity().length(), 5.0f);
  Inputs().drive.steering = 1.0f;
  f32 lowest = 1.0f;
  f32 turned = 0.0f;  // radians about the vertical
  for (int i = 0; i < 180; ++i) {
    Run(1);
    lowest = std::min(lowest, v->GetWorldUpAxis().y());
    turned += body->getAngularVelocity().y() * m_world->FixedStep();
  }
  EXPECT_GT(std::fabs(turned), 1.0f) << "a turn";
  EXPECT_GT(lowest, 0.98f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(VehicleLegTest, TheSupportFollowsACrateAndLetsGoBeforeItIsFreed) {
  RigidObject* crate = Box(m_world, At(0, 0.25f, 1.0f), Vec3(1.5f, 0.25f, 1.5f), 500.0f);
  IVehiclePhysics* v = MakeBody(At(0, 0.05f, 0), 200.0f);
  VehicleLeg* leg = v->AddLeg(Leg(0.0f, 1.0f));
  ASSERT_NE(nullptr, leg);
  Run(2);
  ASSERT_EQ(crate->body, leg->GetContactObject());
  EXPECT_EQ(crate->body, &leg->Constraint()->getRigidBodyB());
  // Standing still on the same crate builds nothing new.
  VehicleLegConstraint* held = leg->Constraint();
  Run(30);
  EXPECT_EQ(held, leg->Constraint());
  crate->Destroy();
  Forget(crate);
  Physics::EndFrame();
  EXPECT_EQ(&btTypedConstraint::getFixedBody(), &leg->Constraint()->getRigidBodyB());
  Run(10);
  EXPECT_TRUE(Finite(v->body->body->getCenterOfMassPosition()));
}

}  // namespace vehicleleg_test
}  // namespace Engine_VehiclePhysics_VehicleLeg_test
