// The hopping wheel's two suspensions, its toggle gate and the car taking the target shape; the
// wheeling leg's switch cycle; both parts' network state and their activation through the car.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/MovementToggleParts.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/App/LevelTestSupport.h"

namespace Game_Skills_MovementToggleParts_test {
namespace {

const char* const kToggleDefs = R"(
Def.Hop = { class = "HoppingWheel", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 },
            activation_delay = 0.05, susp_length = 0.6, softMargin = 0.3,
            special_params = { 7, { susp_length = 0.9, softMargin = 0.5 } } }
Def.FlatHop = { class = "HoppingWheel", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 },
                activation_delay = 0.5, softMargin = 0.2 }
Def.WheelLeg = { class = "WheelingLeg", type = "WheelingLeg", radius = 0.4, width = 0.3, physics = { mass = 60 },
                 switch_to_leg_sound = "leg", switch_to_wheel_sound = "wheel" }
)";

class MovementToggleTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kToggleDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
  }
  const CarWheelRecord* WheelOf(const Car& car, const EngineEntity& part) {
    for (const CarWheelRecord& w : car.Wheels())
      if (w.part == part.Handle()) return &w;
    return nullptr;
  }
};

TEST_F(MovementToggleTest, HoppingWheelTakesBothRecordsAndTheCarFollowsTheToggle) {
  LogLines log;
  HoppingWheel* flat = AsHoppingWheel(Make("FlatHop", At(Vec3()), nullptr));
  ASSERT_NE(flat, nullptr);
  EXPECT_TRUE(log.Has("HoppingWheel::RefreshWheelSuspension: FlatHop: Hopping wheel doesn't have the second set of "
                      "suspension parameters defined for the lowered state.",
                      LOG_WARNING));
  EXPECT_FLOAT_EQ(flat->lowered.restLength, 0.2f);
  EXPECT_FLOAT_EQ(flat->activationDelay, 0.5f);

  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  HoppingWheel* hop = AsHoppingWheel(Make("Hop", At(Vec3(0, 1.8f, 2.4f)), &m_wheel));
  ASSERT_NE(hop, nullptr);
  EXPECT_FLOAT_EQ(hop->activationDelay, 0.1f);  // 0.05 counts as 0.1
  // Raised from the main keys, lowered from the first table of "special_params" (the 7 is skipped).
  EXPECT_FLOAT_EQ(hop->raised.maxLength, 0.6f);
  EXPECT_FLOAT_EQ(hop->raised.restLength, 0.3f);
  EXPECT_FLOAT_EQ(hop->lowered.maxLength, 0.9f);
  EXPECT_FLOAT_EQ(hop->lowered.restLength, 0.5f);
  EXPECT_FLOAT_EQ(hop->lowered.springImpulseCoefficient, 20.0f);  // a default of the record
  ASSERT_TRUE(car->AddPart(hop));
  InitPhysics(car);
  car->RefreshParts(true);
  const CarWheelRecord* w = WheelOf(*car, *hop);
  ASSERT_TRUE(w && w->unit);
  EXPECT_FLOAT_EQ(w->unit->GetRestLength(), 0.3f);
  EXPECT_EQ(car->m_hoppingWheelCount, 1u);
  EXPECT_TRUE(hop->IsToggledOn());

  // The press goes through the car's part activation.
  CarPartActivation* activation = CarPartActivation::Get();
  ASSERT_NE(activation, nullptr);
  EXPECT_EQ(activation->ClassOf(*hop), CarPartClass::HoppingWheel);
  car->m_partChangePending = false;
  EXPECT_FALSE(activation->Activate(*hop, 0));  // a release toggles nothing
  ASSERT_TRUE(activation->Activate(*hop, 1));
  EXPECT_FALSE(hop->raisedTarget);
  EXPECT_TRUE(car->m_partChangePending);
  EXPECT_TRUE(hop->IsToggledOn());  // applied at the next think
  g_FrameTimer.gameTime += 0.05;
  EXPECT_FALSE(hop->RequestActivation());  // within the delay
  hop->Think();
  EXPECT_FALSE(hop->IsToggledOn());
  EXPECT_FLOAT_EQ(w->unit->GetRestLength(), 0.5f);
  // A unit made again takes the target shape's record.
  SuspensionPreset rebuilt;
  ASSERT_TRUE(CarWheelHeights().wheelSuspension(*hop, &rebuilt));
  EXPECT_FLOAT_EQ(rebuilt.restLength, 0.5f);
  EXPECT_FALSE(CarWheelHeights().wheelSuspension(*car, &rebuilt));  // not a hopping wheel: the definition's
  g_FrameTimer.gameTime += 0.06;
  ASSERT_TRUE(hop->RequestActivation());
  hop->Think();
  EXPECT_TRUE(hop->IsToggledOn());
  EXPECT_FLOAT_EQ(w->unit->GetRestLength(), 0.3f);
}

