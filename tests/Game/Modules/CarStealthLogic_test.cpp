// The car's stealth logic on a car in a running game logic: the detection radii under perk and
// modifier values and their speed blend, a delayed end capped by the time left, the manual exit's
// shorter cooldown against a reveal's full one, the ammunition mode's length and spending, what blocks
// a start, the fallback to the car's own stealth and the backstab window an end opens.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/GameEntity/LevelComponents.h"

namespace Game_Modules_CarStealthLogic_test {
namespace {

const char* const kStealthDefs = R"(
Def.SneakCar = { class = "Car", detection_radius = 35, max_detection_radius = 100,
                 speed_for_min_detection_radius = 20, speed_for_max_detection_radius = 60,
                 stealth_attack_deactivation_delay_upgrade = 2, stealth_damage_deactivation_delay_upgrade = -4 }
Def.AmmoCar = { class = "Car", is_ammo_mode = true, stealth_ammo = 10, fire_rate = 60,
                manually_out_delay = 1, manually_cooldown_coef = 0.5 }
Def.ZeroRateCar = { class = "Car", is_ammo_mode = true, stealth_ammo = 4, fire_rate = 0 }
Def.Cloak = { class = "CarPart", deactivate_on_fire = true, deactivate_on_damage = true }
Def.Worker = { class = "CarSkill" }
Def.OwnStealthCar = { class = "Car", has_stealth = true, detection_radius = 50, max_detection_radius = 50 }
)";

bool g_partActive = false;
bool g_selfDestruct = false;

class StealthTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kStealthDefs);
    StartYard();
    StealthDetectionTargetComponentType::Register();
    g_FrameTimer.gameTime = 100.0;
    g_partActive = g_selfDestruct = false;
    GetCarStealthServices().partActive = [](const EngineEntity&) { return g_partActive; };
    GetCarStealthServices().selfDestructRunning = [](const Car&) { return g_selfDestruct; };
    m_timer.cooldown = 20.0f;
    m_timer.workTime = 10.0f;
  }
  void TearDown() override {
    GetCarStealthServices() = CarStealthServices{};
    CarStealthLogic::ClearAll();
    CarFixture::TearDown();
  }
  Car* CarOf(const char* def) {
    Car* car = AsCar(Make(def, At(Vec3(0, 1, 0)), &m_chassis));
    EXPECT_NE(car, nullptr) << def;
    return car;
  }
  static void Step(CarStealthLogic& logic, f64 to) {
    g_FrameTimer.gameTime = to;
    logic.Update(true);
  }
  SkillTimer m_timer;
};

TEST_F(StealthTest, DetectionRadiiFollowThePerkAndTheSpeed) {
  Car* car = CarOf("SneakCar");
  ASSERT_NE(car, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(car, &m_timer);
  struct Case {
    f32 perkMul, radius, maxRadius;
  } cases[] = {{0.0f, 35.0f, 100.0f}, {0.5f, 52.5f, 150.0f}, {-1.0f, 17.5f, 50.0f}};
  for (const Case& c : cases) {
    CarStealthConfig config;
    config.hasPerk = true;
    config.perkDetectionMul = c.perkMul;
    logic.Configure(config);
    EXPECT_FLOAT_EQ(car->m_stealth.detectionRadius, c.radius) << c.perkMul;
    EXPECT_FLOAT_EQ(car->m_stealth.maxDetectionRadius, c.maxRadius) << c.perkMul;
  }
  logic.Configure(CarStealthConfig{});
  EXPECT_FLOAT_EQ(StealthDetectionRadius(car->m_stealth, 40.0f), 67.5f);
  EXPECT_FLOAT_EQ(StealthDetectionRadius(car->m_stealth, 10.0f), 35.0f);
  EXPECT_FLOAT_EQ(StealthDetectionRadius(car->m_stealth, 90.0f), 100.0f);
  // Bound to a live source with a timer, the car carries the detection target.
  EXPECT_NE(StealthDetectionTargetComponentType::Get(car), nullptr);
}

TEST_F(StealthTest, FiringEndsStealthNoLaterThanItsPeriod) {
  Car* car = CarOf("SneakCar");
  ASSERT_NE(car, nullptr);
  EngineEntity* cloak = Make("Cloak", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_NE(cloak, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  SkillTimer own;
  logic.SetOwnTimer(&own);
  logic.Bind(car, &own);  // the car has its own stealth: a module's delays come from its upgrades
  logic.Bind(cloak, &m_timer);
  ASSERT_TRUE(logic.CanActivate(true));
  logic.Activate();
  EXPECT_TRUE(car->IsInStealth());
  EXPECT_EQ(logic.TakeEventFlags(), CarStealthLogic::kActivatedBit);
  Step(logic, 109.0);  // 1 s of the 10 s period left; the attack delay is 2 s
  ModuleEffects::Reset();
  logic.OnFired(nullptr);
  EXPECT_TRUE(logic.IsDeactivationPending());
  // The battle's tally takes the break once, not the shots fired while the end is pending.
  logic.OnFired(nullptr);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::StealthBroken), 1u);
  Step(logic, 109.9);
  EXPECT_TRUE(logic.IsActive());
  Step(logic, 110.0);
  EXPECT_FALSE(logic.IsActive());
  EXPECT_FALSE(logic.IsDeactivationPending());
  EXPECT_DOUBLE_EQ(m_timer.cooldownEnd, 130.0);
  EXPECT_EQ(logic.TakeEventFlags(), CarStealthLogic::kDeactivatedBit);
  // A damage delay below 0 reads as 0: the end comes at once.
  g_FrameTimer.gameTime = 131.0;
  logic.Activate();
  logic.OnDamaged(5.0f, nullptr);
  EXPECT_FALSE(logic.IsActive());
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::StealthBroken), 2u);

  // Dropping the module falls back to the car's own stealth.
  logic.Unbind();
  EXPECT_TRUE(logic.IsBound());
  EXPECT_EQ(car->m_stealth.moduleEntity, car->Handle());
}

