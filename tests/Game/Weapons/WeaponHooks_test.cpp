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

}  // namespace
}  // namespace Game_Weapons_WeaponHooks_test
