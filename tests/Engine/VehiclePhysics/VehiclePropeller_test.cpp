// Propeller craft by description: the half-weight lift of a spent engine, where the force is applied,
// the tilt stability from hits, a craft that holds, climbs on lift and keeps its row plan, and the
// propeller group's stability and scale.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehiclePropeller_test {
using namespace vehicle_test;

namespace vehiclepropeller_test {

PropellerDesc Propeller(f32 x, f32 z) {
  PropellerDesc d;
  d.centre = btVector3(x, 1.6f, z);
  d.radius = 0.8f;
  d.halfHeight = 0.1f;
  d.torques.roll = 2000.0f;
  d.torques.pitch = 2000.0f;
  d.torques.yaw = 2000.0f;
  d.torques.forwardForceMul = 1.0f;
  d.rollStabilizationTorque = 1000.0f;
  return d;
}

class VehiclePropellerTest : public VehicleFixture {
 protected:
  void Tick(IVehiclePhysics* v, f32 lift = 0.0f) {
    DriveInputs in;
    in.lift = lift;
    v->UpdateControls(in, false, 0.0f, 0.0f, false, false, DriveModifiers{});
  }
  IVehiclePhysics* MakeCraft(const Pose& at) {
    IVehiclePhysics* v = MakeBody(at);
    v->engineLimits.v[EngineLimits::kSecondForce] = 30000.0f;
    v->engineLimits.v[EngineLimits::kSecondarySpeed] = 20.0f;
    v->engineLimits.v[EngineLimits::kSecondaryCap] = 20.0f;
    for (f32 x : {-1.5f, 1.5f})
      for (f32 z : {-0.5f, 2.5f}) v->AddPropeller(Propeller(x, z))->SetThrustShare(0.25f);
    v->UpdatePropellerCompensation();
    return v;
  }
  static f32 Weight(IVehiclePhysics* v) {
    const btRigidBody* b = v->body->body;
    return (b->getGravity() * b->getLinearFactor()).length() / b->getInvMass();
  }
};

TEST_F(VehiclePropellerTest, ASpentEngineLiftsHalfTheWeightWhateverTheInputs) {
  IVehiclePhysics* v = MakeCraft(At(0, 20.0f, 0));
  v->engineLimits.v[EngineLimits::kReversePower] = 0.2f;
  v->refreshEngineLimits = false;
  for (f32 lift : {0.0f, 1.0f, -1.0f}) {
    Tick(v, lift);
    const VehiclePropeller* p = v->Propeller(0);
    EXPECT_NEAR(0.5f * Weight(v), p->GetUpForce().y(), Weight(v) * 1e-5f) << lift;
    EXPECT_FLOAT_EQ(0.0f, p->GetUpForce().x());
  }
}

TEST_F(VehiclePropellerTest, TheForceActsAtTheOriginNearItAndAtAShareOfTheLeverFarther) {
  struct Case {
    f32 x;      // across the car's up axis from the body origin (m)
    f32 lever;  // where the force acts, from the origin
  };
  const Case cases[] = {{2.0f, 0.0f}, {3.0f, 0.36f}};
  for (const Case& c : cases) {
    IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
    v->engineLimits.v[EngineLimits::kSecondForce] = 30000.0f;
    // The chassis' centre of mass sits at car (0, 1, 1): place the propeller level with it.
    VehiclePropeller* p = v->AddPropeller(Propeller(c.x, 1.0f));
    p->SetMountPoint(btVector3(c.x, 1.0f, 1.0f));
    p->SetThrustShare(1.0f);
    btRigidBody* b = v->body->body;
    b->clearForces();
    Tick(v);
    const btVector3 f = p->GetTotalForce();
    ASSERT_GT(f.length(), 0.0f);
    const btVector3 torque = b->getTotalTorque();
    // The applied torque is lever x force with the lever along the car's right axis.
    EXPECT_NEAR(c.lever * f.y(), torque.z(), std::fabs(f.y()) * 1e-3f) << c.x;
    RemoveCar(v);
  }
}

TEST_F(VehiclePropellerTest, HitsCostTiltStabilityOnlyWhileTheCraftLiesOver) {
  IVehiclePhysics* v = MakeCraft(At(0, 20.0f, 0));
  VehiclePropeller* p = v->Propeller(0);
  for (int i = 0; i < 3; ++i) p->CountHit();
  Tick(v);
  EXPECT_FLOAT_EQ(1.0f, p->GetTiltStability());
  btRigidBody* b = v->body->body;
  btTransform t = b->getCenterOfMassTransform();
  t.setRotation(btQuaternion(btVector3(0, 0, 1), 1.6f));
  b->setCenterOfMassTransform(t);
  for (int i = 0; i < 3; ++i) p->CountHit();
  Tick(v);
  EXPECT_NEAR(1.0f - 0.09f, p->GetTiltStability(), 1e-5f);
  Tick(v);
  EXPECT_NEAR(1.0f - 0.08f, p->GetTiltStability(), 1e-5f);
}

TEST_F(VehiclePropellerTest, ACraftCarriesItsWeightLiftBrakesItsFallAndTheRowPlanHolds) {
  IVehiclePhysics* v = MakeCraft(At(0, 40.0f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  btRigidBody* b = v->body->body;
  // The load factor rises over the first ticks; from then on the four propellers carry the weight.
  Run(60);
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  EXPECT_GT(vp.RowsPlanned(), 0u);
  EXPECT_FALSE(v->IsPropellerUnstable());
  f32 up = 0.0f;
  for (u32 k = 0; k < v->PropellerCount(); ++k) up += v->Propeller(k)->GetUpForce().y();
  EXPECT_NEAR(Weight(v), up, Weight(v) * 0.02f);
  const f32 falling = b->getLinearVelocity().y();
  ASSERT_LT(falling, 0.0f);
  Run(30);
  EXPECT_NEAR(falling, b->getLinearVelocity().y(), 0.3f);
  // Lift while falling boosts the up force: the fall slows.
  Inputs().drive.lift = 1.0f;
  Run(60);
  EXPECT_GT(b->getLinearVelocity().y(), falling + 0.2f);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.9f);
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
}

TEST_F(VehiclePropellerTest, AGroupRecoversItsStabilityAndScalesWithTheCar) {
  IVehiclePhysics* v = MakeBody(At(0, 20.0f, 0));
  PropellerGroupDesc d;
  d.centre = btVector3(0, 1.6f, 1.0f);
  d.radius = 1.0f;
  d.height = 0.5f;
  VehiclePropellerGroup* g = v->AddPropellerGroup(d);
  g->SetStability(0.5f);
  for (int i = 0; i < 3; ++i) Tick(v);
  EXPECT_NEAR(0.53f, g->GetStability(), 1e-5f);
  WheelContactInfo info;
  EXPECT_FLOAT_EQ(0.0f, g->GetContactInfo(g->GetContactCount(), info));
  EXPECT_EQ(nullptr, info.object);
  ASSERT_TRUE(v->SetScale(btVector3(2, 2, 2), 1.0f));
  EXPECT_FLOAT_EQ(2.0f, g->GetRadius());
  EXPECT_FLOAT_EQ(1.0f, g->GetHeight());
}

}  // namespace vehiclepropeller_test

namespace vehiclepropeller_test {

TEST_F(VehiclePropellerTest, ACraftWithoutASpeedCapStaysFinite) {
  IVehiclePhysics* v = MakeCraft(At(0, 20.0f, 0));
  v->engineLimits.v[EngineLimits::kSecondaryCap] = 0.0f;
  v->engineLimits.v[EngineLimits::kSecondarySpeed] = 0.0f;
  Inputs().drive.throttle = 1.0f;
  Inputs().drive.lift = 1.0f;
  Run(60);
  for (u32 k = 0; k < v->PropellerCount(); ++k) EXPECT_TRUE(Finite(v->Propeller(k)->GetTotalForce())) << k;
  EXPECT_TRUE(Finite(v->body->body->getCenterOfMassPosition()));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
}

}  // namespace vehiclepropeller_test
}  // namespace Engine_VehiclePhysics_VehiclePropeller_test
