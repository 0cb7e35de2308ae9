// The car's outgoing damage multiplier and protection sum: the plain scales by damage kind, a table of
// cabin perk mechanics and hero mechanics on a fake clock, the shield's bonus, and the protection's
// kind-bound aura terms and part terms.
#include <cfloat>
#include <cmath>
#include <string>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Car_CarStateQueries_test {
namespace carqueries_test {

using car_test::CarFixture;
using M = PerkMechanic;
using H = CarHeroMechanics;
using Options = Car::DamageMulOptions;

class CarStateQueries : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    CarDamageQueries() = CarDamageQueryHooks{};
    m_car->perk.def = nullptr;
    m_car->m_hero.def = nullptr;
    CarFixture::TearDown();
  }
  void Perk(M mechanic, i32 stack, f32 value, f64 timerFromNow) {
    m_perk = PerkDef{};
    m_perk.mechanics = mechanic;
    m_perk.perk_damage_mul = 0.5f;
    m_perk.perk_time = 4.0f;
    m_perk.perk_param = 2.0f;
    m_perk.perk_score = 0.25f;
    m_perk.perk_max_score = 1.5f;
    m_perk.perk_protection = 3.0f;
    m_perk.max_stack = 4;
    m_car->perk.def = &m_perk;
    m_car->perk.stack = stack;
    m_car->perk.value = value;
    m_car->perk.aux = 0.0f;
    m_car->perk.timer = timerFromNow == 0.0 ? 0.0 : g_FrameTimer.gameTime + timerFromNow;
  }
  void Hero(H mechanic, bool active, f32 energy) {
    m_heroDef = CarHeroDef{};
    m_heroDef.mechanics = mechanic;
    m_heroDef.hero_damage_mul = 0.2f;
    m_heroDef.activation_threshold = 50.0f;
    m_car->m_hero.def = &m_heroDef;
    m_car->m_hero.active = active;
    m_car->m_hero.energy = energy;
    m_car->m_hero.penalty = false;
  }
  Car* m_car = nullptr;
  PerkDef m_perk;
  CarHeroDef m_heroDef;
};

TEST_F(CarStateQueries, PlainScalesByDamageKind) {
  m_car->m_script.weaponDamageScale = 2.0f;
  m_car->m_damageFactors.generalBonus = 0.5f;
  // No flags, no options, no perk, aura or hero: weapon damage scale x (1 + general bonus).
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(0, {}), 3.0f);
  m_car->m_script.damageScales[kScaleBlast] = 0.5f;
  m_car->m_script.damageScales[kScaleEnergy] = 2.0f;
  m_car->m_script.damageScales[kScaleFlame] = 4.0f;
  m_car->m_damageFactors.energyBonus = 0.25f;
  m_car->m_damageFactors.extraMul = 10.0f;
  m_car->m_auraModifiers.chainsawDamageMul = 3.0f;
  struct Row {
    u32 flags;
    Options options;
    f32 expected;
  } rows[] = {
      {DMG_BLAST, {}, 1.5f},
      {DMG_ENERGY, {}, 7.5f},  // x 2 x (1 + 0.25)
      {DMG_FLAME | DMG_AOE, {}, 12.0f},
      {DMG_BLAST | DMG_ENERGY, {}, 3.75f},
      {0, Options{true, false, false, false}, 9.0f},  // saw: the chainsaw aura
      {0, Options{false, false, false, true}, 30.0f},  // extra
  };
  for (const Row& r : rows) EXPECT_FLOAT_EQ(m_car->GetDamageMul(r.flags, r.options), r.expected) << std::hex << r.flags;
}