TEST_F(MovementToggleTest, WheelingLegSwitchesOverTheSwitchTimeAndWraps) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  WheelingLeg* leg = AsWheelingLeg(Make("WheelLeg", At(Vec3(0, 1.5f, 2.4f)), nullptr));
  ASSERT_NE(leg, nullptr);
  ASSERT_TRUE(car->AddPart(leg));
  EXPECT_EQ(CarPartActivation::Get()->ClassOf(*leg), CarPartClass::WheelingLeg);
  EXPECT_EQ(leg->mode, WheelingLeg::kWheel);
  EXPECT_EQ(CarWheelHeights().wheelingLegMode(*leg), 2);
  EXPECT_EQ(CarWheelHeights().wheelingLegMode(*car), -1);
  EXPECT_FLOAT_EQ(leg->GetCooldownTime(), 1.2f);
  // mode before, whether the press is taken, mode after, toggled on (a wheel) after.
  struct Step {
    i32 before;
    bool taken;
    i32 after;
    bool wheel;
  };
  const Step steps[] = {{2, true, 3, true}, {3, false, 3, true}, {0, true, 1, false}, {1, false, 1, false}};
  for (const Step& s : steps) {
    if (s.before == 0) {
      // The switch to a leg completes once its time has run (3 wraps to 0).
      g_FrameTimer.gameTime += leg->GetCooldownTime();
      leg->Think();
      EXPECT_EQ(leg->mode, 0);
      EXPECT_EQ(leg->switchEnd, 0.0);
      EXPECT_FALSE(leg->IsToggledOn());
    }
    ASSERT_EQ(leg->mode, s.before);
    car->m_partChangePending = false;
    EXPECT_EQ(CarPartActivation::Get()->Activate(*leg, 1), s.taken) << s.before;
    EXPECT_EQ(leg->mode, s.after);
    EXPECT_EQ(leg->IsToggledOn(), s.wheel);
    EXPECT_EQ(car->m_partChangePending, s.taken);
  }
  EXPECT_TRUE(leg->IsCoolingDown());
  EXPECT_NEAR(leg->GetCooldownLeft(), 1.2f, 1e-4f);
  g_FrameTimer.gameTime += 0.6;
  leg->Think();
  EXPECT_EQ(leg->mode, 1);  // not yet
  g_FrameTimer.gameTime = leg->switchEnd;
  leg->Think();
  EXPECT_EQ(leg->mode, 2);
  EXPECT_TRUE(car->m_partChangePending);
  EXPECT_FALSE(leg->IsCoolingDown());
}

TEST_F(MovementToggleTest, StatesTravelAndABadStateChangesNothing) {
  SnapshotContext context;
  context.serverTime = 100.0;
  HoppingWheel* hop = AsHoppingWheel(Make("Hop", At(Vec3()), nullptr));
  HoppingWheel* hopCopy = AsHoppingWheel(Make("Hop", At(Vec3()), nullptr));
  ASSERT_TRUE(hop && hopCopy);
  hop->raisedTarget = false;
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  hop->WriteNetState(context, w);
  BitStreamDelta r(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(hopCopy->ReadNetState(context, r));
  EXPECT_FALSE(hopCopy->raisedTarget);
  EXPECT_TRUE(hopCopy->raisedCurrent);  // the think applies it

  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  WheelingLeg* leg = AsWheelingLeg(Make("WheelLeg", At(Vec3()), nullptr));
  WheelingLeg* copy = AsWheelingLeg(Make("WheelLeg", At(Vec3(0, 1.5f, 2.4f)), nullptr));
  ASSERT_TRUE(car && leg && copy);
  ASSERT_TRUE(car->AddPart(copy));
  leg->mode = WheelingLeg::kToWheel;
  leg->switchEnd = 101.0;  // one second after the snapshot, on the server's clock
  BitStream legOut;
  BitStreamDelta lw(nullptr, nullptr, &legOut, nullptr);
  leg->WriteNetState(context, lw);
  car->m_partChangePending = false;
  BitStreamDelta lr(nullptr, nullptr, nullptr, &legOut);
  ASSERT_TRUE(copy->ReadNetState(context, lr));
  EXPECT_EQ(copy->mode, 1);
  EXPECT_DOUBLE_EQ(copy->switchEnd, g_FrameTimer.gameTime + 1.0);
  EXPECT_TRUE(car->m_partChangePending);  // a new shape rebuilds the running gear

  // A cut-off state and a switch end that is no number: refused, the copy keeps its mode.
  BitStream shortOut;
  BitStreamDelta sr(nullptr, nullptr, nullptr, &shortOut);
  EXPECT_FALSE(copy->ReadNetState(context, sr));
  EXPECT_EQ(copy->mode, 1);
  leg->switchEnd = std::numeric_limits<f64>::quiet_NaN();
  leg->mode = WheelingLeg::kLeg;
  BitStream nanOut;
  BitStreamDelta nw(nullptr, nullptr, &nanOut, nullptr);
  leg->WriteNetState(context, nw);
  LogLines log;
  BitStreamDelta nr(nullptr, nullptr, nullptr, &nanOut);
  EXPECT_FALSE(copy->ReadNetState(context, nr));
  EXPECT_EQ(copy->mode, 1);
  EXPECT_TRUE(log.Has("switch end is not finite", LOG_ERROR));
}

TEST_F(MovementToggleTest, AStartingRepairBringsTheRaisedHoppingWheelsDown) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  HoppingWheel* raised = AsHoppingWheel(Make("Hop", At(Vec3(-1, 1.8f, 2.4f)), &m_wheel));
  HoppingWheel* lowered = AsHoppingWheel(Make("Hop", At(Vec3(1, 1.8f, 2.4f)), &m_wheel));
  ASSERT_NE(raised, nullptr);
  ASSERT_NE(lowered, nullptr);
  ASSERT_TRUE(car->AddPart(raised));
  ASSERT_TRUE(car->AddPart(lowered));
  InitPhysics(car);
  lowered->raisedCurrent = lowered->raisedTarget = false;
  // A damaged car with the repair block: the repair starts on its own kit-free road.
  car->m_netBattle.repairActive = true;
  car->m_netBattle.repairProgressMax = 1000.0f;
  car->SetRepairProgress(100.0f);
  car->m_partChangePending = false;
  car->StartRepair(false);
  ASSERT_EQ(car->m_repairState, 2);
  EXPECT_FALSE(raised->raisedTarget);
  EXPECT_FALSE(lowered->raisedTarget);
  EXPECT_TRUE(car->m_partChangePending);
}

