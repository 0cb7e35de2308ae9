// Physics skills on a car in the yard: the owners and the common refresh, charges, clip refills, heat
// and the damage freeze; the dash's combined values, direction, bell-shaped push on the Bullet body and
// stop force; the jetpack's thrust law and charged jump; the replicated states and the push call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/DebugTableRows.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/PhysicsCarSkill.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"

namespace Game_Skills_PhysicsCarSkill_test {
namespace {

const char* const kSkillDefs = R"(
Def.DashA = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 3,
              heat_max = 10, physics_dash = { force_gain = 2, sharpness = 4, dt_offset = 0.2, duration = 0.5,
              target_speed = 300, max_speed = 250, stop_force_coef = 1, legs_suspension = -0.5, ignore_dependencies = true } }
Def.DashB = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 5,
              heat_max = 4, physics_dash = { force_gain = 4, sharpness = 2, dt_offset = 0.4, duration = 1,
              target_speed = 100, max_speed = 100, legs_suspension = 0.5, ignore_dependencies = true } }
Def.ClipDash = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Dash", clip_capacity = 3,
                 clip_refill_time = 2, ammo = 5, physics_dash = { force_gain = 1, duration = 0.5 } }
Def.FreezeDash = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 4,
                   on_damage_timeout = 2, need_freeze_cooldown_on_damage = true, physics_dash = { duration = 0.5 } }
Def.JetA = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Jetpack",
             physics_jetpack = { force_gain = 3, max_speed = 80, max_jump_height = 5, ignore_dependencies = true } }
Def.JetB = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Jetpack",
             physics_jetpack = { force_gain = 1, ignore_dependencies = true } }
Def.JumpJet = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Jetpack", heat_max = 10, heat_inc = 1,
                physics_jetpack = { tension_mechanic = true, charge_time = 0.5, jump_after_tension_force_coef = 2,
                can_use_in_the_air = true, ignore_dependencies = true } }
Def.ModPart = { class = "CarPart", has_physics_skill = true, physics_skill_type = "PhysicsModifiers", cooldown = 2,
                physics_modifiers = { transition_time = 1, first_phase_duration = 3,
                first_phase_modifiers = { engine_power_coef = 0.4, legs_suspension = -2 } } }
Def.HeatMod = { class = "CarPart", has_physics_skill = true, physics_skill_type = "PhysicsModifiers", heat_max = 5,
                heat_inc = 1, heat_dec = 10, physics_modifiers = { transition_time = 0, second_phase_duration = 0,
                first_phase_modifiers = { protection = 2 }, second_phase_modifiers = { engine_power_coef = 1 } } }
Def.HopPart = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Hopping", cooldown = 4, height = 0.3,
                physics_hopping = { hopping_duration = 1.5, hopping_engine_power_mul = 0.5, height = 0.9 } }
Def.HopLow = { class = "CarPart", has_physics_skill = true, physics_skill_type = "Hopping", suspension_clamp_low = -0.4,
               physics_hopping = { hopping_duration = 0.5, hopping_engine_power_mul = 0.2, height = 0.6,
               suspension_clamp_low = -0.2 } }
Def.AirMod = { class = "CarPart", has_physics_skill = true, physics_skill_type = "PhysicsModifiers",
               physics_modifiers = { cant_use_in_the_air = true, tension_mechanic = true } }
Def.DashPart = { class = "PhysicsCarSkill", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 3,
                effect_fade_in_time = 0.5, effect_fade_out_time = 1, physics_dash = { force_gain = 1, duration = 2 } }
Def.BadPart = { class = "PhysicsCarSkill", has_physics_skill = true, physics_skill_type = "Rocket" }
Def.JetPart = { class = "PhysicsCarSkill", has_physics_skill = true, physics_skill_type = "Jetpack", ai_activation_hint = "damage",
                physics_jetpack = { force_gain = 1, ignore_dependencies = true } }
Def.BotDash = { class = "PhysicsCarSkill", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 3,
                ai_activation_hint = "enemy_close", ai_optimal_dist = 40, physics_dash = { force_gain = 1, duration = 0.5 } }
Def.UnflaggedDash = { class = "PhysicsCarSkill", physics_skill_type = "Dash", cooldown = 3 }
Def.OddSkill = { class = "CarPart", has_physics_skill = true, physics_skill_type = "dash" }
Def.GlowDash = { class = "PhysicsCarSkill", has_physics_skill = true, physics_skill_type = "Dash", cooldown = 3,
                model = "models/glow_dash", heat_max = 6, heat_inc = 1.5, heat_dec = 2.5, effect_fade_in_time = 0.5,
                effect_fade_out_time = 1, physics_dash = { force_gain = 1, duration = 2 },
                physics_skill_fx = { { fx = "fx/thrust", bone = "nozzle" }, { bone = "nozzle" },
                                     { fx = "fx/spark", bone = "nowhere" } },
                physics_skill_light_model = { { perk_light = "glow", bone = "nozzle" }, { bone = "nozzle" } },
                skill_jet_effect = "fx/jet" }
Def.HopLeg = { class = "CarPart", type = "Leg", has_physics_skill = true, physics_skill_type = "Hopping", cooldown = 1,
               height = 1.0, hard_height = 0.4, suspension_length = 0.4, softMargin = 0.2, traction_x = 20000,
               traction_z = 20000, traction_rot = 20000, max_steering_speed = 2, physics = { mass = 60 },
               physics_hopping = { hopping_duration = 1, hard_height = 0.9, height = 0.5 } }
Def.EffectEntity = { class = "EffectEntity" }
Def.BaseEntity = { class = "BaseEntity" }
)";

class PhysicsCarSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSkillDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.1f;
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  // A car with the named skill parts, rebuilt as after its spawn.
  Car* SkillCar(std::initializer_list<const char*> parts) {
    Car* car = MakeCar(Vec3(0, 1, 0));
    if (!car) return nullptr;
    for (const char* p : parts) EXPECT_TRUE(car->AddPart(Make(p, At(Vec3(0, 1.5f, 0)), nullptr))) << p;
    car->RefreshParts(true);
    return car;
  }
  static btRigidBody* Body(Car* car) { return car->Vehicle()->body->body; }
};

