// Walkers by description: the construction rules and their curves, a four-legged walker that stands
// and walks with its row plan kept, the brake dip, the timed stop and the position hold.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_WalkerController_test {
using namespace vehicle_test;

namespace walker_test {

VerticalLegDesc Leg(f32 x, f32 z) {
  VerticalLegDesc d;
  d.mountPoint = btVector3(x, 0.8f, z);
  d.footPoint = btVector3(x, 0.0f, z);
  d.stepRadius = 0.3f;
  d.height = 1.0f;
  d.suspensionLength = 0.5f;
  d.tractionForward = 30000.0f;
  d.tractionSide = 30000.0f;
  d.tractionTurn = 30000.0f;
  return d;
}

class WalkerTest : public VehicleFixture {
 protected:
  // Legs at the corners of a `w` x `l` rectangle around the chassis' centre of mass (car x 0, z 1).
  IVehiclePhysics* MakeWalker(const Pose& at, f32 w = 1.0f, f32 l = 1.0f) {
    IVehiclePhysics* v = MakeBody(at);
    for (f32 x : {-0.5f * w, 0.5f * w})
      for (f32 z : {1.0f - 0.5f * l, 1.0f + 0.5f * l}) EXPECT_NE(nullptr, v->AddVerticalLeg(Leg(x, z)));
    return v;
  }
};

TEST(WalkerRulesTest, TheRuleCurvesGiveTheirPoints) {
  btVector3 rotation[3] = {{0, 1, 0}, {1, 1, 0}, {1, 0.7f, 0}};
  EXPECT_NEAR(0.925f, BezierPoint2(rotation, 3, 0.5f).y(), 1e-6f);
  btVector3 stability[3] = {{0, 1, 0}, {1, 1, 0}, {1, 0.1f, 0}};
  EXPECT_NEAR(0.775f, BezierPoint2(stability, 3, 0.5f).y(), 1e-6f);
  btVector3 traction[5] = {{0, 1, 0}, {0.5f, 0.9f, 0}, {0.75f, 0.5f, 0}, {1, 0.75f, 0}, {1, 0.35f, 0}};
  EXPECT_NEAR(0.684375f, BezierPoint2(traction, 5, 0.5f).y(), 1e-6f);
}

TEST_F(WalkerTest, LayoutsAreGradedByTheirRules) {
  struct Case {
    f32 w, l;
    u32 lineZ, lineX;
    f32 rawTraction;
  };
  // A 1 x 1 square is Best everywhere; a 4 m long stance is Bad along z (traction 0.35).
  const Case cases[] = {{1.0f, 1.0f, kRuleBest, kRuleBest, 1.0f}, {1.0f, 4.0f, kRuleBad, kRuleBest, 0.35f}};
  for (const Case& c : cases) {
    IVehiclePhysics* v = MakeWalker(At(0, 0.5f, 0), c.w, c.l);
    WalkerController* walker = v->GetWalkerController();
    walker->EvaluateConstructionRules();
    EXPECT_EQ(4, walker->walkerCount);
    EXPECT_EQ(c.lineZ, walker->GetPositionRules() & 3u) << c.l;
    EXPECT_EQ(c.lineX, (walker->GetPositionRules() >> 2) & 3u) << c.l;
    EXPECT_FLOAT_EQ(c.rawTraction, walker->GetRawTractionCoef()) << c.l;
    RemoveCar(v);
  }
  // Two legs: no area rule, so the position result is the worse line grade.
  IVehiclePhysics* two = MakeBody(At(0, 0.5f, 0));
  two->walkerLegCountLow = 4;  // at or above the leg count: no leg-count scaling
  two->AddVerticalLeg(Leg(-0.5f, 1.0f));
  two->AddVerticalLeg(Leg(0.5f, 1.0f));
  WalkerController* walker = two->GetWalkerController();
  walker->EvaluateConstructionRules();
  EXPECT_EQ(kRuleBest, (walker->GetPositionRules() >> 12) & 3u);
  EXPECT_FLOAT_EQ(2.0f - walker->GetRawStabilityCoef(), walker->GetStabilityCoef());
}

TEST_F(WalkerTest, AFourLeggedWalkerStandsAndWalks) {
  IVehiclePhysics* v = MakeWalker(At(0, 0.3f, 0), 1.6f, 2.0f);
  auto& vp = static_cast<VehiclePhysics&>(*v);
  btRigidBody* body = v->body->body;
  Run(120);
  for (u32 k = 0; k < v->VerticalLegCount(); ++k) EXPECT_NE(nullptr, v->VerticalLeg(k)->GetContactObject()) << k;
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.95f);
  // The body stands on its legs, above the ground by about the legs' height.
  EXPECT_GT(body->getCenterOfMassPosition().y(), 1.0f);
  const btVector3 start = body->getCenterOfMassPosition();
  Inputs().drive.throttle = 1.0f;
  for (int i = 0; i < 180; ++i) {
    Run(1);
    ASSERT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  }
  EXPECT_LT((body->getCenterOfMassPosition() - start).z(), -2.0f);
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.9f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(WalkerTest, TheBrakeDipsAndRecoversAndAStopHoldsTheTurnGait) {
  IVehiclePhysics* v = MakeWalker(At(0, 0.3f, 0), 1.6f, 2.0f);
  WalkerController* walker = v->GetWalkerController();
  Inputs().drive.throttle = 1.0f;
  Run(30);
  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  Run(1);
  EXPECT_FLOAT_EQ(-1.3f, walker->brakeDip);
  Run(17);
  EXPECT_LT(walker->brakeDip, 0.0f);
  Run(1);
  EXPECT_FLOAT_EQ(0.0f, walker->brakeDip);

  walker->StartStop(0.0f);
  EXPECT_FALSE(walker->stopActive);
  walker->StartStop(0.5f);
  EXPECT_TRUE(walker->stopActive);
  const u32 half = static_cast<u32>(0.25f / m_world->FixedStep());
  Run(half);
  EXPECT_EQ(3, walker->gaitState);
  EXPECT_TRUE(walker->stopActive);
  Run(half + 2);
  EXPECT_FALSE(walker->stopActive);
}

TEST_F(WalkerTest, APositionHoldAddsItsRowsAndItsErrorsDecayNearTheMark) {
  IVehiclePhysics* v = MakeWalker(At(0, 0.3f, 0), 1.6f, 2.0f);
  auto& vp = static_cast<VehiclePhysics&>(*v);
  WalkerController* walker = v->GetWalkerController();
  Run(60);
  const u32 free = vp.RowsPlanned();
  walker->SetHoldPosition();
  Run(1);
  EXPECT_EQ(free + 2, vp.RowsPlanned());
  v->walkerHeightLimit = 1.0f;
  Run(1);
  EXPECT_EQ(free + 3, vp.RowsPlanned());
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  // Standing on the mark the accumulated errors shrink.
  Run(60);
  EXPECT_LT(walker->holdErrorX, 1.0f);
  walker->ClearHoldPosition();
  Run(1);
  EXPECT_FLOAT_EQ(0.0f, walker->holdErrorX);
}

}  // namespace walker_test