TEST_F(StealthTest, ManualExitHalvesTheCooldownAndARevealDoesNot) {
  Car* car = CarOf("AmmoCar");
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 4));
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(car, &m_timer);
  logic.Configure(CarStealthConfig{});
  EXPECT_FLOAT_EQ(logic.ManualCooldown(), 10.0f);

  logic.Activate();
  ModuleEffects::Reset();
  logic.RequestDeactivate(CarStealthLogic::kPlayer, nullptr);
  EXPECT_TRUE(logic.IsDeactivationPending());
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::StealthBroken), 0u) << "the player's own exit breaks nothing";
  Step(logic, 101.0);
  EXPECT_FALSE(logic.IsActive());
  EXPECT_DOUBLE_EQ(m_timer.cooldownEnd, 111.0);
  EXPECT_DOUBLE_EQ(StripeList::Player(4).backstabUntil, 104.0);

  g_FrameTimer.gameTime = 111.0;
  ASSERT_TRUE(logic.CanActivate(true));
  logic.Activate();
  StealthDetectionTargetComponentType::Get(car)->value = 1;
  Step(logic, 111.5);
  EXPECT_FALSE(logic.IsActive());
  EXPECT_DOUBLE_EQ(m_timer.cooldownEnd, 131.5);
  EXPECT_EQ(StealthDetectionTargetComponentType::Get(car)->value, 0u);
}

TEST_F(StealthTest, AmmunitionModeLastsAsLongAsItsAmmunition) {
  Car* car = CarOf("AmmoCar");
  ASSERT_NE(car, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(car, &m_timer);
  logic.Configure(CarStealthConfig{});
  ASSERT_TRUE(logic.IsAmmoMode());
  EXPECT_FLOAT_EQ(logic.SecondsPerShot(), 1.0f);
  ASSERT_EQ(logic.Ammo().GetCount(), 10);
  logic.Activate();
  EXPECT_DOUBLE_EQ(m_timer.workEnd, 110.0);
  for (f64 t = 100.0; t < 109.95; t += 0.5) Step(logic, t);
  EXPECT_EQ(logic.Ammo().GetCount(), 0);
  EXPECT_TRUE(logic.IsActive());
  Step(logic, 110.0);
  EXPECT_FALSE(logic.IsActive());
  // Out of ammunition no cooldown starts, and no new start is allowed.
  EXPECT_DOUBLE_EQ(m_timer.cooldownEnd, 0.0);
  EXPECT_FALSE(logic.CanActivate(true));
}

TEST_F(StealthTest, AZeroFireRateFallsBackToTheDefault) {
  Car* car = CarOf("ZeroRateCar");
  ASSERT_NE(car, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(car, &m_timer);
  logic.Configure(CarStealthConfig{});
  EXPECT_FLOAT_EQ(logic.SecondsPerShot(), 1.0f);
  logic.Activate();
  EXPECT_DOUBLE_EQ(m_timer.workEnd, 104.0);
}

TEST_F(StealthTest, WhatBlocksAStart) {
  Car* car = CarOf("SneakCar");
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)));
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  EXPECT_FALSE(logic.CanActivate(true));  // unbound
  logic.Bind(car, &m_timer);
  struct Case {
    const char* what;
    f64 cooldownEnd;
    bool input, carried, selfDestruct, partActive, active, allowed;
  } cases[] = {
      {"ready", 0.0, true, false, false, false, false, true},
      {"cooling down", 100.5, true, false, false, false, false, false},
      {"no input", 0.0, false, false, false, false, false, false},
      {"carrying a stealth blocker", 0.0, true, true, false, false, false, false},
      {"self-destructing", 0.0, true, false, true, false, false, false},
      {"a part at work", 0.0, true, false, false, true, false, false},
      {"already active", 0.0, true, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    m_timer.cooldownEnd = c.cooldownEnd;
    car->m_interactionStealthBlock = c.carried;
    g_selfDestruct = c.selfDestruct;
    g_partActive = c.partActive;
    car->m_stealth.active = c.active;
    EXPECT_EQ(logic.CanActivate(c.input), c.allowed) << c.what;
  }
}