TEST_F(PhysicsCarSkillTest, TheRebuildMakesTheComponentAndCombinesOwners) {
  ASSERT_EQ(CarRefresh().physicsSkills, &RefreshPhysicsCarSkills);  // registered with the module classes
  Car* plain = SkillCar({});
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(PhysicsCarSkillComponent::Get(plain), nullptr);
  Car* car = SkillCar({"DashA", "DashB"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  ASSERT_NE(c, nullptr);
  DashLogic& d = *c->dash;
  EXPECT_EQ(c->Logic(PhysicsSkillKind::Dash), &d);
  EXPECT_EQ(d.owners.Size(), 2u);
  EXPECT_TRUE(d.hasOwners);
  EXPECT_FALSE(c->jetpack->hasOwners);
  EXPECT_FLOAT_EQ(d.cooldown, 5.0f);
  EXPECT_FLOAT_EQ(d.heatMax, 10.0f);
  EXPECT_FLOAT_EQ(d.forceGain, 3.0f);   // (2 + 4) / 2, dependencies ignored
  EXPECT_FLOAT_EQ(d.sharpness, 3.0f);
  EXPECT_FLOAT_EQ(d.duration, 1.0f);
  EXPECT_FLOAT_EQ(d.legsSuspension, 0.0f);
  // Targets 300 and 100 average 200; maxima 250 and 100 (raised to 235) average 242.5: no swap.
  EXPECT_FLOAT_EQ(d.targetSpeed, 200.0f);
  EXPECT_FLOAT_EQ(d.maxSpeed, 242.5f);
  EXPECT_EQ(d.ammo, -1);  // no "ammo": unlimited
  EXPECT_FALSE(d.notEnoughOwners);
  // A second rebuild keeps each owner once; the destroyed owner's cooldown goes, its heat maximum stays.
  EngineEntity* b = EntityIdTable::Get(d.owners[1].part);
  ASSERT_NE(b, nullptr);
  b->m_stateFlags |= ENTITY_REMOVED;
  car->RefreshParts(false);
  EXPECT_EQ(d.owners.Size(), 2u);
  EXPECT_FLOAT_EQ(d.cooldown, 3.0f);
  EXPECT_FLOAT_EQ(d.heatMax, 10.0f);
  b->m_stateFlags &= static_cast<u8>(~ENTITY_REMOVED);
}

// The car debug window's engine group shows the dash's and the jetpack's gains while parts give them.
TEST_F(PhysicsCarSkillTest, TheDebugWindowShowsTheDashAndJetpackGains) {
  ASSERT_NE(CarDebugInfoWnd::Hooks().physicsSkillRows, nullptr);
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  DebugTable table;
  Car* dash = SkillCar({"DashA", "DashB"});
  ASSERT_NE(dash, nullptr);
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, dash);
  EXPECT_EQ(car_test::RowsUnder(table, "Dash"), "Force gain=3.000000\n");
  EXPECT_EQ(table.Find("Jetpack"), nullptr) << "no part gives the jetpack";
  Car* jet = SkillCar({"JumpJet"});
  ASSERT_NE(jet, nullptr);
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, jet);
  EXPECT_EQ(table.Find("Dash"), nullptr);
  const std::string rows = car_test::RowsUnder(table, "Jetpack");
  EXPECT_NE(rows.find("Jump gain=2.000000\n"), std::string::npos) << rows;
  EXPECT_EQ(rows.rfind("Force gain=", 0), 0u) << rows;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

// A braking perk part does not take the stop of a running jetpack for the driver's brake: while the
// skill works the perk is held off (its hold time renewed); once it ends the same drop boosts.
TEST_F(PhysicsCarSkillTest, ARunningSkillHoldsTheBrakingPerkOff) {
  Car* car = SkillCar({"JetA"});
  ASSERT_NE(car, nullptr);
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  ASSERT_NE(c, nullptr);
  CarPart* part = car->PartAt(1);
  ASSERT_NE(part, nullptr);
  PerkDef d;
  d.mechanics = PerkMechanic::BRAKE_TO_SPEED_UP;
  d.perk_param = 0.5f;
  d.perk_time = 2.0f;
  d.perk_duration = 4.0f;
  part->perk.def = &d;
  struct Case {
    bool working;
    i32 stacks;
    f64 timer2;
  } cases[] = {{true, 0, 14.0}, {false, 1, 0.0}};
  for (const Case& k : cases) {
    c->jetpack->state = k.working ? 1 : 0;
    c->jetpack->active = k.working;
    ASSERT_EQ(c->jetpack->IsWorking(), k.working);
    car->m_params.maxSpeed = 100.0f;
    part->perk.stack = 0;
    part->perk.value = 60.0f;  // the car stands: a drop of 60 km/h past half its top speed
    part->m_perkActive = false;
    part->m_perkTimer = part->m_perkTimer2 = 0.0;
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.1f;
    CarPerkModifiers mods;
    part->UpdatePerk(mods);
    EXPECT_EQ(part->m_perkActive, k.working);
    EXPECT_EQ(part->perk.stack, k.stacks) << "working " << k.working;
    EXPECT_DOUBLE_EQ(part->m_perkTimer2, k.timer2) << "working " << k.working;
  }
}

// The car asks whether a part hops now: its hovers burn boosted and its wheels take their perk height
// only while the hop works and only for the hop's own parts; a working jetpack changes neither.
TEST_F(PhysicsCarSkillTest, OnlyAHopInProgressGivesItsOwnPartsThePerkHeight) {
  ASSERT_NE(CarPresentation().thirdPhysicsSkill, nullptr);
  ASSERT_NE(CarWheelHeights().hoverActive, nullptr);
  ASSERT_NE(CarWheelHeights().wheelAlternate, nullptr);
  Car* car = SkillCar({"HopPart", "JetA"});
  ASSERT_NE(car, nullptr);
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  ASSERT_NE(c, nullptr);
  HoppingLogic& h = *c->hopping;
  JetpackLogic& j = *c->jetpack;
  ASSERT_EQ(h.owners.Size(), 1u);
  ASSERT_EQ(j.owners.Size(), 1u);
  EngineEntity* hop = EntityIdTable::Get(h.owners[0].part);
  EngineEntity* jet = EntityIdTable::Get(j.owners[0].part);
  ASSERT_TRUE(hop && jet);
  const auto perk = [&](const EngineEntity& part, u32 type) { return car->UsesAlternateWheelHeight(&part, type); };
  const auto boosted = [&](const EngineEntity& part) { return CarPresentation().thirdPhysicsSkill(*car, part); };
  j.state = 1;
  j.active = true;
  ASSERT_TRUE(j.IsWorking());
  struct Case {
    bool hopping;
    const EngineEntity* part;
    bool expected;
  };
  for (const Case& k : {Case{false, hop, false}, Case{false, jet, false}, Case{true, hop, true}, Case{true, jet, false}}) {
    h.state = k.hopping ? 1 : 0;
    ASSERT_EQ(h.IsWorking(), k.hopping);
    const bool self = k.part == hop;
    for (u32 type : {kWheelHover, kWheelRegular, kWheelSteering})
      EXPECT_EQ(perk(*k.part, type), k.expected) << "hopping " << k.hopping << " own " << self << " type " << type;
    EXPECT_EQ(boosted(*k.part), k.expected) << "hopping " << k.hopping << " own " << self;
    EXPECT_FALSE(perk(*k.part, kWheelLeg));  // a plain leg has no second height
  }
  // A car without skills never answers yes, even for a part that hops on another car.
  Car* plain = SkillCar({});
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(CarPresentation().thirdPhysicsSkill(*plain, *hop));
}

TEST_F(PhysicsCarSkillTest, SwappedSpeedsTheFloorOf235AndTheWalkerScale) {
  Car* car = SkillCar({"DashA"});
  const DashLogic& d = *PhysicsCarSkillComponent::Get(car)->dash;
  EXPECT_FLOAT_EQ(d.targetSpeed, 250.0f);  // 300 against 250: swapped
  EXPECT_FLOAT_EQ(d.maxSpeed, 300.0f);
  // Mover ratio and owner factor; a mover count of 0 makes the gain infinite, which no force passes.
  EXPECT_FLOAT_EQ(ComputeWalkerScale(2, 4, 1.0f, 1.0f, 2, false, false).ratio, 0.5f);
  EXPECT_FLOAT_EQ(ComputeWalkerScale(4, 4, 1.0f, 1.0f, 2, false, false).owner, 0.25f);
  EXPECT_NEAR(ComputeWalkerScale(4, 4, 1.0f, 1.0f, 2, true, false).owner, 1.0f / std::log(4.0f), 1e-6f);
  EXPECT_FLOAT_EQ(ComputeWalkerScale(4, 4, 1.0f, 1.0f, 2, true, true).owner, 1.0f);
  EXPECT_TRUE(std::isinf(ComputeWalkerScale(1, 0, 1.0f, 1.0f, 2, false, false).ratio));
}

TEST_F(PhysicsCarSkillTest, ClipChargesComeBackOneAtATime) {
  Car* car = SkillCar({"ClipDash"});
  DashLogic& d = *PhysicsCarSkillComponent::Get(car)->dash;
  ASSERT_EQ(d.clipCapacity, 3);
  ASSERT_EQ(d.clip, 3);
  ASSERT_EQ(d.ammo, 5);
  EXPECT_TRUE(d.ConsumeCharge());
  EXPECT_EQ(d.clip, 2);
  EXPECT_TRUE(d.refilling);
  EXPECT_DOUBLE_EQ(d.refillEnd, 12.0);
  EXPECT_TRUE(d.ConsumeCharge());
  EXPECT_TRUE(d.ConsumeCharge());
  EXPECT_FALSE(d.ConsumeCharge());  // empty clip
  g_FrameTimer.gameTime = 11.0;
  d.UpdateCounters();
  EXPECT_FLOAT_EQ(d.refillProgress, 0.5f);
  g_FrameTimer.gameTime = 12.0;
  d.UpdateCounters();
  EXPECT_EQ(d.clip, 1);
  EXPECT_TRUE(d.refilling);
  g_FrameTimer.gameTime = 14.0;
  d.UpdateCounters();
  g_FrameTimer.gameTime = 16.0;
  d.UpdateCounters();
  EXPECT_EQ(d.clip, 3);
  EXPECT_FALSE(d.refilling);
  // Ammo 0: the last clip charge goes and no refill starts.
  d.ammo = 0;
  d.clip = 1;
  EXPECT_TRUE(d.ConsumeCharge());
  EXPECT_FALSE(d.refilling);
}

TEST_F(PhysicsCarSkillTest, DamageFreezesAndPushesTheCooldownBack) {
  Car* car = SkillCar({"FreezeDash"});
  DashLogic& d = *PhysicsCarSkillComponent::Get(car)->dash;
  // No cooldown running: blocked for the timeout.
  d.OnDamage();
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 12.0);
  EXPECT_TRUE(d.damageFreeze);
  g_FrameTimer.gameTime = 12.0;
  d.UpdateCounters();
  EXPECT_FALSE(d.damageFreeze);
  // A cooldown with 3 s left: kept and pushed back by the timeout, again from the frozen rest.
  d.cooldownEnd = 15.0;
  d.OnDamage();
  EXPECT_FLOAT_EQ(d.frozenCooldown, 3.0f);
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 17.0);
  g_FrameTimer.gameTime = 13.0;
  d.OnDamage();
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 18.0);
  // Damage of flag bit 3 reaches the logics through the car; other damage does not.
  g_FrameTimer.gameTime = 14.0;
  car->OnDamaged(DamageInfo(nullptr, nullptr, 10.0f, 0));
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 18.0);
  car->OnDamaged(DamageInfo(nullptr, nullptr, 10.0f, 1u << 3));
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 19.0);
}