TEST_F(CarStateQueries, CabinPerkAndHeroShares) {
  const Options none{}, noStance{false, true, false, false}, shaken{false, false, true, false};
  struct Row {
    M mechanic;
    i32 stack;
    f32 value;
    f64 timer;  // from now; 0 unset
    Options options;
    f32 expected;
  } rows[] = {
      {M::ENERGY_SHIFTING, 0, 0.5f, 0, none, 1.5f},
      {M::ENERGY_SHIFTING, 0, 0.0f, 0, none, 1.0f},
      {M::ENRAGE, 0, 2.0f, 0, none, 1.25f},           // F(0.5 x 2/4)
      {M::ENRAGE, 0, 9.0f, 0, none, 1.5f},            // the share stops at 1
      {M::AMBUSHER, 0, -1.0f, 0, none, 0.5f},         // 0.5 x -1 + 1
      {M::FENDER_BENDER, 0, 0, 2.0, none, 1.25f},     // half its time left
      {M::FENDER_BENDER, 0, 0, -1.0, none, 1.0f},
      {M::ENEMIES_AROUND_DAMAGER, 1, 0, 1.0, none, 1.375f},  // active, 3/4 of 4 s elapsed
      {M::ENEMIES_AROUND_DAMAGER, 0, 0, 1.0, none, 1.25f},   // cooling, half of 2 s left
      {M::WILD_DRIFT, 0, 0, 1.0, none, 1.5f},
      {M::WILD_DRIFT, 0, 0, 1.0, noStance, 1.0f},
      {M::WILDER_DRIFT, 0, 0.5f, 0, none, 2.0f},      // (1.5 - 0.5) x 0.5 + 0.5 + 1
      {M::UNICORN_RIDE, 2, 0, 0, none, 2.0f},
      {M::MONSTER_CAR, 2, 0, -1.0, none, 6.75f},      // 3 x (2 x 0.5 + 1 + 0.25)
      {M::MONSTER_CAR, 2, 0, 1.0, none, 6.0f},        // the score waits for the timer
      {M::OVERCALCINATION, 2, 0, 0, none, 1.5f},
      {M::OVERCALCINATION, 1, 0, 0, none, 1.0f},
      {M::UNSHAKEN, 2, 0, 0, none, 1.0f},
      {M::UNSHAKEN, 2, 0, 0, shaken, 1.5f},
      {M::PIERCING, 2, 5.0f, 0, none, 1.0f},
  };
  for (const Row& r : rows) {
    Perk(r.mechanic, r.stack, r.value, r.timer);
    EXPECT_FLOAT_EQ(m_car->GetDamageMul(0, r.options), r.expected) << PerkMechanicName(r.mechanic) << " " << r.stack;
  }
  // The perk's factor on flame damage: a FIRE_GOD cabin while its timer runs.
  Perk(M::FIRE_GOD, 0, 0, 1.0);
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(DMG_FLAME, none), 1.5f);
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(DMG_BLAST, none), 1.0f);
  m_car->perk.def = nullptr;

  struct HeroRow {
    H mechanic;
    bool active;
    f32 energy;
    Options options;
    f32 expected;
  } heroes[] = {
      {H::Agressor, true, 0, none, 1.2f},
      {H::Agressor, true, 0, noStance, 1.0f},
      {H::Agressor, false, 0, none, 1.0f},
      {H::Sniper, true, 2.2f, none, 1.6f},   // ceil(2.2) x 0.2
      {H::Egoist, true, 2.4f, none, 1.4f},   // floor(2.4 + 0.5) x 0.2
      {H::Bomber, false, 60.0f, none, 1.2f}, // charged past the threshold
      {H::Bomber, false, 10.0f, none, 1.0f},
      {H::Armor, true, 0, none, 1.0f},       // protection, not damage
  };
  for (const HeroRow& h : heroes) {
    Hero(h.mechanic, h.active, h.energy);
    EXPECT_FLOAT_EQ(m_car->GetDamageMul(0, h.options), h.expected) << static_cast<int>(h.mechanic);
  }
  // A GreenFlame hero raises flame damage only; the shield's bonus joins the hero's share.
  Hero(H::GreenFlame, true, 0);
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(DMG_FLAME, none), 1.2f);
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(DMG_DIRECT, none), 1.0f);
  Hero(H::Rogue, true, 0);
  CarDamageQueries().shieldDamageBonus = [](const Car&) { return 0.3f; };
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(0, none), 1.5f);
  CarDamageQueries().shieldDamageBonus = [](const Car&) { return -1.0f; };
  EXPECT_FLOAT_EQ(m_car->GetDamageMul(0, none), 1.0f / 1.8f);  // F(0.2 - 1) = 1 / 1.8
}

