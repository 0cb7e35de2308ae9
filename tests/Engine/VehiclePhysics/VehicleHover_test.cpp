// Hover cars by description: refused descriptions, the long probe, the hovering coefficient on fixed
// ground, gliding rows in the air, a car that floats at its jets' height, drives and keeps its row plan,
// and the hover stabilisation row of a tilted car.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Engine/VehiclePhysics/VehicleHover.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehicleHover_test {
using namespace vehicle_test;

namespace vehiclehover_test {

HoverDesc Hover(f32 x, f32 z, f32 height = 1.0f) {
  HoverDesc d;
  d.normal.jetCount = 1;
  d.normal.jetPoints[0] = btVector3(x, 0.6f, z);
  d.normal.params.height = height;
  d.normal.params.hardHeight = 0.2f;
  d.normal.params.radius = 0.3f;
  d.normal.params.tractionZ = 20.0f;
  d.normal.params.tractionX = 20.0f;
  d.normal.params.tractionRot = 20.0f;
  d.normal.params.rotDamping = 0.5f;
  return d;
}

class VehicleHoverTest : public VehicleFixture {
 protected:
  IVehiclePhysics* MakeHoverCar(const Pose& at) {
    IVehiclePhysics* v = MakeBody(at);
    for (f32 x : {-1.0f, 1.0f})
      for (f32 z : {-0.5f, 2.5f}) EXPECT_NE(nullptr, v->AddHover(Hover(x, z)));
    return v;
  }
};

TEST_F(VehicleHoverTest, HoversWithoutJetsRadiusOrHeightAreRefused) {
  IVehiclePhysics* v = MakeBody(At(0, 0.2f, 0));
  struct Case {
    u32 jets;
    f32 radius, height;
  };
  const Case cases[] = {{0, 0.3f, 1.0f}, {9, 0.3f, 1.0f}, {1, 0.0f, 1.0f}, {1, 0.3f, -1.0f}, {1, NAN, 1.0f}};
  for (const Case& c : cases) {
    HoverDesc d = Hover(0, 0);
    d.normal.jetCount = c.jets;
    d.normal.params.radius = c.radius;
    d.normal.params.height = c.height;
    EXPECT_EQ(nullptr, v->AddHover(d)) << c.jets << " " << c.radius << " " << c.height;
  }
  EXPECT_EQ(0u, v->HoverCount());
  VehicleHover* h = v->AddHover(Hover(0, 0));
  ASSERT_NE(nullptr, h);
  v->RemoveHover(h);
  EXPECT_EQ(0u, v->HoverCount());
}

TEST_F(VehicleHoverTest, AJetProbesTenMetresButTakesGroundOnlyWithinItsHeight) {
  // Jets 5 m above the ground: the hit is found, no ground is taken, and the car glides.
  IVehiclePhysics* v = MakeBody(At(0, 4.4f, 0));
  VehicleHover* h = v->AddHover(Hover(0, 1.0f));
  ASSERT_NE(nullptr, h);
  auto& vp = static_cast<VehiclePhysics&>(*v);
  v->UpdateControls(DriveInputs{}, false, 0.0f, 0.0f, false, false, DriveModifiers{});
  EXPECT_NEAR(5.0f, h->Jet(0).hitDistance, 0.05f);
  EXPECT_EQ(nullptr, h->Jet(0).groundObject);
  EXPECT_FALSE(h->HasGroundContact());
  Run(1);
  // One gliding row per jet and the turn row.
  EXPECT_EQ(2u, vp.RowsPlanned());
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
}

TEST_F(VehicleHoverTest, AHoverCarFloatsAtItsJetHeightDrivesAndKeepsItsRowPlan) {
  IVehiclePhysics* v = MakeHoverCar(At(0, 1.2f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  btRigidBody* body = v->body->body;
  Run(240);
  for (u32 k = 0; k < 4; ++k) {
    const HoverJet& j = v->Hover(k)->Jet(0);
    EXPECT_NE(nullptr, j.groundObject) << k;
    EXPECT_GT(j.hitDistance, 0.4f) << k;
    EXPECT_LT(j.hitDistance, 1.3f) << k;
    EXPECT_FLOAT_EQ(1.0f, j.hoveringCoef) << k;
  }
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  EXPECT_EQ(4u * 3u, vp.RowsPlanned());  // support, hard stop and turn per hover
  f32 length = 0.0f, width = 0.0f;
  v->GetHoverFootprint(length, width);
  EXPECT_FLOAT_EQ(3.0f, length);
  EXPECT_FLOAT_EQ(2.0f, width);
  EXPECT_EQ(4u, v->GetHoverPointCount());

  const btVector3 start = body->getCenterOfMassPosition();
  Inputs().drive.throttle = 1.0f;
  Run(240);
  const btVector3 moved = body->getCenterOfMassPosition() - start;
  EXPECT_LT(moved.z(), -5.0f);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.9f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(VehicleHoverTest, ATiltedHoverCarGetsTheStabilisationRowByItsFootprint) {
  IVehiclePhysics* v = MakeHoverCar(At(0, 1.2f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  btRigidBody* body = v->body->body;
  Run(120);
  EXPECT_EQ(12u, vp.RowsPlanned());
  btTransform t = body->getCenterOfMassTransform();
  t.setRotation(btQuaternion(btVector3(0, 0, 1), 0.3f));
  body->setCenterOfMassTransform(t);
  body->setAngularVelocity(btVector3(0, 0, 0));
  Run(1);
  // The raised side's jets may lose their ground; the plan is each hover's rows and the one row more.
  u32 expected = 1;
  for (u32 k = 0; k < v->HoverCount(); ++k) {
    const VehicleHover* h = v->Hover(k);
    expected += h->HasGroundContact() ? 2 * h->GroundedJets() + 1 : h->GetJetCount() + 1;
  }
  EXPECT_EQ(expected, vp.RowsPlanned());
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  // The footprint's smaller side (2 m) is at most the zone's least side length: the least strength.
  ASSERT_LE(2.0f, Car_Hover_StabilizationZoneSideLengthMin.value.f);
  EXPECT_FLOAT_EQ(Car_Hover_StabilizationMin.value.f, v->GetHoverStabilization());
}

}  // namespace vehiclehover_test
}  // namespace Engine_VehiclePhysics_VehicleHover_test
