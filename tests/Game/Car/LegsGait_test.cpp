// The walking legs' gait: phases from the legs' places around the body (paired and phased schemes,
// 2+2, 9, 12 and 24 legs a side), the step clock that stops only once its period has run out, and the
// legs' state machines; a four-legged walker on the yard's floor plants its feet and steps when driven.
#include <cmath>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/LegsAnimationController.h"

namespace Game_Car_LegsGait_test {
namespace legsgait_test {

using car_test::CarFixture;

// `perSide` phased legs on each side, spread from front to back; the left ones mirrored.
std::vector<LegGaitInput> Ring(u32 perSide, bool stepping) {
  std::vector<LegGaitInput> legs;
  for (u32 side = 0; side < 2; ++side)
    for (u32 i = 0; i < perSide; ++i) {
      LegGaitInput in;
      in.present = true;
      in.stepping = stepping;
      in.mirrored = side == 1;
      const f32 z = -2.0f + 4.0f * (static_cast<f32>(i) + 0.5f) / static_cast<f32>(perSide);
      in.mountDirection = Vec3(side == 0 ? 1.0f : -1.0f, 0.0f, z);
      in.stepTime = 0.5f;
      in.contact = true;
      legs.push_back(in);
    }
  return legs;
}

TEST(LegsGait, PhaseCountsAndStepsFollowTheLegsASide) {
  struct Case {
    u32 perSide, phaseCount, phaseStep;
  };
  for (const Case& c : {Case{2, 2, 1}, Case{9, 9, 3}, Case{12, 6, 3}, Case{24, 8, 3}}) {
    SCOPED_TRACE(c.perSide);
    LegsAnimationControllerComponent legs;
    std::vector<LegGaitInput> in = Ring(c.perSide, true);
    legs.AssignGaitPhases(in.data(), static_cast<u32>(in.size()));
    EXPECT_EQ(legs.phaseCount, c.phaseCount);
    EXPECT_EQ(legs.phaseStep, c.phaseStep);
    EXPECT_FALSE(legs.needsInit);
    for (const LegGait& g : legs.legs) EXPECT_LT(g.phase, c.phaseCount);
  }
}

TEST(LegsGait, TwoAndTwoLegsStepInOppositeOrderOnTheTwoSides) {
  LegsAnimationControllerComponent legs;
  std::vector<LegGaitInput> in = Ring(2, true);
  legs.AssignGaitPhases(in.data(), 4);
  // Angles from the rear axis, largest first: right front (135°), right rear (45°), left rear (-45°),
  // left front (-135°). The right legs take 0 and 1; the left ones, in that order, (1 - 0 - 1 + 2) % 2
  // and (1 - 1 - 1 + 2) % 2.
  EXPECT_EQ(legs.legs[0].phase, 0u);
  EXPECT_EQ(legs.legs[1].phase, 1u);
  EXPECT_EQ(legs.legs[3].phase, 0u);
  EXPECT_EQ(legs.legs[2].phase, 1u);
  // Without phased legs the counts stay and the legs alternate 0, 1 in angle order.
  LegsAnimationControllerComponent paired;
  paired.phaseCount = 5;
  std::vector<LegGaitInput> p = Ring(2, false);
  paired.AssignGaitPhases(p.data(), 4);
  EXPECT_EQ(paired.phaseCount, 5u);
  u32 ones = 0;
  for (const LegGait& g : paired.legs) ones += g.phase;
  EXPECT_EQ(ones, 2u);
}

TEST(LegsGait, TheClockStopsOnlyWhenItsPeriodHasRunOutAndDrivenLegsStep) {
  LegsAnimationControllerComponent legs;
  std::vector<LegGaitInput> in = Ring(2, false);
  legs.AssignGaitPhases(in.data(), 4);
  for (LegGait& g : legs.legs) g.groundHit = true;
  LegGaitFrame f;
  f.dt = 0.1f;
  f.now = 10.0;
  bool toggle = false;
  // New legs on the ground plant.
  legs.UpdateGaitClock(f, in.data(), 4, toggle);
  for (const LegGait& g : legs.legs) EXPECT_EQ(g.state, kLegPlanted);
  EXPECT_TRUE(legs.standing);  // period 0 has run out at once
  // Driven: a period starts, one group lifts.
  f.inputs[0] = 1.0f;
  f.now += 0.1;
  EXPECT_TRUE(legs.UpdateGaitClock(f, in.data(), 4, toggle));
  EXPECT_FALSE(legs.standing);
  EXPECT_FLOAT_EQ(legs.period, 0.5f);
  f.now += 0.1;
  u32 stepping = 0;
  for (const LegGait& g : legs.legs) stepping += g.state == kLegStepping ? 1u : 0u;
  EXPECT_EQ(stepping, 2u);  // one group of the paired legs lifts as the period starts
  f.now += 0.1;
  legs.UpdateGaitClock(f, in.data(), 4, toggle);
  // Input released mid-period: the clock keeps running to the period's end, then stands.
  f.inputs[0] = 0.0f;
  f.now += 0.1;
  legs.UpdateGaitClock(f, in.data(), 4, toggle);
  EXPECT_FALSE(legs.standing);
  for (int i = 0; i < 5; ++i) {
    f.now += 0.1;
    legs.UpdateGaitClock(f, in.data(), 4, toggle);
  }
  EXPECT_TRUE(legs.standing);
  EXPECT_EQ(legs.phaseIndex, -1);
  // A leg that loses contact goes airborne with the air timeout.
  in[0].contact = false;
  f.now += 0.1;
  legs.UpdateGaitClock(f, in.data(), 4, toggle);
  EXPECT_EQ(legs.legs[0].state, kLegAirborne);
  EXPECT_DOUBLE_EQ(legs.legs[0].airTimeout, f.now + 2.0);
}

TEST(LegsGait, PhasedLegsStepInTurnAndLandAfterAPeriod) {
  LegsAnimationControllerComponent legs;
  std::vector<LegGaitInput> in = Ring(2, true);
  legs.AssignGaitPhases(in.data(), 4);
  for (LegGait& g : legs.legs) {
    g.groundHit = true;
    g.state = kLegPlanted;
  }
  LegGaitFrame f;
  f.dt = 0.05f;
  f.now = 20.0;
  f.inputs[0] = 1.0f;
  bool toggle = false;
  u32 steps[4] = {};
  u32 landings = 0;
  for (int i = 0; i < 60; ++i) {
    f.now += 0.05;
    legs.UpdateGaitClock(f, in.data(), 4, toggle);
    for (u32 j = 0; j < 4; ++j) {
      steps[j] += legs.legs[j].state == kLegStepping ? 1u : 0u;
      landings += legs.legs[j].justLanded ? 1u : 0u;
    }
  }
  for (u32 j = 0; j < 4; ++j) EXPECT_GT(steps[j], 0u) << j;
  EXPECT_GT(landings, 0u);
  EXPECT_GE(legs.phaseIndex, 0);
}

class LegsOnThePlane : public CarFixture {};

TEST_F(LegsOnThePlane, AFourLeggedWalkerPlantsItsFeetAndStepsWhenDriven) {
  StartYard();
  CarPartsTally::Reset();
  Car* car = MakeFourLeggedWalker();
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->VerticalLegs().Size(), 4u);
  ASSERT_NE(car->Vehicle(), nullptr);
  bool planted = false, stepped = false;
  bool sides[2] = {false, false};
  bool midStep = false;
  WalkerController* walker = car->Vehicle()->GetWalkerController();
  ASSERT_NE(walker, nullptr);
  u32 wasStepping[4] = {}, liftedIntoAStep = 0;
  for (int i = 0; i < 240; ++i) {
    walker->forwardTracker.value = i > 60 ? 1.0f : 0.0f;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    Frames(1, true);
    car->Think();  // the car's own frame work, which the yard's frames do not schedule
    const LegsAnimationControllerComponent* legs = LegsAnimationControllerComponentType::Get(car);
    if (!legs) continue;
    ASSERT_EQ(legs->legs.Size(), 4u);
    for (u32 j = 0; j < 4; ++j) {
      const LegGait& g = legs->legs[j];
      planted = planted || g.state == kLegPlanted;
      stepped = stepped || g.state == kLegStepping;
      if (g.state == kLegStepping && !wasStepping[j]) ++liftedIntoAStep;
      wasStepping[j] = g.state == kLegStepping;
      // The physics leg walks in the gait's state: its rows and the walker's stabilisation test it.
      EXPECT_EQ(car->VerticalLegs()[j].unit->GetWalkState(), static_cast<i32>(g.state)) << i << " " << j;
    }
    // The walker's step progress is the share of the running period; its step side alternates.
    ASSERT_GT(legs->period, 0.0f);
    EXPECT_FLOAT_EQ(walker->stepProgress, legs->elapsed / legs->period);
    midStep = midStep || (walker->stepProgress > 0.1f && walker->stepProgress < 0.9f);
    if (i > 60) sides[walker->reversed ? 1 : 0] = true;
  }
  EXPECT_TRUE(planted);
  EXPECT_TRUE(stepped);
  EXPECT_TRUE(midStep);
  EXPECT_TRUE(sides[0] && sides[1]) << "the step side alternates from one period to the next";
  // The battle's tally: one walking car, and every leg's lift into a step.
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::Legs).carried, 1u);
  EXPECT_GT(liftedIntoAStep, 0u);
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::Legs).acted, liftedIntoAStep);
  CarPartsTally::Reset();
}

}  // namespace legsgait_test
}  // namespace Game_Car_LegsGait_test
