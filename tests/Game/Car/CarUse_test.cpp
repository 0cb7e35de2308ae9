// Control command 5: the precedence of the use actions, and what a repair start and stop do.
#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarUse_test {
namespace caruse_test {

using car_test::CarFixture;

// The stub hooks in SetUp read these switches and raise these counters. They live at file level
// because a lambda without captures can reach nothing on the test's stack, and SetUp clears them
// since they outlast each test.
bool s_jack = false;
i32 s_interaction = 0;
bool s_usable = false;
u32 s_lifts = 0;
u32 s_requests = 0;

class CarUseActions : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_jack = false;
    s_interaction = 0;
    s_usable = false;
    s_lifts = s_requests = 0;
    CarUse().liftingJackAvailable = [](const Car&) { return s_jack; };
    CarUse().interactionKind = [](const Car&) { return s_interaction; };
    CarUse().usableInReach = [](const Car&, bool) { return s_usable; };
    CarUse().liftWithJack = [](Car&, Car&) { ++s_lifts; };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
  }
  void TearDown() override {
    // The hooks are shared by the whole program, so a stub left in place would answer for the next
    // test's car. The weapon service is put back too, for the test that replaces its fire request.
    CarUse() = CarUseHooks{};
    CarWeapons() = CarWeaponsService{};
    CarFixture::TearDown();
  }
  Car* m_car = nullptr;
};

// Without an override the car reads its interaction user: the found object's use mode is the kind
// when the object lets the car's player use it.
TEST_F(CarUseActions, TheInteractionTargetIsTheFoundUsableObjectWhileItAcceptsThePlayer) {
  ASSERT_NE(m_car, nullptr);
  // SetUp's stub would hide the component, so it is dropped to let the car look at its interaction
  // user.
  CarUse().interactionKind = nullptr;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(m_car, 4));
  InteractionUserComponent* user = InteractionUserComponentType::GetOrAdd(m_car);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(m_car->GetInteractionTarget(), nullptr);
  EngineEntity* door = Make("PropPart", At(Vec3(3, 0, 0)), nullptr);
  ASSERT_NE(door, nullptr);
  UsableComponent* usable = UsableComponentType::GetOrAdd(door);
  ASSERT_NE(usable, nullptr);
  usable->useMode = 1;
  // Only a handle is stored. That is why removing the door further down is enough to lose the
  // target, with nobody clearing this field.
  user->found = door->Handle();
  EXPECT_EQ(m_car->GetInteractionTarget(), door);
  EXPECT_EQ(m_car->GetUseAction(), CarUseAction::UseTargetKind1);
  usable->useMode = 2;
  EXPECT_EQ(m_car->GetUseAction(), CarUseAction::UseTarget);
  // Player 4 is bit 4, so the mask becomes 0xFFFFFFEF and shuts out this player alone. The kind
  // drops to 0 and, with no usable object and no repair to fall back on, the action is Nothing.
  usable->enabledMask = ~(1u << 4);  // not for this player
  EXPECT_EQ(m_car->InteractionTargetKind(), 0);
  EXPECT_EQ(m_car->GetUseAction(), CarUseAction::Nothing);
  door->Remove();
  EXPECT_EQ(m_car->GetInteractionTarget(), nullptr);
}

// Conditions are piled up from the weakest to the strongest and the earlier ones stay set, so each
// expectation shows the new one beating all those before it. Reordering the steps would lose that
// proof.
TEST_F(CarUseActions, FirstMatchWins) {
  ASSERT_NE(m_car, nullptr);
  Car& c = *m_car;
  // A repair in a possible state to start: active, progress below its maximum, kit left.
  c.m_netBattle.repairActive = true;
  c.m_netBattle.repairProgressMax = 10.0f;
  c.m_netBattle.repairProgress = 0;
  c.m_netBattle.repairKit = 1.0f;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::StartRepair);
  s_usable = true;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::UseObject);
  s_interaction = 1;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::UseTargetKind1);
  s_interaction = 3;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::UseTarget);
  // The need for a jack outranks the target found. Whether one is at hand then decides between
  // reporting the lack and lifting the car.
  c.m_netSetup.needsJack = true;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::NeedsJack);
  s_jack = true;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::LiftSelf);
  // Repair stops come before the blocked controls and the jack.
  c.m_parkingBrakeForced = true;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::Nothing);
  c.m_repairState = 2;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::StopRepair);
  c.m_repairState = 4;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::StopRepairingOther);
  // A destroyed car does nothing, even with a repair of another still in state 4.
  c.m_destroyed = true;
  EXPECT_EQ(c.GetUseAction(), CarUseAction::Nothing);
}

TEST_F(CarUseActions, UseLiftsStartsAndStopsRepairs) {
  ASSERT_NE(m_car, nullptr);
  Car& c = *m_car;
  s_jack = true;
  // No frame runs in this test, so the game time stays put and the end times can be worked out
  // from this one reading.
  const f64 now = g_FrameTimer.gameTime;
  c.Use();
  EXPECT_TRUE(c.m_controlState.use);
  EXPECT_EQ(c.m_useAction, CarUseAction::LiftSelf);
  EXPECT_EQ(s_lifts, 1u);
  EXPECT_NEAR(c.m_jackCooldownEnd, now + 10.0, 1e-6);
  // An available jack would win again, so it has to go before the second use can reach the repair.
  s_jack = false;
  c.m_netBattle.repairActive = true;
  c.m_netBattle.repairProgressMax = 10.0f;
  c.m_netBattle.repairKit = 1.0f;
  c.m_repairStartTime = 2.0f;
  c.Use();
  EXPECT_EQ(c.m_repairState, 1);
  EXPECT_TRUE(c.m_repairStartRequested);
  EXPECT_NEAR(c.m_netBattle.repairEnd, static_cast<f32>(now + 2.0), 1e-3f);
  // State 2 is a repair under way: using again moves it to 3 and clears the target to -1. The stop
  // time of -1 is taken as 0, so the end is now and not a second ago.
  c.m_repairState = 2;
  c.m_netBattle.repairTarget = 55;
  c.m_repairStopTime = -1.0f;  // a negative time counts as none
  c.Use();
  EXPECT_EQ(c.m_repairState, 3);
  EXPECT_EQ(c.m_netBattle.repairTarget, -1);
  EXPECT_NEAR(c.m_netBattle.repairEnd, static_cast<f32>(now), 1e-3f);
}

TEST_F(CarUseActions, FiringAGroupAsksTheControlledEntityOfThatGroup) {
  ASSERT_NE(m_car, nullptr);
  CarWeapons().requestFire = [](EngineEntity&) { ++s_requests; };
  EngineEntity* turret = m_car->PartAt(1);
  WeaponGroupComponentType::GetOrAdd(turret)->SetGroup(3);
  m_car->m_controlState.controlEntity = Game::MakeEntityReference(turret);
  // The turret is in group 3, so asking for group 2 must not reach it. The later call with the
  // mode at 1 shows that the right group is not enough by itself: the count stays at 1.
  m_car->StartFireGroup(2);
  EXPECT_EQ(s_requests, 0u);
  m_car->StartFireGroup(3);
  EXPECT_EQ(s_requests, 1u);
  m_car->m_controlledEntityMode = 1;
  m_car->StartFireGroup(3);
  EXPECT_EQ(s_requests, 1u);
}

}  // namespace caruse_test
}  // namespace Game_Car_CarUse_test
