// The shield module on a car in a running world: its shield's health and scale from the multipliers,
// the work time under other cooling shields, the take-down when the shield dies, and the emitter's
// turn and the work blend.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SkillTimer.h"

namespace Game_Skills_ShieldSkill_test {
namespace {

const char* const kShieldDefs = R"(
Def.Bubble = { class = "ProjectileShield", health = 1000, radius = 4, damageable = true }
Def.BuffBubble = { class = "ProjectileShield", health = 1000, radius = 4, damageable = true,
                   shield_invulnerability_duration = 1, shield_damage_mul = 0.5, shield_damage_buff_duration = 3 }
Def.BuffEmitter = { class = "ShieldSkill", health = 50, shield_def = "BuffBubble", physics = { mass = 10 } }
Def.Emitter = { class = "ShieldSkill", health = 50, shield_def = "Bubble", physics = { mass = 10 } }
Def.BadEmitter = { class = "ShieldSkill", health = 50, shield_def = "Emitter", physics = { mass = 10 } }
Def.ShieldWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, shield_def = "Bubble", physics = { mass = 60 } }
Def.BadShieldWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, shield_def = "Emitter", physics = { mass = 60 } }
)";

class ShieldSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kShieldDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
  }
  ShieldSkill* Emitter(Car* car, const char* def = "Emitter") {
    ShieldSkill* s = AsShieldSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr);
    if (s && car) {
      EXPECT_TRUE(car->AddPart(s));
    }
    return s;
  }
};

// The shield's work time takes the item's own shield value for its level and the car's perk parameter
// list's "shields_work_time_mul" (only where the list takes the item) as one more modifier.
bool g_listTakesItem = false;
TEST_F(ShieldSkillTest, WorkTimeModifiersOfTheItemAndTheTable) {
  SkillTimingSources& timing = SkillTimingHooks();
  const SkillTimingSources savedTiming = timing;
  static const SkillTimingDef kTiming{0, 0, 0, 5.0f, 10.0f};
  timing.itemDefinition = [](u32 name, SkillTimingItem* out) {
    if (name != 91) return false;
    out->timing = &kTiming;
    out->category = 4;
    return true;
  };
  const CarItemServices savedItems = CarItems();
  CarItems().perkParameter = [](const Car&, const DamageItems::ItemRef& item, const char* key, f32* out) {
    if (!g_listTakesItem || item.name != 91 || std::string(key) != "shields_work_time_mul") return false;
    *out = 0.5f;
    return true;
  };
  GetCarSkillServices().itemShieldWorkTime = [](const DamageItems::ItemRef&, f32* out) { return *out = 0.5f, true; };
  struct Case {
    bool takesItem;
    f32 workTime;
  } cases[] = {{true, 20.0f}, {false, 15.0f}};
  for (const Case& c : cases) {
    g_listTakesItem = c.takesItem;
    ShieldSkill* s = Emitter(MakeCar(Vec3(0, 1, 0), false, false));
    ASSERT_NE(s, nullptr);
    DamageItems::ItemRef item;
    item.name = 91;
    SetEntityKepItem(s, item);
    s->ReadPartParams(SkillTimingArgs{});
    EXPECT_FLOAT_EQ(s->timer.workTime, c.workTime);
    EXPECT_FLOAT_EQ(s->timer.cooldown, 5.0f);
  }
  CarItems() = savedItems;
  timing = savedTiming;
  GetCarSkillServices().itemShieldWorkTime = nullptr;
}

TEST_F(ShieldSkillTest, RaisesAShieldAndTakesItDownWhenItDies) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ShieldSkill* s = Emitter(car);
  ASSERT_NE(s, nullptr);
  s->shield.SetMultipliers(-3.0f, 0.5f, 0.25f);
  EXPECT_FLOAT_EQ(s->shield.healthMul, 1.75f);
  EXPECT_FLOAT_EQ(s->shield.radiusMul, 0.25f);
  s->timer.workTime = 10.0f;
  ModuleEffects::Reset();
  ASSERT_TRUE(s->CanActivate());
  ASSERT_TRUE(s->RequestActivation(true));
  EXPECT_TRUE(s->IsActive());
  ProjectileShield* shield = s->shield.GetShield();
  ASSERT_NE(shield, nullptr);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::DomesRaised), 1u);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(shield), 1750.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(shield), 1750.0f);
  EXPECT_FLOAT_EQ(shield->ShapeScale(), 0.25f);
  EXPECT_FLOAT_EQ(shield->EffectiveRadius(), 1.0f);
  // A shot that ends on the dome is one it stopped; a hit of no damage stopped nothing.
  DamageInfo shot(car, car, 30.0f, 0);
  HealthComponent::ApplyDamageToEntity(shield, shot);
  DamageInfo graze(car, car, 0.0f, 0);
  HealthComponent::ApplyDamageToEntity(shield, graze);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::ShotsStopped), 1u);
  EXPECT_FALSE(s->CanActivate());  // a shield is alive
  HealthComponent::Kill(shield);  // its health runs out: it goes
  EXPECT_FALSE(s->shield.IsShieldAlive());
  s->Think();
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(s->shield.IsShieldAlive());
  EXPECT_GT(s->timer.cooldownEnd, g_FrameTimer.gameTime);
  EXPECT_FALSE(s->CanActivate());  // cooling down
}