namespace walker_test {

TEST_F(WalkerTest, BadLegsAreRefusedAndOddLayoutsStayFinite) {
  IVehiclePhysics* v = MakeBody(At(0, 0.5f, 0));
  VerticalLegDesc bad = Leg(0, 1);
  bad.stepRadius = 0.0f;
  EXPECT_EQ(nullptr, v->AddVerticalLeg(bad));
  bad = Leg(0, 1);
  bad.height = NAN;
  EXPECT_EQ(nullptr, v->AddVerticalLeg(bad));
  // One leg: ln 1 = 0 scales nothing; three legs in a line have no area: the aspect rule is Bad.
  v->walkerLegCountHigh = 8;
  ASSERT_NE(nullptr, v->AddVerticalLeg(Leg(0.0f, 1.0f)));
  WalkerController* walker = v->GetWalkerController();
  walker->EvaluateConstructionRules();
  EXPECT_TRUE(std::isfinite(walker->GetStabilityCoef()) && std::isfinite(walker->GetTractionCoef()));
  EXPECT_FLOAT_EQ(walker->GetRawTractionCoef(), walker->GetTractionCoef());
  ASSERT_NE(nullptr, v->AddVerticalLeg(Leg(0.0f, 0.5f)));
  ASSERT_NE(nullptr, v->AddVerticalLeg(Leg(0.0f, 1.5f)));
  walker->EvaluateConstructionRules();
  EXPECT_EQ(kRuleBad, (walker->GetPositionRules() >> 6) & 3u);
  EXPECT_TRUE(std::isfinite(walker->GetStabilityCoef()) && std::isfinite(walker->GetRotationSpeedCoef()));
}

}  // namespace walker_test
}  // namespace Engine_VehiclePhysics_WalkerController_test
