// The squib on a car in a running world: its group, its self-destruction through the fire group, the
// refusals (a dead car, an undamageable squib) and a death that only shows the blast.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Skills/SquibSkill.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Skills_SquibSkill_test {
namespace {

const char* const kSquibDefs = R"(
Def.Squib = { class = "SquibSkill", health = 50, damageable = true, physics = { mass = 10 } }
)";

u32 g_effects = 0;

class SquibSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSquibDefs);
    StartYard();
    g_effects = 0;
    m_saved = CarPartDeathHooks();
    CarPartDeathHooks().playEffect = [](CarPart&, const Vec3&) { ++g_effects; };
  }
  void TearDown() override {
    CarPartDeathHooks() = m_saved;
    CarFixture::TearDown();
  }
  SquibSkill* Squib(Car* car) {
    SquibSkill* s = AsSquibSkill(Make("Squib", At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr);
    if (s && car) {
      EXPECT_TRUE(car->AddPart(s));
    }
    return s;
  }
  CarPartDeathHookTable m_saved;
};

TEST_F(SquibSkillTest, GroupAndRefusals) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  SquibSkill* s = Squib(car);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(s), 5u);
  HealthComponent* h = HealthComponentType::GetOrAdd(s);
  h->resists.health = h->resists.maxHealth = 50.0f;
  car->m_stateFlags |= ENTITY_DEAD;
  EXPECT_TRUE(s->RequestActivation(true));  // answers true, does nothing
  EXPECT_EQ(h->Health(), 50.0f);
  car->m_stateFlags &= ~ENTITY_DEAD;
  h->resists.cannotDie = true;
  LogCapture log;
  EXPECT_TRUE(s->RequestActivation(true));
  EXPECT_TRUE(log.Has(LOG_ERROR, "CarPart 'Squib' suicides but undamageable. Ignored."));
  EXPECT_EQ(h->Health(), 50.0f);
}

// Its death blow shows the blast once and deals nothing.
TEST_F(SquibSkillTest, DeathBlowIsPresentationOnly) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  SquibSkill* s = Squib(car);
  ASSERT_NE(s, nullptr);
  s->m_deathBlastDamage = 500.0f;
  s->m_deathBlastRadius = 10.0f;
  HealthComponent* cabin = HealthComponentType::Get(car->PartAt(0));
  const f32 before = cabin ? cabin->Health() : 0.0f;
  ASSERT_TRUE(s->CanEmitDeathBlow());
  s->EmitDeathBlow(*car, DamageInfo(s, car, 1.0f, DMG_GENERIC));
  EXPECT_EQ(g_effects, 1u);
  EXPECT_FALSE(s->CanEmitDeathBlow());
  if (cabin) {
    EXPECT_EQ(cabin->Health(), before);
  }
}

// The fire group reaches the squib's self-destruction (an undamageable one says so).
TEST_F(SquibSkillTest, FireGroupReachesTheSelfDestruction) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  SquibSkill* s = Squib(car);
  ASSERT_NE(s, nullptr);
  HealthComponent* h = HealthComponentType::GetOrAdd(s);
  h->resists.health = h->resists.maxHealth = 50.0f;
  h->resists.cannotDie = true;
  LogCapture log;
  CarWeapons().fire(*car, *s, true);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CarPart 'Squib' suicides but undamageable. Ignored."));
  EXPECT_EQ(h->Health(), 50.0f);
  // A damageable squib takes its whole health through the same road.
  h->resists.cannotDie = false;
  CarWeapons().fire(*car, *s, true);
  EXPECT_EQ(h->Health(), 0.0f);
}

}  // namespace
}  // namespace Game_Skills_SquibSkill_test