// The first hit inside the shield's invulnerable window gives its player's car the buff of the
// module that raised it: the car's outgoing damage bonus is the shield's for the buff's duration.
TEST_F(ShieldSkillTest, FirstHitBuffsTheOwningCar) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ShieldSkill* s = Emitter(car, "BuffEmitter");
  ASSERT_NE(s, nullptr);
  InstallShieldSkillHooks();
  PlayerControl::SetPlayerControlledEntity(3, Game::MakeEntityReference(car));
  s->timer.workTime = 10.0f;
  ASSERT_TRUE(s->RequestActivation(true));
  ProjectileShield* shield = s->shield.GetShield();
  ASSERT_NE(shield, nullptr);
  ASSERT_EQ(GetEntityPlayerIndex(shield), 3);
  ASSERT_NE(CarDamageQueries().shieldDamageBonus, nullptr);
  EXPECT_EQ(CarDamageQueries().shieldDamageBonus(*car), 0.0f);
  shield->OnProjectileHit(Vec3(0, 2, 4));
  shield->OnProjectileHit(Vec3(0, 2, 4));
  EXPECT_EQ(shield->buffGrants, 1u);
  EXPECT_DOUBLE_EQ(s->shield.buffEnd, g_FrameTimer.gameTime + 3.0);
  EXPECT_FLOAT_EQ(CarDamageQueries().shieldDamageBonus(*car), 0.5f);
  g_FrameTimer.gameTime += 3.0;
  EXPECT_EQ(CarDamageQueries().shieldDamageBonus(*car), 0.0f);
  PlayerControl::SetPlayerControlledEntity(3, Game::kNoEntityReference);
}

// The emitter turns toward the car's aim point at most rot_speed x dt a frame; removing the working
// module takes its shield down and starts its cooldown.
TEST_F(ShieldSkillTest, EmitterTurnsAndRemovalTakesTheShieldDown) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ShieldSkill* s = Emitter(car);
  ASSERT_NE(s, nullptr);
  s->rotationSpeed = 90.0f;
  car->m_controlState.aimOffset = Vec3(50.0f, 0.0f, 0.0f);  // far off to the right
  s->TurnEmitter(*car, 0.25f);
  EXPECT_FLOAT_EQ(s->yaw, -22.5f);
  EXPECT_LE(s->pitch, 0.0f);
  EXPECT_GT(s->pitch, -22.5f);
  car->m_controlState.aimOffset = Vec3();
  s->rotationSpeed = 0.0f;  // no rotation speed: the emitter stays
  s->TurnEmitter(*car, 0.25f);
  EXPECT_FLOAT_EQ(s->yaw, -22.5f);

  s->timer.workTime = 10.0f;
  ASSERT_TRUE(s->RequestActivation(true));
  ASSERT_TRUE(s->shield.IsShieldAlive());
  s->Remove();
  EXPECT_FALSE(s->shield.IsShieldAlive());
  EXPECT_FALSE(s->IsActive());
  EXPECT_GT(s->timer.cooldownEnd, g_FrameTimer.gameTime);
}

TEST_F(ShieldSkillTest, WorkEndsTheShield) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ShieldSkill* s = Emitter(car);
  ASSERT_NE(s, nullptr);
  s->timer.workTime = 4.0f;
  ASSERT_TRUE(s->RequestActivation(true));
  g_FrameTimer.gameTime = 14.5;
  s->Think();
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(s->shield.IsShieldAlive());
}

TEST_F(ShieldSkillTest, InvalidShieldDefinitionNeverActivates) {
  LogCapture log;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ShieldSkill* s = Emitter(car, "BadEmitter");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ShieldComponent::TryInit: Invalid projectile shield def `BadEmitter`"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "ShieldSkill::Spawn: ShieldComponent not initialized `BadEmitter`"));
  ModuleEffects::Reset();
  EXPECT_FALSE(s->CanActivate());
  EXPECT_FALSE(s->RequestActivation(true));
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::DomesRaised), 0u);
}