TEST_F(PhysicsCarSkillTest, HeatOverheatsAndCoolsAfterItsTimeout) {
  Car* car = SkillCar({"JumpJet"});
  JetpackLogic& j = *PhysicsCarSkillComponent::Get(car)->jetpack;
  ASSERT_TRUE(j.hasHeat);
  j.heatDecrease = 5.0f;
  j.AddHeat(1.0f, 10.0f);
  EXPECT_FLOAT_EQ(j.heat, 10.0f);
  EXPECT_TRUE(j.overheated);
  EXPECT_DOUBLE_EQ(j.heatDecreaseStart, 11.1);
  j.UpdateCounters();
  EXPECT_FLOAT_EQ(j.heat, 10.0f);
  g_FrameTimer.gameTime = 11.2;
  j.UpdateCounters();
  EXPECT_FLOAT_EQ(j.heat, 9.5f);
  EXPECT_TRUE(j.overheated);
}

TEST_F(PhysicsCarSkillTest, DashFollowsTheInputsAndPushesAlongTheBell) {
  Car* car = SkillCar({"DashB"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  DashLogic& d = *c->dash;
  IVehiclePhysics* v = car->Vehicle();
  v->throttleInput = v->steeringInput = 0.0f;
  ASSERT_TRUE(d.CanActivate());
  ASSERT_TRUE(d.Activate());
  const Vec3 fwd(v->GetWorldForwardAxis().x(), v->GetWorldForwardAxis().y(), v->GetWorldForwardAxis().z());
  EXPECT_NEAR(Dot(d.direction, fwd), 1.0f, 1e-5f);  // no input: forward
  EXPECT_DOUBLE_EQ(d.dashEnd, 11.0);
  EXPECT_DOUBLE_EQ(d.cooldownEnd, 15.0);
  EXPECT_TRUE(v->movementController.DashRunning(10.0));
  EXPECT_FALSE(d.Activate());  // cooling down
  btRigidBody* body = Body(car);
  body->clearForces();
  g_FrameTimer.gameTime = 10.4;  // t = 0.4 - 0.4: the bell's top
  c->PhysicsStep(1.0f / 60.0f);
  const f32 mass = 1.0f / body->getInvMass();
  const f32 expected = 1000.0f * mass * 4.0f / 9500.0f;
  EXPECT_NEAR(body->getTotalForce().length(), expected, expected * 1e-4f);
  EXPECT_TRUE(v->movementController.DashThrust());
  EXPECT_FLOAT_EQ(DashBell(2.0f, 0.9f, 0.4f), std::exp2(-0.5f));
  // Pure steering dashes sideways.
  d.cooldownEnd = 0.0;
  v->movementController.StopDash();
  v->steeringInput = 1.0f;
  ASSERT_TRUE(d.Activate());
  const Vec3 right(v->GetWorldRightAxis().x(), v->GetWorldRightAxis().y(), v->GetWorldRightAxis().z());
  EXPECT_NEAR(Dot(d.direction, right), -1.0f, 1e-5f);
  EXPECT_NEAR(Dot(d.direction, fwd), 0.0f, 1e-5f);
}

TEST_F(PhysicsCarSkillTest, BlockingEndsTheDashAndTheStopForceTakesOnlyTheGain) {
  Car* car = SkillCar({"DashA"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  DashLogic& d = *c->dash;
  IVehiclePhysics* v = car->Vehicle();
  v->throttleInput = v->steeringInput = 0.0f;
  v->skillReferenceSpeed = 20.0f;
  btRigidBody* body = Body(car);
  ASSERT_TRUE(d.Activate());
  ASSERT_TRUE(d.stopForcePending);
  const btVector3 fwd = v->GetWorldForwardAxis();
  body->setLinearVelocity(fwd * 10.0f);  // 10 m/s gained from rest
  v->blockingVector = btVector3(1, 0, 0);
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_DOUBLE_EQ(d.dashEnd, 0.0);
  EXPECT_FALSE(d.stopForcePending);
  EXPECT_FALSE(v->movementController.DashRunning(10.0));
  // -n * min(10 / 20, 1) * 1 * coef 1 * (10 - 0): 5 m/s taken off along the dash.
  EXPECT_NEAR(body->getLinearVelocity().dot(fwd), 5.0f, 1e-3f);
}

TEST_F(PhysicsCarSkillTest, JetpackLimitsAndItsThrustLaw) {
  Car* car = SkillCar({"JetA", "JetB"});
  JetpackLogic& j = *PhysicsCarSkillComponent::Get(car)->jetpack;
  EXPECT_FLOAT_EQ(j.maxSpeed, 0.0f);  // an owner without "max_speed" removes the limit
  EXPECT_FLOAT_EQ(j.forceGain, 2.0f);
  EXPECT_FLOAT_EQ(j.maxJumpHeight, 5.0f);
  j.maxSpeed = 10.0f;
  // At rest under 10 m/s² of gravity, 1000 kg: lift = gain x m x axis y + weight.
  JetpackLogic::Thrust t = j.ComputeThrust(Vec3(), 1000.0f, Vec3(0, -10, 0), Vec3(0, 0, -1), Vec3(1, 0, 0), 0.0f, 0.0f,
                                           1.0f, 0.0f, Vec3(0, 2.5f, 0));
  // The take-off point is the origin: d = 2.5 of 5 gives a height factor of 0.75.
  EXPECT_FLOAT_EQ(t.heightFactor, 0.75f);
  EXPECT_NEAR(t.force.y, 2.0f * 0.75f * 1000.0f + 10000.0f, 1e-2f);
  // At the speed limit the drive is gone and only the weight is held.
  t = j.ComputeThrust(Vec3(10, 0, 0), 1000.0f, Vec3(0, -10, 0), Vec3(0, 0, -1), Vec3(1, 0, 0), 1.0f, 0.0f, 1.0f, 0.0f,
                      Vec3(0, 6, 0));
  EXPECT_FLOAT_EQ(t.drive, 0.0f);
  EXPECT_FLOAT_EQ(t.heightFactor, 0.0f);
  EXPECT_NEAR(t.force.y, 10000.0f, 1e-2f);
  EXPECT_NEAR(t.force.z, 0.0f, 1e-3f);
}

// The thrust's step runs on the frame's physics job, beside the main thread's script collector: it
// places the car's box centre that the frame's update took and never rebuilds a stale box itself
// (that reads the parts' script tables); the next update rebuilds it on the main thread.
TEST_F(PhysicsCarSkillTest, TheThrustStepLeavesAStaleBoxToTheUpdate) {
  Car* car = SkillCar({"JetA"});
  JetpackLogic& j = *PhysicsCarSkillComponent::Get(car)->jetpack;
  btRigidBody* body = Body(car);
  car->m_controlState.fireMask = 0xFF;
  j.Update();
  ASSERT_TRUE(j.active);
  ASSERT_TRUE(j.CanActivate());
  Vec3 lo, hi;
  car->GetCameraBounds(lo, hi);
  EXPECT_NEAR(j.boundsCentre.y, (lo.y + hi.y) * 0.5f, 1e-4f) << "the box centre in the car's frame";
  car->m_cameraBoundsValid = false;  // a part came or went
  body->clearForces();
  j.PhysicsStep(1.0f / 60.0f);
  EXPECT_FALSE(car->m_cameraBoundsValid) << "the step rebuilt the box";
  EXPECT_TRUE(car->Vehicle()->movementController.JetThrust());
  EXPECT_GT(body->getTotalForce().y(), 0.0f) << "the thrust still lifts";
  j.Update();
  EXPECT_TRUE(car->m_cameraBoundsValid);
}

TEST_F(PhysicsCarSkillTest, ChargedJumpFiresAnImpulseWhenTheChargeCompletes) {
  Car* car = SkillCar({"JumpJet"});
  JetpackLogic& j = *PhysicsCarSkillComponent::Get(car)->jetpack;
  btRigidBody* body = Body(car);
  body->setLinearVelocity(btVector3(0, 0, 0));
  car->m_controlState.fireMask = 0xFF;
  j.Update();
  EXPECT_EQ(j.state, 0);
  EXPECT_FLOAT_EQ(j.chargeElapsed, 0.1f);
  j.PhysicsStep(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(j.crouch, 0.0f);  // no legs suspension
  for (int i = 0; i < 4; ++i) j.Update();
  ASSERT_EQ(j.state, 1);
  EXPECT_NEAR(body->getLinearVelocity().y(), 2.0f, 1e-4f);  // jump coefficient x impulse scale upward
  // Released on the ground after the jump: back to state 0.
  car->m_controlState.fireMask = 0;
  car->m_airborne = false;
  j.Update();
  EXPECT_EQ(j.state, 0);
}

TEST_F(PhysicsCarSkillTest, StatesTravelAndTimesTurnLocal) {
  Car* car = SkillCar({"DashB", "JetA"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  c->dash->direction = Vec3(0, 0, -3);
  c->dash->crouch = 0.5f;
  c->dash->cooldownEnd = 100.0;
  c->dash->dashEnd = 0.0;
  c->dash->stopForcePending = true;
  c->jetpack->heat = 2.5f;
  c->jetpack->cooldownEnd = 50.0;
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  c->WriteNetState(w);
  Car* replica = SkillCar({});
  PhysicsCarSkillComponent* r = PhysicsCarSkillComponent::GetOrCreate(*replica);
  ASSERT_NE(r, nullptr);
  r->dash->stopForcePending = true;
  replica->Vehicle()->movementController.StartDash(1.0f, 10.0);
  BitStreamDelta rd(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(r->ReadNetState(rd, 90.0, 10.0));
  EXPECT_NEAR(r->dash->direction.z, -1.0f, 1e-3f);
  EXPECT_NEAR(r->dash->crouch, 0.5f, 3.0f / 255.0f);
  EXPECT_DOUBLE_EQ(r->dash->cooldownEnd, 20.0);
  EXPECT_DOUBLE_EQ(r->dash->dashEnd, 0.0);  // 0 stays 0
  EXPECT_DOUBLE_EQ(r->jetpack->cooldownEnd, -30.0);
  EXPECT_FLOAT_EQ(r->jetpack->heat, 2.5f);
  // A short stream fails.
  BitStream cut;
  cut.WriteUInt32(7);
  BitStreamDelta rc(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(r->ReadNetState(rc, 0.0, 0.0));
  for (f32 crouch : {-1.0f, 0.0f, 2.0f}) EXPECT_NEAR(UnpackDashCrouch(PackDashCrouch(crouch)), crouch, 3.0f / 255.0f);
}

TEST_F(PhysicsCarSkillTest, ThePushCallRefusesWhatIsNotFinite) {
  struct Case {
    Vec3 vector;
    u32 kind;
    bool ok;
  } cases[] = {{Vec3(1, 2, 3), 1, true},
               {Vec3(0, std::numeric_limits<f32>::quiet_NaN(), 0), 1, false},
               {Vec3(std::numeric_limits<f32>::infinity(), 0, 0), 0, false},
               {Vec3(1, 0, 0), 3, false}};
  for (const Case& c : cases) {
    BitStream m;
    WritePhysicsSkillAction(m, PhysicsSkillAction{77, c.vector, Vec3(4, 5, 6), c.kind, true});
    ASSERT_EQ(m.ReadU8Value(), 164);
    m.ReadUInt32Value();
    PhysicsSkillAction a;
    EXPECT_EQ(ReadPhysicsSkillAction(m, &a), c.ok) << c.kind;
    if (c.ok) {
      EXPECT_EQ(a.networkId, 77u);
      EXPECT_FLOAT_EQ(a.point.y, 5.0f);
      EXPECT_TRUE(a.atPoint);
    }
  }
  BitStream shortCall;
  shortCall.WriteCompactIndex(3);
  PhysicsSkillAction a;
  EXPECT_FALSE(ReadPhysicsSkillAction(shortCall, &a));
  // Applied pushes: a velocity change on a live body; zero is not applied.
  Car* car = SkillCar({});
  btRigidBody* body = Body(car);
  body->setLinearVelocity(btVector3(0, 0, 0));
  EXPECT_TRUE(ApplyPhysicsSkillPush(*car, Vec3(0, 3, 0), Vec3(), 2, false));
  EXPECT_NEAR(body->getLinearVelocity().y(), 3.0f, 1e-5f);
  EXPECT_FALSE(ApplyPhysicsSkillPush(*car, Vec3(), Vec3(), 1, false));
}

TEST_F(PhysicsCarSkillTest, SkillNamesAreExact) {
  EXPECT_EQ(PhysicsSkillKindFromName(StringView("Jetpack")), PhysicsSkillKind::Jetpack);
  EXPECT_EQ(PhysicsSkillKindFromName(StringView("dash")), PhysicsSkillKind::Invalid);
  // A part naming no kind feeds the physics modifiers.
  Car* car = SkillCar({"OddSkill"});
  EXPECT_EQ(PhysicsCarSkillComponent::Get(car)->modifiers->owners.Size(), 1u);
  EXPECT_EQ(PhysicsCarSkillComponent::Get(car)->dash->owners.Size(), 0u);
}

// Two of four movers carry +0.4 engine power: the phase holds (0.4 + 0.4) / 4 = 0.2, the drive 1.2; the
// 1 s transition ramps the legs suspension with t² and the rest with t.
TEST_F(PhysicsCarSkillTest, ModifiersShareOverTheMoversAndRampIn) {
  Car* car = SkillCar({"ModPart", "ModPart"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  PhysicsModifiersLogic& m = *c->modifiers;
  ASSERT_TRUE(m.hasOwners);
  EXPECT_FLOAT_EQ(m.firstPhase.enginePower, 0.2f);
  EXPECT_FLOAT_EQ(m.firstPhase.legsSuspension, -0.5f);  // each clamped to -1, summed, over 4
  ASSERT_TRUE(m.Activate());
  EXPECT_EQ(m.state, 1);
  g_FrameTimer.gameTime = 10.5;
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(m.current.legsSuspension, -0.125f);
  EXPECT_FLOAT_EQ(m.current.enginePower, 0.1f);
  g_FrameTimer.gameTime = 11.0;
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_EQ(m.state, 2);
  EXPECT_TRUE(m.IsWorking());
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(c->drive.enginePower, 1.2f);
  EXPECT_FLOAT_EQ(car->Vehicle()->skillDrive.enginePower, 1.2f);
  EXPECT_FALSE(m.Activate());  // no heat: a second press does nothing
  // The first phase runs out after 3 s; no second phase: leaving, then idle with the cooldown.
  g_FrameTimer.gameTime = 14.1;
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_EQ(m.state, 5);
  g_FrameTimer.gameTime = 15.2;
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_EQ(m.state, 0);
  EXPECT_DOUBLE_EQ(m.cooldownEnd, 17.2);
  EXPECT_FLOAT_EQ(m.current.enginePower, 0.0f);
}

TEST_F(PhysicsCarSkillTest, WithHeatASecondPressMovesOnAndTheSecondPhaseLastsUntilCooled) {
  Car* car = SkillCar({"HeatMod"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  PhysicsModifiersLogic& m = *c->modifiers;
  ASSERT_TRUE(m.hasSecondPhase);
  ASSERT_TRUE(m.Activate());
  c->PhysicsStep(0.1f);
  ASSERT_EQ(m.state, 2);
  c->PhysicsStep(0.1f);
  EXPECT_GT(m.heat, 0.0f);
  ASSERT_TRUE(m.Activate());
  EXPECT_EQ(m.state, 3);
  c->PhysicsStep(0.1f);
  EXPECT_EQ(m.state, 4);
  c->PhysicsStep(0.1f);
  EXPECT_EQ(m.state, 4);  // heat left
  g_FrameTimer.gameTime = 12.0;
  m.UpdateCounters();
  EXPECT_FLOAT_EQ(m.heat, 0.0f);
  c->PhysicsStep(0.1f);
  EXPECT_EQ(m.state, 5);
}

TEST_F(PhysicsCarSkillTest, HoppingRaisesPowerForItsDurationAndItsStateTravels) {
  Car* car = SkillCar({"HopPart"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  HoppingLogic& h = *c->hopping;
  ASSERT_TRUE(h.hasOwners);
  EXPECT_FLOAT_EQ(h.hopping.height, 0.9f);
  EXPECT_FLOAT_EQ(h.base.height, 0.3f);
  ASSERT_TRUE(h.Activate());
  EXPECT_TRUE(h.IsWorking());
  EXPECT_FALSE(h.Activate());
  c->PhysicsStep(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(c->drive.enginePower, 1.5f);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  h.WriteNetState(w);
  g_FrameTimer.gameTime = 11.6;
  h.Update();
  EXPECT_FALSE(h.IsWorking());
  EXPECT_DOUBLE_EQ(h.cooldownEnd, 15.6);
  BitStreamDelta r(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(h.ReadNetState(r, 10.0, 10.0));
  EXPECT_TRUE(h.IsWorking());  // the replica took the bit
  EXPECT_DOUBLE_EQ(h.hoppingEnd, 11.5);
}

// A hopping leg takes the hop's suspension while the hop lasts and its own after it.
TEST_F(PhysicsCarSkillTest, AHoppingLegTakesTheHopsSuspensionForTheHop) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("HopLeg", At(at + Vec3(-1, 1.2f, -0.5f)), &m_leg)));
  InitPhysics(car);
  car->RefreshParts(true);
  ASSERT_EQ(car->Legs().Size(), 1u);
  const VehicleLeg* leg = car->Legs()[0].unit;
  ASSERT_NE(leg, nullptr);
  HoppingLogic& h = *PhysicsCarSkillComponent::Get(car)->hopping;
  ASSERT_TRUE(h.hasOwners);
  // The rebuild after the spawn gives the leg its own set: hard height 0.4, height 1.
  EXPECT_FLOAT_EQ(leg->GetSuspensionLength(), 0.4f);
  EXPECT_FLOAT_EQ(leg->GetSoftMargin(), 1.0f);
  ASSERT_TRUE(h.Activate());
  EXPECT_FLOAT_EQ(leg->GetSuspensionLength(), 0.9f);
  EXPECT_FLOAT_EQ(leg->GetSoftMargin(), 0.5f);
  g_FrameTimer.gameTime = 11.0;
  h.Update();
  EXPECT_FALSE(h.IsWorking());
  EXPECT_FLOAT_EQ(leg->GetSuspensionLength(), 0.4f);
}

// A rebuild takes the values of the owners the car has now: an owner shot off takes its hop, its
// suspension sets and its modifier flags along, and a single owner's negative value is its own.
TEST_F(PhysicsCarSkillTest, ARebuildCombinesOnlyTheOwnersLeft) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> parts;
    i32 removed;  // index of the part shot off before the second rebuild, -1: none
    f32 duration, height, baseClampLow, hopClampLow;
    bool modifiersInAir;
  } cases[] = {
      {"one low owner keeps its negative clamps", {"HopLow"}, -1, 0.5f, 0.6f, -0.4f, -0.2f, false},
      {"both owners: the larger of each", {"HopPart", "HopLow"}, -1, 1.5f, 0.9f, 0.0f, 0.0f, false},
      {"the high owner shot off", {"HopPart", "HopLow"}, 0, 0.5f, 0.6f, -0.4f, -0.2f, false},
      {"the air-refusing modifier shot off", {"HopLow", "ModPart", "AirMod"}, 2, 0.5f, 0.6f, -0.4f, -0.2f, true},
  };
  for (const Case& k : cases) {
    Car* car = SkillCar(k.parts);
    ASSERT_NE(car, nullptr) << k.what;
    PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
    ASSERT_NE(c, nullptr) << k.what;
    EngineEntity* gone = nullptr;
    if (k.removed >= 0) {
      const char* name = k.parts.begin()[k.removed];
      for (u32 i = 0; i < car->PartCount() && !gone; ++i)
        if (CarPart* p = car->PartAt(i); p && p->Def() && p->Def()->Name() == StringView(name)) gone = p;
      ASSERT_NE(gone, nullptr) << k.what;
      if (k.modifiersInAir) {
        EXPECT_TRUE(c->modifiers->notUsableInAir) << k.what;
        EXPECT_TRUE(c->modifiers->tensionMechanic) << k.what;
      }
      gone->m_stateFlags |= ENTITY_REMOVED;
      car->RefreshParts(false);
    }
    const HoppingLogic& h = *c->hopping;
    EXPECT_FLOAT_EQ(h.hoppingDuration, k.duration) << k.what;
    EXPECT_FLOAT_EQ(h.hopping.height, k.height) << k.what;
    EXPECT_FLOAT_EQ(h.base.clampLow, k.baseClampLow) << k.what;
    EXPECT_FLOAT_EQ(h.hopping.clampLow, k.hopClampLow) << k.what;
    EXPECT_FALSE(c->modifiers->notUsableInAir) << k.what;
    EXPECT_FALSE(c->modifiers->tensionMechanic) << k.what;
    if (gone) gone->m_stateFlags &= static_cast<u8>(~ENTITY_REMOVED);
  }
}

// A ram in the first phase pushes the other car away along the horizontal normal, once per 0.1 s.
TEST_F(PhysicsCarSkillTest, RamsPushOncePerTenthOfASecond) {
  Car* car = SkillCar({"ModPart"});
  PhysicsModifiersLogic& m = *PhysicsCarSkillComponent::Get(car)->modifiers;
  Car* other = MakeCar(Vec3(10, 1, 0));
  btRigidBody* body = Body(other);
  body->setLinearVelocity(btVector3(0, 0, 0));
  m.state = 2;
  m.current.contactImpulse = 0.5f;
  EXPECT_TRUE(m.OnRam(*other, Vec3(9, 1, 0), Vec3(-1, 1, 0), 2.0f));
  EXPECT_GT(body->getLinearVelocity().x(), 0.0f);
  EXPECT_NEAR(body->getLinearVelocity().y(), 0.0f, 0.5f);
  EXPECT_FALSE(m.OnRam(*other, Vec3(9, 1, 0), Vec3(-1, 0, 0), 2.0f));
  m.state = 1;
  m.pushRearm = 0.0f;
  EXPECT_FALSE(m.OnRam(*other, Vec3(9, 1, 0), Vec3(-1, 0, 0), 2.0f));
}

// The level's world runs the skills: its system exists and the frame's physics pre-step pushes the car.
// The car's own contact handling hands its rams to the skill: in the first phase the other car is
// shoved away from the rammer; outside it, or with no shove in the phase, nothing moves.
TEST_F(PhysicsCarSkillTest, TheCarsContactsReachTheRamPush) {
  ASSERT_NE(CarRefresh().physicsSkillRam, nullptr);  // installed with the skill classes
  struct Case {
    const char* what;
    i32 state;
    f32 coef;
    bool pushed;
  } cases[] = {
      {"first phase with a shove", 2, 0.5f, true},
      {"entering the first phase", 1, 0.5f, false},
      {"first phase without a shove", 2, 0.0f, false},
  };
  for (const Case& k : cases) {
    Car* car = SkillCar({"ModPart"});
    ASSERT_NE(car, nullptr) << k.what;
    PhysicsModifiersLogic& m = *PhysicsCarSkillComponent::Get(car)->modifiers;
    Car* other = MakeCar(Vec3(10, 1, 0));
    ASSERT_NE(other, nullptr) << k.what;
    btRigidBody* body = Body(other);
    body->setLinearVelocity(btVector3(0, 0, 0));
    Body(car)->setLinearVelocity(btVector3(3, 0, 0));
    m.state = k.state;
    m.current.contactImpulse = k.coef;
    m.pushRearm = 0.0f;
    ContactEvent contact{};
    contact.state = ContactRecord::BEGIN;
    contact.first = car->Handle();
    contact.second = other->Handle();
    contact.data.sides[0].point = Vec3(8, 1, 0);
    contact.data.sides[0].normal = Vec3(1, 0, 0);
    contact.data.sides[1].point = Vec3(8, 1, 0);
    contact.data.sides[1].normal = Vec3(-1, 0, 0);  // on the rammed car, pointing at the rammer
    car->OnCollision(contact, 0, 1);
    if (k.pushed) {
      EXPECT_GT(body->getLinearVelocity().x(), 0.01f) << k.what;
      EXPECT_GT(m.pushRearm, 0.0f) << k.what;
    } else {
      EXPECT_NEAR(body->getLinearVelocity().x(), 0.0f, 1e-6f) << k.what;
    }
  }
}

TEST_F(PhysicsCarSkillTest, TheFrameRunsTheSkillPasses) {
  ASSERT_NE(PhysicsCarSkillSystem::Of(GameLogic::MainWorld()), nullptr);
  Car* car = SkillCar({"DashB"});
  DashLogic& d = *PhysicsCarSkillComponent::Get(car)->dash;
  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  btRigidBody* body = Body(car);
  body->setLinearVelocity(btVector3(0, 0, 0));
  g_FrameTimer.gameTime = 0.0;
  ASSERT_TRUE(d.Activate());
  const btVector3 forward = car->Vehicle()->GetWorldForwardAxis();
  Frames(20, false);
  // About 0.42 m/s² of the bell for a third of a second: a tenth of a metre per second.
  EXPECT_GT(body->getLinearVelocity().dot(forward), 0.05f);
  EXPECT_TRUE(car->Vehicle()->movementController.DashThrust());
}

// The part forwards the car's activation to its logic (the car counts only a use that starts), answers the module queries from it and fades
// its effects: fade in 0.5 s, out 1 s; switching off at 0.6 ends the fade 0.6 s later.
// A key's press comes to the car's activation with the flag clear (the flag marks a gamepad's press):
// it starts the dash as a pad's press does.
TEST_F(PhysicsCarSkillTest, AKeysPressStartsTheSkill) {
  Car* car = SkillCar({"DashPart"});
  PhysicsCarSkill* part = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_NE(part, nullptr);
  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  ASSERT_NE(CarPartActivation::Get(), nullptr);
  EXPECT_TRUE(CarPartActivation::Get()->Activate(*part, 0));
  EXPECT_TRUE(part->IsToggledOn());
  EXPECT_TRUE(part->IsCoolingDown());
}

// A skill part whose definition does not say it carries a physics skill gets no component from the
// rebuild, and its press makes none either: the car's replicated record keeps the layout its clients'
// baselines hold.
TEST_F(PhysicsCarSkillTest, APressMakesNoComponentTheRebuildDidNot) {
  Car* car = SkillCar({"UnflaggedDash"});
  PhysicsCarSkill* part = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(PhysicsCarSkillComponent::Get(car), nullptr);
  bool started = true;
  EXPECT_TRUE(part->RequestActivation(true, &started));
  EXPECT_FALSE(started);
  EXPECT_EQ(PhysicsCarSkillComponent::Get(car), nullptr);
}

TEST_F(PhysicsCarSkillTest, ThePartForwardsActivationQueriesAndFades) {
  LogLines log;
  Car* car = SkillCar({"DashPart", "BadPart"});
  EXPECT_TRUE(log.Has("[PhysicsCarSkill::Spawn]: Invalid physics skill type `Rocket`!", LOG_ERROR));
  PhysicsCarSkill* part = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 2));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->skillKind, PhysicsSkillKind::Dash);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(part), 5u);
  PhysicsCarSkill* loose = AsPhysicsCarSkill(Make("DashPart", At(Vec3(30, 1, 0)), nullptr));
  EXPECT_EQ(loose->GetAmmo(), -1);  // no car: the defaults
  EXPECT_TRUE(loose->HasAmmo());
  EXPECT_FALSE(loose->HasToggleState());
  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  ASSERT_NE(CarPartActivation::Get(), nullptr);
  EXPECT_EQ(CarPartActivation::Get()->ClassOf(*part), CarPartClass::PhysicsCarSkill);
  EXPECT_TRUE(CarPartActivation::Get()->Activate(*part, 1));
  EXPECT_TRUE(part->IsToggledOn());
  EXPECT_FLOAT_EQ(part->GetCooldownTime(), 3.0f);
  EXPECT_TRUE(part->IsCoolingDown());
  // Only a use that starts counts as the car's activation: not the release, not a refused press.
  EXPECT_FALSE(CarPartActivation::Get()->Activate(*part, 0));
  EXPECT_FALSE(CarPartActivation::Get()->Activate(*part, 1));
  bool started = true;
  EXPECT_TRUE(part->RequestActivation(true, &started));  // the part itself always answers yes
  EXPECT_FALSE(started);
  part->Think();
  EXPECT_FLOAT_EQ(part->effectLevel, 0.0f);
  g_FrameTimer.gameTime = 10.3;
  part->Think();
  EXPECT_NEAR(part->effectLevel, 0.6f, 1e-4f);
  EXPECT_TRUE(part->effectsOn);
  // The dash ends: the fade out starts from 0.6 and lasts 0.6 s.
  PhysicsCarSkillComponent::Get(car)->dash->dashEnd = 0.0;
  part->Think();
  EXPECT_NEAR(part->effectFadeEnd, 10.9, 1e-6);
  g_FrameTimer.gameTime = 10.6;
  part->Think();
  EXPECT_NEAR(part->effectLevel, 0.3f, 1e-4f);
  g_FrameTimer.gameTime = 11.0;
  part->Think();
  EXPECT_FLOAT_EQ(part->effectLevel, 0.0f);
  EXPECT_FALSE(part->effectsOn);
  // Removal leaves the owners.
  DashLogic& dash = *PhysicsCarSkillComponent::Get(car)->dash;
  ASSERT_TRUE(dash.IsOwner(part->Handle()));
  part->Remove();
  EXPECT_FALSE(dash.IsOwner(part->Handle()));
}

// The part's looks: its effects at their bones, its lights in the part's model (the light's skin) and
// its jet set follow the fades; a broken-off part stops them and hides its lights; a level loads
// what they name.
class PhysicsSkillLooksTest : public PhysicsCarSkillTest {
 protected:
  void SetUp() override {
    RenderModel& m = m_models.Add("models/glow_dash", 4, 1);
    m.boneNames.Clear();
    for (const char* b : {"root", "nozzle", "fx_b", "fx_fr"}) m.boneNames.PushBack(NameTable::Intern(b));
    m.skinNames.PushBack(NameTable::Intern("glow"));
    // The effects stay loading: their play requests wait in their load records, where they show.
    for (const char* fx : {"fx/thrust", "fx/spark", "fx/jet"}) m_particles.Add(fx, false);
    PhysicsCarSkillTest::SetUp();
  }
  static EffectEntity* Fx(EntityHandle h) { return EffectEntity::FromHandle(h); }
  static f32 Glow(EngineEntity& light) {
    MeshItem* item = MeshItemOf(light);
    if (!item) return -1.0f;
    f32 v = 0.0f;
    const SceneItemDataSlot slot = SubEntitiesComponent::kGlowSlot;
    std::memcpy(&v, &item->customData[4 * slot.row + slot.column], sizeof(v));
    return v;
  }
  entitytest::FakeModelManager m_models;
  particletest::FakeParticles m_particles;
};

TEST_F(PhysicsSkillLooksTest, EffectsLightsAndJetsFollowTheFadesAndStopWhenBrokenOff) {
  Car* car = SkillCar({"GlowDash"});
  ASSERT_NE(car, nullptr);
  PhysicsCarSkill* part = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->m_renderModel, nullptr);
  // An entry without "fx" or "perk_light" is skipped; a bone the model lacks gives bone 0.
  ASSERT_EQ(part->effectCount, 2u);
  ASSERT_EQ(part->lightCount, 1u);
  EXPECT_EQ(Fx(part->effects[0])->RequestedEffect(), NameTable::Intern("fx/thrust"));
  EXPECT_EQ(Fx(part->effects[0])->Parent(), part);
  EXPECT_EQ(Fx(part->effects[0])->ParentBone(), 1);
  EXPECT_EQ(Fx(part->effects[1])->ParentBone(), 0);
  EngineEntity* light = EntityIdTable::Get(part->lights[0]);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Parent(), part);
  EXPECT_EQ(light->m_renderModel, part->m_renderModel);
  EXPECT_EQ(light->GetSkinName(), NameTable::Intern("glow"));
  EXPECT_TRUE(light->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  ASSERT_TRUE(part->jets.created) << "the model's fx_b and fx_fr bones carry the jet set";
  for (u32 i = 0; i < part->effectCount; ++i) EXPECT_FALSE(Fx(part->effects[i])->IsPlaying());
  // The heat rates come from the car's logic.
  EXPECT_FLOAT_EQ(part->GetHeatDecRate(), 2.5f);
  EXPECT_FLOAT_EQ(part->GetHeatIncRate(), 1.5f);

  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  ASSERT_TRUE(CarPartActivation::Get()->Activate(*part, 1));
  part->Think();  // the fades start: level 0, the effects still off
  EXPECT_FALSE(Fx(part->effects[0])->IsPlaying());
  g_FrameTimer.gameTime = 10.25;
  part->Think();  // half way in: on, the lights (no glow fade) at full glow
  EXPECT_TRUE(Fx(part->effects[0])->IsPlaying());
  EXPECT_TRUE(Fx(part->jets.effects[0])->IsPlaying());
  EXPECT_FALSE(light->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_FLOAT_EQ(Glow(*light), 1.0f);
  g_FrameTimer.gameTime = 10.3;
  part->Think();
  EXPECT_NEAR(Fx(part->effects[0])->GetFirstUserParam(), 0.6f, 1e-4f);

  // Broken off while the logic still works: everything stops and the lights hide.
  part->OnDestroyed(DamageInfo{});
  for (u32 i = 0; i < part->effectCount; ++i) EXPECT_FALSE(Fx(part->effects[i])->IsPlaying());
  EXPECT_FALSE(part->jets.created);
  EXPECT_TRUE(light->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  car->Remove();
}

TEST_F(PhysicsSkillLooksTest, ALevelLoadsTheLightSkinsTheEffectsAndTheJet) {
  EXPECT_EQ(PrecacheHandlerTable::Find(&PhysicsCarSkill::s_class), &PhysicsCarSkill::Precache);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("GlowDash"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  PhysicsCarSkill::Precache(set, *def, nullptr);
  const u32 model = NameTable::Intern("models/glow_dash");
  EXPECT_EQ(set.skinnedModels, (std::vector<PreservedAssetSet::Skinned>{{model, NameTable::Intern("glow")}}));
  for (const char* fx : {"fx/thrust", "fx/spark", "fx/jet"})
    EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(fx)), set.effects.end()) << fx;
}

// The bot's keys of a skill part: its hint and the range of an enemy-close hint; none without them.
TEST_F(PhysicsCarSkillTest, ThePartKeepsItsBotHint) {
  Car* car = SkillCar({"JetPart", "BotDash", "DashPart"});
  const PhysicsCarSkill* jet = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 3));
  const PhysicsCarSkill* dash = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 2));
  const PhysicsCarSkill* plain = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_TRUE(jet && dash && plain);
  EXPECT_EQ(jet->AiActivationHint(), kAiHintDamage);
  EXPECT_EQ(dash->AiActivationHint(), kAiHintEnemyClose);
  EXPECT_FLOAT_EQ(dash->AiOptimalDistance(), 40.0f);
  EXPECT_EQ(plain->AiActivationHint(), kAiHintNone);
  EXPECT_FLOAT_EQ(plain->AiOptimalDistance(), 0.0f);
}

// The bot sees its physics skill parts as skills: listed by its structure scan, described by the skill
// query with the part's hint, its cooldown and its work; the jetpack as one it holds.
TEST_F(PhysicsCarSkillTest, TheBotsSkillQueryDescribesThePart) {
  Car* car = SkillCar({"JetPart", "BotDash"});
  PhysicsCarSkill* jet = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 2));
  PhysicsCarSkill* dash = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_TRUE(jet && dash);
  car->m_ai.RefreshStructure();
  const auto listed = [&](EntityHandle h) {
    for (EntityHandle e : car->m_ai.skillParts)
      if (e == h) return true;
    return false;
  };
  EXPECT_TRUE(listed(jet->Handle()));
  EXPECT_TRUE(listed(dash->Handle()));
  InstallCarAiQueries();
  ASSERT_NE(CarAiSkills().describe, nullptr);
  CarAiSkillInfo info;
  ASSERT_TRUE(CarAiSkills().describe(*jet, &info));
  EXPECT_TRUE(info.held);
  EXPECT_FALSE(info.blocked);
  EXPECT_EQ(info.condition, kAiHintDamage);
  info = CarAiSkillInfo{};
  ASSERT_TRUE(CarAiSkills().describe(*dash, &info));
  EXPECT_FALSE(info.held);
  EXPECT_EQ(info.condition, kAiHintEnemyClose);
  EXPECT_FLOAT_EQ(info.range, 40.0f);
  EXPECT_FALSE(info.working);
  EXPECT_DOUBLE_EQ(info.readyTime, 0.0);
  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  ASSERT_TRUE(CarPartActivation::Get()->Activate(*dash, 1));
  ASSERT_TRUE(CarAiSkills().describe(*dash, &info));
  EXPECT_TRUE(info.working);
  EXPECT_DOUBLE_EQ(info.readyTime, g_FrameTimer.gameTime + 3.0) << "ready when its cooldown has run";
  RemoveCarAiQueries();
}

// The battle's tally: a jetpack counts each thrust it starts while its group is held (a press alone
// starts nothing), a dash each dash a press starts (none while it cools down).
TEST_F(PhysicsCarSkillTest, TheTallyCountsThrustsAndDashes) {
  FamilyTally::ResetCounts();
  Car* car = SkillCar({"JetPart", "BotDash"});
  PhysicsCarSkill* jetPart = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 2));
  PhysicsCarSkill* dashPart = AsPhysicsCarSkill(car->PartAt(car->PartCount() - 1));
  ASSERT_TRUE(jetPart && dashPart);
  const FamilyTally::Family jetpack = FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Jetpack);
  const FamilyTally::Family dash = FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Dash);
  ASSERT_EQ(FamilyTally::FamilyOf(jetPart), jetpack);
  ASSERT_EQ(FamilyTally::FamilyOf(dashPart), dash);
  // Marked carried by their kinds, though the mark comes before the part has read its kind.
  EXPECT_TRUE(FamilyTally::Of(jetpack).carried);
  EXPECT_TRUE(FamilyTally::Of(dash).carried);
  EXPECT_FALSE(FamilyTally::Of(FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Skill)).carried);
  FamilyTally::ResetCounts();
  JetpackLogic& j = *PhysicsCarSkillComponent::Get(car)->jetpack;
  const u8 held = static_cast<u8>(1u << WeaponGroupComponent::GetGroup(jetPart));
  ASSERT_NE(CarPartActivation::Get(), nullptr);
  EXPECT_TRUE(CarPartActivation::Get()->Activate(*jetPart, 1));
  j.Update();
  EXPECT_EQ(FamilyTally::Of(jetpack).activations, 0u) << "a press without the held group";
  car->m_controlState.fireMask = held;
  j.Update();
  j.Update();
  EXPECT_EQ(FamilyTally::Of(jetpack).activations, 1u) << "one thrust for as long as the group is held";
  car->m_controlState.fireMask = 0;
  j.Update();
  car->m_controlState.fireMask = held;
  j.Update();
  EXPECT_EQ(FamilyTally::Of(jetpack).activations, 2u);
  car->m_controlState.fireMask = 0;
  car->Vehicle()->throttleInput = car->Vehicle()->steeringInput = 0.0f;
  EXPECT_TRUE(CarPartActivation::Get()->Activate(*dashPart, 1));
  EXPECT_FALSE(CarPartActivation::Get()->Activate(*dashPart, 1)) << "cooling down";
  EXPECT_EQ(FamilyTally::Of(dash).activations, 1u);
  EXPECT_EQ(FamilyTally::Of(jetpack).activations, 2u);
}

