// The weapons' metal question answered by the running game logic's materials at start-up, with
// indices outside the table refused.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarPerks.h"

#include "Game/App/WorldSystems.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_WeaponHooks_test {
namespace {

class WeaponHooks : public car_test::CarFixture {};

TEST_F(WeaponHooks, MetalFlagComesFromTheGameMaterials) {
  StartYard();
  auto metal = GetWeaponServices().isMetalMaterial;
  ASSERT_NE(metal, nullptr) << "installed by the game logic's start-up";
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  ASSERT_NE(materials, nullptr);
  ASSERT_GT(materials->Count(), 0u);
  for (u32 i = 0; i < materials->Count(); ++i) EXPECT_EQ(metal(i32(i)), materials->At(i).is_metal) << i;
  EXPECT_FALSE(metal(-1));
  EXPECT_FALSE(metal(i32(materials->Count())));
}

// A beam's surface loop is the material's impact sub-table's "loop_particle_effect", with its
// "ricochet" flag; a missing sub-table, key or material gives none.
TEST_F(WeaponHooks, ImpactLoopEffectsComeFromTheMaterialsImpactTables) {
  Put("gamedata/materials/main.lua",
      "Materials = { Default = { laser = { loop_sound = \"laser_hum\" } },\n"
      "  Glass = { laser = { loop_particle_effect = \"fx/glass_loop\", ricochet = true } },\n"
      "  Stone = { laser = { loop_particle_effect = \"fx/stone_loop\" } } }\n");
  StartYard();
  auto loop = GetWeaponServices().impactLoopEffect;
  ASSERT_NE(loop, nullptr) << "installed by the game logic's start-up";
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  ASSERT_NE(materials, nullptr);
  const i32 glass = materials->FindByName(StringView("Glass")), stone = materials->FindByName(StringView("Stone")),
            plain = materials->FindByName(StringView("Default"));
  ASSERT_TRUE(glass >= 0 && stone >= 0 && plain >= 0);
  const u32 laser = NameTable::Intern("laser");
  bool ricochet = false;
  EXPECT_EQ(loop(glass, laser, &ricochet), NameTable::Intern("fx/glass_loop"));
  EXPECT_TRUE(ricochet);
  EXPECT_EQ(loop(stone, laser, &ricochet), NameTable::Intern("fx/stone_loop"));
  EXPECT_FALSE(ricochet);
  EXPECT_EQ(loop(plain, laser, &ricochet), 0u) << "a sub-table without the key";
  EXPECT_EQ(loop(glass, NameTable::Intern("bullet"), &ricochet), 0u) << "no sub-table of that type";
  EXPECT_EQ(loop(-1, laser, &ricochet), 0u);
  EXPECT_EQ(loop(i32(materials->Count()), laser, &ricochet), 0u);
  EXPECT_EQ(GetWeaponServices().impactLoopSound(plain, laser), NameTable::Intern("laser_hum"));
}

TEST_F(WeaponHooks, SawsAndSpearsTakeTheCarsDamageMultiplier) {
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_TRUE(w.carDamageFactor && w.sawDamageFactor && w.carWeaponUsed) << "installed by the game logic's start-up";
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ASSERT_NE(car, nullptr);
  const f32 plain = w.carDamageFactor(*car, DMG_BLAST);
  EXPECT_GT(plain, 0.0f);
  car->m_auraModifiers.weaponDamageMul = 1.5f;
  car->m_auraModifiers.chainsawDamageMul = 2.0f;
  EXPECT_FLOAT_EQ(w.carDamageFactor(*car, DMG_BLAST), 1.5f * plain) << "the car's weapon damage aura counts";
  const f32 burner = w.sawDamageFactor(*car, DMG_FLAME, false, false);
  const f32 blade = w.sawDamageFactor(*car, DMG_FLAME, true, false);
  EXPECT_GT(burner, 0.0f);
  EXPECT_FLOAT_EQ(blade, 2.0f * burner) << "only a cutting weapon saw takes the chainsaw aura";
  // A client copy never counts a use (the car's use step belongs to the authority).
  car->m_stateFlags |= ENTITY_REPLICA;
  w.carWeaponUsed(*car);
  car->m_stateFlags &= ~ENTITY_REPLICA;
}

// A saw with the backstab perk cuts with a box of the perk's own definition: the perk's table is the
// scripts' "Perk" entry of its name.
TEST_F(WeaponHooks, APerksTableIsItsScriptEntry) {
  Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "Perk = { SawStab = { saw_damage = 7 } }\n");
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_NE(w.perkTable, nullptr) << "installed by the game logic's start-up";
  PerkDef stab;
  stab.name = NameTable::Intern(StringView("SawStab"));
  const ScriptTable* t = w.perkTable(stab);
  ASSERT_NE(t, nullptr);
  f32 damage = 0.0f;
  EXPECT_TRUE(t->GetFloat("saw_damage", damage));
  EXPECT_FLOAT_EQ(damage, 7.0f);
  PerkDef unknown;
  unknown.name = NameTable::Intern(StringView("NoSuchPerk"));
  EXPECT_EQ(w.perkTable(unknown), nullptr);
  EXPECT_EQ(w.perkTable(PerkDef{}), nullptr);
}

// The guided families read the car's own records through the hooks start-up installs.
TEST_F(WeaponHooks, GuidedFamiliesReadTheCarsRecords) {
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_TRUE(w.lookingAround && w.steeringInput && w.targetSeen && w.carDamageFactor && w.controlledProjectile);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* other = MakeCar(Vec3(0, 0.3f, -30), false, false);
  ASSERT_TRUE(car && other);
  EXPECT_FALSE(w.lookingAround(*car));
  car->m_controlState.lookAround = true;
  EXPECT_TRUE(w.lookingAround(*car));
  car->m_controlState.axes[1] = 0.75f;
  EXPECT_EQ(w.steeringInput(*car), 0.75f);
  EXPECT_EQ(w.controlledProjectile(*car), nullptr);
  car->m_damageFactors.generalBonus = 0.5f;
  EXPECT_EQ(w.carDamageFactor(*car, DMG_DIRECT), car->GetDamageMul(DMG_DIRECT, Car::DamageMulOptions{}));
  other->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  EXPECT_FALSE(w.targetSeen(*car, *other)) << "a hidden car is not seen";
}

}  // namespace
}  // namespace Game_Weapons_WeaponHooks_test