TEST_F(CarStateQueries, ProtectionTermsByKindAndPart) {
  m_car->m_damageFactors.baseProtection = 1.0f;
  m_car->m_damageFactors.ownProtection = 10.0f;
  m_car->m_auraModifiers.flameProtection = 2.0f;
  m_car->m_auraModifiers.energyProtection = 4.0f;
  m_car->m_auraModifiers.blastProtection = 8.0f;
  m_car->m_perkOutputs.structureProtection = 100.0f;
  m_car->m_perkOutputs.wheelHitProtection = 1000.0f;
  // The flame aura only for flame damage, whatever else the flags carry; the car's own share only
  // without a part.
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(nullptr, 0), 11.0f);
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(nullptr, DMG_FLAME | DMG_AOE | DMG_CONTINUOUS), 13.0f);
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(nullptr, DMG_ENERGY | DMG_BLAST), 23.0f);
  // A running-gear part takes the wheel-hit share, the chassis none; a structure part its own.
  Car* other = MakeCar(Vec3(20, 0.3f, 0));
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(other, 0), 1.0f);
  CarDamageQueries().isStructurePart = [](const EngineEntity&) { return true; };
  CarDamageQueries().takesWheelHitProtection = [](const EngineEntity&) { return true; };
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(other, 0), 1101.0f);
  CarDamageQueries() = CarDamageQueryHooks{};
  // An active Armor hero, the stack-param buff and the physics skill.
  Hero(H::Armor, true, 0);
  Perk(M::SCRIPT_PERK_STACK_PARAM_BUFF, 2, 0, 0);
  CarDamageQueries().physicsSkillProtection = [](const Car&) { return 0.5f; };
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(nullptr, 0), 11.0f + 0.2f + 6.0f + 0.5f);
}

TEST_F(CarStateQueries, BlastRadiusAndUnshakenPerks) {
  EXPECT_FLOAT_EQ(m_car->GetBlastRadiusBonus(), 0.0f);
  Perk(M::BLAST_RADIUS_INFINITY_AMMO, 0, 0, 1.0);
  EXPECT_FLOAT_EQ(m_car->GetBlastRadiusBonus(), 2.25f);
  g_FrameTimer.gameTime += 2.0;
  EXPECT_FLOAT_EQ(m_car->GetBlastRadiusBonus(), 0.25f);
  m_car->m_damageFactors.unshakenModifier = -1.0f;
  EXPECT_FLOAT_EQ(m_car->GetUnshakenMul(), 1.0f);
  Perk(M::UNSHAKEN, 2, 0, 0);
  EXPECT_FLOAT_EQ(m_car->GetUnshakenMul(), 0.5f);
}

// The mass: the body's with a vehicle, the car's and its parts' without one; the mob definition by the
// car's index, none out of range.
class CarStateQueriesMass : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "\nMobDef = { Grunt = { damage_scale = 1 } }\n");
    StartYard();
  }
};

TEST_F(CarStateQueriesMass, MassMoversAndMobDefinition) {
  Car* loose = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(loose, nullptr);
  // 1500 (the chassis) + 500 (the cabin) + 4 x 60 (the wheels).
  EXPECT_FLOAT_EQ(loose->GetMass(), 2240.0f);
  InitPhysics(loose);
  ASSERT_NE(loose->Vehicle(), nullptr);
  const f32 bodyMass = loose->GetMass();
  EXPECT_GT(bodyMass, 0.0f);
  EXPECT_LT(bodyMass, FLT_MAX);
  EXPECT_FALSE(loose->HasNonWheelMovers());
  Car* walker = MakeFourLeggedWalker();
  ASSERT_NE(walker, nullptr);
  EXPECT_TRUE(walker->HasNonWheelMovers());

  EXPECT_EQ(loose->GetMobDef(), nullptr);
  EXPECT_STREQ(loose->GetMobDefName(), "");
  const MobDef* grunt = FindMobDef(SharedString(StringView("Grunt")));
  ASSERT_NE(grunt, nullptr);
  loose->m_mobIndex = grunt->index;
  EXPECT_EQ(loose->GetMobDef(), grunt);
  EXPECT_STREQ(loose->GetMobDefName(), "Grunt");
  loose->m_mobIndex = static_cast<i32>(MobDefCount());
  EXPECT_EQ(loose->GetMobDef(), nullptr);
  EXPECT_STREQ(loose->GetMobDefName(), "");
}

}  // namespace carqueries_test
}  // namespace Game_Car_CarStateQueries_test