// The battle's module effects: a modifiers phase counts once it holds its full values and once it has eased
// out; a hop counts when it starts and when it runs out, and a replica reading the hop's bit counts nothing.
TEST_F(PhysicsCarSkillTest, TheEffectsTallyCountsPhasesAndHops) {
  using ModuleEffects::Effect;
  ModuleEffects::Reset();
  Car* car = SkillCar({"ModPart", "HopPart"});
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  PhysicsModifiersLogic& m = *c->modifiers;
  HoppingLogic& h = *c->hopping;
  ASSERT_TRUE(m.Activate());
  c->PhysicsStep(0.1f);  // still easing in
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersApplied), 0u);
  g_FrameTimer.gameTime = 11.0;
  c->PhysicsStep(0.1f);
  c->PhysicsStep(0.1f);
  ASSERT_EQ(m.state, 2);
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersApplied), 1u);
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersCleared), 0u);
  g_FrameTimer.gameTime = 14.1;
  c->PhysicsStep(0.1f);
  ASSERT_EQ(m.state, 5);
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersCleared), 0u) << "leaving is not yet cleared";
  g_FrameTimer.gameTime = 15.2;
  c->PhysicsStep(0.1f);
  ASSERT_EQ(m.state, 0);
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersCleared), 1u);
  EXPECT_EQ(ModuleEffects::Of(Effect::ModifiersApplied), 1u);

  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  ASSERT_TRUE(h.Activate());
  h.WriteNetState(w);
  EXPECT_FALSE(h.Activate());
  EXPECT_EQ(ModuleEffects::Of(Effect::HopsStarted), 1u);
  h.Update();
  EXPECT_EQ(ModuleEffects::Of(Effect::HopsEnded), 0u);
  g_FrameTimer.gameTime += h.hoppingDuration + 0.1;
  h.Update();
  ASSERT_FALSE(h.IsWorking());
  EXPECT_EQ(ModuleEffects::Of(Effect::HopsEnded), 1u);
  BitStreamDelta r(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(h.ReadNetState(r, g_FrameTimer.gameTime, g_FrameTimer.gameTime));
  EXPECT_TRUE(h.IsWorking());
  EXPECT_EQ(ModuleEffects::Of(Effect::HopsStarted), 1u);
}

}  // namespace
}  // namespace Game_Skills_PhysicsCarSkill_test