// The car's shield ability is its module: the car raises it through the skill, and both timers end
// together whether the work runs out (the car's update) or the shield breaks (the skill's think).
TEST_F(ShieldSkillTest, TheCarsShieldAbilityIsTheModule) {
  InstallShieldSkillHooks();
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  EXPECT_FALSE(car->HasShield());
  ShieldSkill* s = Emitter(car);
  ASSERT_NE(s, nullptr);
  s->timer.workTime = 4.0f;
  s->timer.cooldown = 6.0f;
  EXPECT_TRUE(car->HasShield());
  EXPECT_TRUE(car->HasAbility());
  ASSERT_TRUE(car->IsAbilityReady());
  car->ActivateSkill();
  EXPECT_TRUE(s->IsActive());
  ASSERT_TRUE(s->shield.IsShieldAlive());
  EXPECT_EQ(car->m_ability.shieldEntity, s->shield.shield);
  EXPECT_NEAR(car->m_ability.timer.workEnd, 14.0, 1e-4);
  EXPECT_TRUE(car->IsAbilityWorking());
  // The work runs out: the car's update takes the module's shield down, both cool down for 6 s.
  g_FrameTimer.gameTime = 14.0;
  car->UpdateSkill(0.1f);
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(s->shield.IsShieldAlive());
  EXPECT_EQ(car->m_ability.timer.workEnd, 0.0);
  EXPECT_NEAR(car->m_ability.timer.readyTime, s->timer.cooldownEnd, 1e-4);
  EXPECT_NEAR(car->m_ability.timer.readyTime, 20.0, 1e-3);
  EXPECT_FALSE(car->IsAbilityReady());

  // Raised again, the shield breaks: the skill's think ends the car's work too, forced.
  g_FrameTimer.gameTime = 21.0;
  ASSERT_TRUE(car->IsAbilityReady());
  car->ActivateSkill();
  ProjectileShield* shield = s->shield.GetShield();
  ASSERT_NE(shield, nullptr);
  HealthComponent::Kill(shield);
  s->Think();
  EXPECT_FALSE(s->IsActive());
  EXPECT_EQ(car->m_ability.timer.workEnd, 0.0);
  EXPECT_NEAR(car->m_ability.timer.readyTime, s->timer.cooldownEnd, 1e-4);
  EXPECT_FALSE(car->IsAbilityWorking());

  // A module that cannot raise its shield leaves the car's ability idle, never working without one.
  g_FrameTimer.gameTime = 40.0;
  s->m_disabled = true;
  car->ActivateSkill();
  EXPECT_FALSE(s->IsActive());
  EXPECT_EQ(car->m_ability.timer.workEnd, 0.0);
  s->m_disabled = false;
  CarAbilities() = CarAbilityHooks{};
  CarSkills() = CarSkillHooks{};
}

// The cabin perk's deactivation of a car with a shield module plays the car's "deactivate_effect" on
// the module at its shield's bone, with the impact's time; the alternate form and a car without a
// shield module play none.
class CabinPerkShieldEffectTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kShieldDefs +
                                     "Def.EffectEntity = { class = \"EffectEntity\" }\n"
                                     "Def.FxCar = { class = \"Car\", deactivate_effect = \"fx_shield_off\" }\n");
    StartYard();
  }
  static const EffectEntity* EffectOn(const EngineEntity& e) {
    for (EngineEntity* c = e.FirstChild(); c; c = c->NextSibling())
      if (const EffectEntity* fx = EffectEntity::FromEntity(c); fx && !fx->IsRemoved()) return fx;
    return nullptr;
  }
};