// The battle's module effects count a hopping wheel's taken toggles and a wheeling leg's finished switches;
// a refused press counts nothing.
TEST_F(MovementToggleTest, TheEffectsTallyCountsTogglesAndFinishedSwitches) {
  using ModuleEffects::Effect;
  ModuleEffects::Reset();
  HoppingWheel* hop = AsHoppingWheel(Make("FlatHop", At(Vec3()), nullptr));
  ASSERT_NE(hop, nullptr);
  EXPECT_TRUE(hop->RequestActivation());
  EXPECT_FALSE(hop->RequestActivation());  // within its activation delay
  EXPECT_EQ(ModuleEffects::Of(Effect::WheelToggles), 1u);
  g_FrameTimer.gameTime += hop->activationDelay;
  EXPECT_TRUE(hop->RequestActivation());
  EXPECT_EQ(ModuleEffects::Of(Effect::WheelToggles), 2u);

  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  WheelingLeg* leg = AsWheelingLeg(Make("WheelLeg", At(Vec3(0, 1.5f, 2.4f)), nullptr));
  ASSERT_NE(leg, nullptr);
  ASSERT_TRUE(car->AddPart(leg));
  ASSERT_TRUE(leg->RequestActivation());
  EXPECT_FALSE(leg->RequestActivation());
  leg->Think();
  EXPECT_EQ(ModuleEffects::Of(Effect::LegSwitches), 0u) << "still switching";
  g_FrameTimer.gameTime = leg->switchEnd;
  leg->Think();
  EXPECT_EQ(ModuleEffects::Of(Effect::LegSwitches), 1u);
  leg->Think();
  EXPECT_EQ(ModuleEffects::Of(Effect::LegSwitches), 1u);
}

// A key's press of the group (the command's flag false: not a gamepad's) switches both toggles, as a
// gamepad's does.
TEST_F(MovementToggleTest, AKeysPressOfTheGroupSwitchesTheToggles) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  HoppingWheel* hop = AsHoppingWheel(Make("Hop", At(Vec3(0, 1.8f, 2.4f)), &m_wheel));
  WheelingLeg* leg = AsWheelingLeg(Make("WheelLeg", At(Vec3(0, 1.5f, -2.4f)), nullptr));
  ASSERT_TRUE(hop && leg);
  ASSERT_TRUE(car->AddPart(hop));
  ASSERT_TRUE(car->AddPart(leg));
  InitPhysics(car);
  car->RefreshParts(true);
  const u32 group = WeaponGroupComponent::GetGroup(hop);
  ASSERT_EQ(WeaponGroupComponent::GetGroup(leg), group);
  ASSERT_TRUE(hop->raisedTarget);
  ASSERT_EQ(leg->mode, WheelingLeg::kWheel);
  car->FireGroupParts(static_cast<i32>(group), false);
  EXPECT_FALSE(hop->raisedTarget);
  EXPECT_EQ(leg->mode, WheelingLeg::kToLeg);
  g_FrameTimer.gameTime += 0.2;
  car->FireGroupParts(static_cast<i32>(group), true);
  EXPECT_TRUE(hop->raisedTarget);
  EXPECT_EQ(leg->mode, WheelingLeg::kToLeg) << "a switch under way refuses the press";
}

}  // namespace
}  // namespace Game_Skills_MovementToggleParts_test