TEST_F(StealthTest, TheCarThinkAndItsHitsReachTheLogic) {
  Car* car = CarOf("TestCar");
  ASSERT_NE(car, nullptr);
  EngineEntity* cloak = Make("Cloak", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_NE(cloak, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(cloak, &m_timer);
  logic.Activate();
  ASSERT_NE(CarThink().step, nullptr);
  // The period runs out: the think's stealth step ends it.
  g_FrameTimer.gameTime = 111.0;
  CarThink().step(*car, CarThinkStep::Stealth, CarThinkFrame{});
  EXPECT_FALSE(logic.IsActive());
  // A hit ends it at once (this source has no delays); a heal does not.
  g_FrameTimer.gameTime = 200.0;
  logic.Activate();
  DamageInfo heal;
  heal.amount = -5.0f;
  car->OnDamaged(heal);
  EXPECT_TRUE(logic.IsActive());
  DamageInfo hit;
  hit.amount = 5.0f;
  car->OnDamaged(hit);
  EXPECT_FALSE(logic.IsActive());
}

TEST_F(StealthTest, AClientCopyNeverEndsStealth) {
  Car* car = CarOf("SneakCar");
  ASSERT_NE(car, nullptr);
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(car, &m_timer);
  logic.Activate();
  car->m_stateFlags |= ENTITY_REPLICA;
  Step(logic, 200.0);
  logic.Deactivate();
  EXPECT_TRUE(logic.IsActive());
  car->m_stateFlags &= ~ENTITY_REPLICA;
}


// A car whose definition sets "has_stealth" is its own source: its parameter set-up binds and configures
// the logic, and its activation key and ability queries reach it.
TEST_F(StealthTest, ACarWithItsOwnStealthHidesWithItsActivationKey) {
  Car* plain = CarOf("SneakCar");
  ASSERT_NE(plain, nullptr);
  plain->RecalcParams();
  EXPECT_EQ(CarStealthLogic::Find(*plain), nullptr) << "without the key the set-up leaves stealth alone";
  EXPECT_FALSE(plain->HasInnateStealth());

  Car* car = CarOf("OwnStealthCar");
  ASSERT_NE(car, nullptr);
  car->RecalcParams();
  CarStealthLogic* logic = CarStealthLogic::Find(*car);
  ASSERT_NE(logic, nullptr);
  EXPECT_TRUE(logic->IsBound());
  EXPECT_TRUE(logic->SourceIsCar());
  EXPECT_EQ(car->m_stealth.moduleEntity, car->Handle());
  EXPECT_TRUE(car->HasInnateStealth());
  EXPECT_FLOAT_EQ(car->m_stealth.detectionRadius, 50.0f);
  EXPECT_TRUE(car->IsAbilityReady());

  EXPECT_TRUE(car->ActivateSkill());
  EXPECT_TRUE(car->IsInStealth());
  car->UpdateSkill(0.0f);
  EXPECT_EQ(logic->TakeEventFlags(), 0u) << "the skill update took the activation for its presentation";
  EXPECT_EQ(car->m_ability.pendingPresentation, 0u);
  // Recomputing the parameters configures again without a new binding: the car stays hidden.
  car->RecalcParams();
  EXPECT_TRUE(car->IsInStealth());
  EXPECT_FALSE(car->IsAbilityReady()) << "already hidden";
}

// The program's own answers: a working module of the car blocks a start (the bound source does not),
// so does a running self-destruct countdown, whose start also ends a stealth that firing ends.
TEST_F(StealthTest, TheCarsModulesAndItsCountdownBlockAndEndStealth) {
  GetCarStealthServices() = CarStealthServices{};
  CarStealthLogic::Install();
  Car* car = CarOf("SneakCar");
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)));
  EngineEntity* cloak = Make("Cloak", At(Vec3(0, 1, 0)), nullptr);
  CarSkill* worker = AsCarSkill(Make("Worker", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_TRUE(cloak && worker);
  ASSERT_TRUE(car->AddPart(cloak));
  ASSERT_TRUE(car->AddPart(worker));
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  logic.Bind(cloak, &m_timer);
  ASSERT_TRUE(logic.CanActivate(true));
  worker->StartWork(5.0f, 0.0f);
  ASSERT_TRUE(worker->IsActive());
  EXPECT_FALSE(logic.CanActivate(true)) << "another module at work";
  worker->timer.workEnd = 0.0;
  car->m_suicidePending = true;
  EXPECT_FALSE(logic.CanActivate(true)) << "self-destructing";
  car->m_suicidePending = false;

  ASSERT_TRUE(logic.CanActivate(true));
  logic.Activate();
  ASSERT_TRUE(logic.IsActive());
  car->StartSuicideCountdown(5.0f);
  EXPECT_FALSE(logic.IsActive()) << "the countdown ends it as firing would";
}
}  // namespace
}  // namespace Game_Modules_CarStealthLogic_test