TEST_F(CabinPerkShieldEffectTest, TheDeactivationEffectPlaysAtTheShieldModule) {
  ASSERT_NE(CarCabinPerkHooks().deactivateEffect, nullptr) << "installed at start-up";
  // The effect stays loading, so it lives and its parameters wait in its load record.
  particletest::FakeParticles particles;
  particles.Add("fx_shield_off", false);
  Car* car = AsCar(Make("FxCar", At(Vec3(0, 1, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)));
  CarPerkImpact impact;
  impact.time = 0.25f;
  car->CarPerkDeactivate(false, &impact);
  EXPECT_EQ(EffectOn(*car), nullptr) << "no shield module";
  ShieldSkill* s = AsShieldSkill(Make("Emitter", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(car->AddPart(s));
  car->CarPerkDeactivate(true, &impact);
  EXPECT_EQ(EffectOn(*s), nullptr) << "the alternate form";
  car->CarPerkDeactivate(false, &impact);
  const EffectEntity* fx = EffectOn(*s);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->RequestedEffect(), NameTable::Intern(StringView("fx_shield_off")));
  const ParticleEffectLoadComponent* load = FindEngineComponent<ParticleEffectLoadComponent>(fx);
  ASSERT_NE(load, nullptr);
  const EffectLoadState state = EffectLoadState::FromParams(load->params);
  EXPECT_FLOAT_EQ(state.params[0], 0.25f) << "the impact time";
  EXPECT_FLOAT_EQ(state.params[2], 0.0f) << "not hostile to the local player";
  EXPECT_FLOAT_EQ(state.params[3], 0.5f) << "no effect override";
}

TEST(ShieldSkillRulesTest, WorkTimeEmitterAndBlend) {
  EXPECT_NEAR(ShieldWorkTime(10.0f, 1, -0.5f), 6.6667f, 1e-3f);
  EXPECT_FLOAT_EQ(ShieldWorkTime(10.0f, 1, 0.5f), 15.0f);
  EXPECT_FLOAT_EQ(ShieldWorkTime(10.0f, 0, 0.5f), 10.0f);
  f32 yaw = 170.0f, pitch = 0.0f;
  StepShieldEmitter(yaw, pitch, -170.0f, 45.0f, 30.0f);  // the shorter way: +20 across the seam
  EXPECT_FLOAT_EQ(yaw, -170.0f);
  EXPECT_FLOAT_EQ(pitch, 30.0f);
  yaw = 0.0f;
  StepShieldEmitter(yaw, pitch, 90.0f, 45.0f, 30.0f);
  EXPECT_FLOAT_EQ(yaw, 30.0f);
  EXPECT_FLOAT_EQ(pitch, 45.0f);
  f32 blend = 0.0f;
  for (int i = 0; i < 5; ++i) blend = StepShieldWorkBlend(blend, true, 0.1f);
  EXPECT_FLOAT_EQ(blend, 1.0f);
  blend = StepShieldWorkBlend(blend, false, 0.25f);
  EXPECT_FLOAT_EQ(blend, 0.5f);
}

// A wheel whose definition names a shield charges it by driving (at half the top speed, half a charge
// a second) and raises it once charged; while it is out nothing charges, and once it is gone the
// perk starts over. A wheel without a shield or with an invalid one never raises any.
TEST_F(ShieldSkillTest, ChargingWheelsRaiseTheirOwnShield) {
  PerkDef d;
  d.mechanics = PerkMechanic::WHEELS_CHARGE_SHIELD;
  d.perk_param = 1.0f;
  struct Case {
    const char* def;
    bool raises;
  } cases[] = {{"ShieldWheel", true}, {"TestWheel", false}, {"BadShieldWheel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    Car* car = MakeCar(Vec3(0, 1, 0));
    ASSERT_NE(car, nullptr);
    CarPart* wheel = AsCarPart(Make(c.def, At(Vec3(0, 0.8f, 0)), nullptr));
    ASSERT_NE(wheel, nullptr);
    ASSERT_TRUE(car->AddPart(wheel));
    car->RefreshParts(false);
    wheel->perk.def = &d;
    car->m_params.maxSpeed = 72.0f;  // 20 m/s
    car->m_wheelDriveSpeed[0] = 10.0f;
    CarPerkModifiers mods;
    auto step = [&](f64 now) {
      g_FrameTimer.gameTime = now;
      g_FrameTimer.gameDelta = 1.0f;
      wheel->UpdatePerk(mods);
    };
    step(11.0);
    EXPECT_FLOAT_EQ(wheel->m_perkProgress, c.raises ? 0.5f : 0.0f);
    step(12.0);
    const ShieldComponentRecord* record = FindPartShield(*wheel);
    ASSERT_EQ(record != nullptr && record->IsShieldAlive(), c.raises);
    if (!c.raises) continue;
    EXPECT_EQ(wheel->perk.stack, 1);
    EXPECT_FLOAT_EQ(wheel->m_perkProgress, 0.0f);
    EXPECT_EQ(record->GetShield()->Parent(), wheel);
    step(13.0);
    EXPECT_FLOAT_EQ(wheel->m_perkProgress, 0.0f);  // no charge while it is out
    HealthComponent::Kill(record->GetShield());
    step(14.0);
    EXPECT_EQ(wheel->perk.stack, 0);
    step(15.0);
    EXPECT_FLOAT_EQ(wheel->m_perkProgress, 0.5f);
  }
}

}  // namespace
}  // namespace Game_Skills_ShieldSkill_test
