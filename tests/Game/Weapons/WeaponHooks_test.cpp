// The weapons' metal question answered by the running game logic's materials at start-up, with
// indices outside the table refused.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarPerks.h"

#include "Game/App/WorldSystems.h"
#include "Game/Car/CarStateQueries.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RumbleSystem.h"
#include "Engine/Physics/PhysicsObject.h"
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

// The saws' car questions are the car's own state: a part boosting, the cabin ability working, a
// stunned or frozen car, a car hidden from this viewer; the car's brake holds a plain wheel.
TEST_F(WeaponHooks, SawsReadTheCarsBoostAbilityActionAndSoundStates) {
  Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "Def.Jet = { class = \"BoosterSkill\" }\n");
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_TRUE(w.carInBoostState && w.cabinAbilityOn && w.carOutOfAction && w.sawSoundsSuppressed)
      << "installed by the game logic's start-up";
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ASSERT_NE(car, nullptr);
  EXPECT_FALSE(w.carInBoostState(*car, kCarBoostStateBoosting));
  EngineEntity* jet = Make("Jet", At(Vec3(0, 1, 1)), nullptr);
  ASSERT_TRUE(jet && jet->IsA(BoosterSkill::s_class));
  ASSERT_TRUE(car->AddPart(jet));
  EXPECT_FALSE(w.carInBoostState(*car, kCarBoostStateBoosting)) << "a booster at rest";
  static_cast<BoosterSkill*>(jet)->boosting = true;
  EXPECT_TRUE(w.carInBoostState(*car, kCarBoostStateBoosting));
  EXPECT_FALSE(w.carInBoostState(*car, 5)) << "only the boosting state is one";

  EXPECT_FALSE(w.cabinAbilityOn(*car, kCarCabinAbilityWorking)) << "a car without a cabin ability";

  EXPECT_FALSE(w.carOutOfAction(*car));
  car->m_stunned = true;
  EXPECT_TRUE(w.carOutOfAction(*car));
  car->m_stunned = false;
  car->m_frozen = true;
  EXPECT_TRUE(w.carOutOfAction(*car));
  car->m_frozen = false;

  EXPECT_FALSE(w.sawSoundsSuppressed(*car));
  car->m_hiddenFromView = true;
  EXPECT_TRUE(w.sawSoundsSuppressed(*car));
  car->m_hiddenFromView = false;

  EXPECT_FALSE(CarDriveHeld(*car));
  car->m_parkingBrakeForced = true;
  EXPECT_TRUE(CarDriveHeld(*car));
}

// The victim of a saw feels it: the rumble event plays on the pad and the haptic event of kind 10
// carries the owner's place, the car and the owner's "being_damaged_by_vib" name; the owner's side
// gets the rumble alone.
TEST_F(WeaponHooks, ASawsVictimGetsItsHapticEvent) {
  Put("gamedata/def/main.lua",
      std::string(car_test::kDefs) + "Def.Buzz = { class = \"ChainSaw\", saw_damage = 1, being_damaged_by_vib = \"vib_saw\" }\n");
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_TRUE(w.sawRumble && w.rumbleEventIndex && w.rumble) << "installed by the game logic's start-up";
  EXPECT_EQ(w.rumbleEventIndex("NO_SUCH_RUMBLE"), -1);
  RumbleSystem* rumble = RumbleSystem::Get();
  ASSERT_NE(rumble, nullptr);
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  EngineEntity* saw = Make("Buzz", At(Vec3(1, 2, 3)), nullptr);
  ASSERT_TRUE(car && saw && car->AddPart(saw));
  const u32 before = rumble->EventCount();
  w.sawRumble(*car, *saw, 11, false);
  EXPECT_EQ(rumble->EventCount(), before) << "the owner's side posts no haptic event";
  w.sawRumble(*car, *saw, 11, true);
  ASSERT_EQ(rumble->EventCount(), before + 1);
  EXPECT_EQ(rumble->EventAt(before).number, RumbleSystem::kFeedbackBase + 10);
  const RumbleSystem::Request& r = rumble->FeedbackAt(before);
  EXPECT_EQ(r.strength, 1.0f);
  EXPECT_EQ(r.entity, car->Handle());
  EXPECT_EQ(r.position, saw->GetTransform().position);
  EXPECT_EQ(r.name, NameTable::Intern(StringView("vib_saw")));
}

// The saw's slab sweep meets the first body its blade may cut and tells how far along it lies; its own
// car is passed over.
TEST_F(WeaponHooks, TheSawsSweepFindsWhereTheBladeMeetsItsTarget) {
  Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "Def.Cutter = { class = \"ChainSaw\", saw_damage = 1 }\n");
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_NE(w.sawSweep, nullptr) << "installed by the game logic's start-up";
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.5f, -6));
  ASSERT_TRUE(own && enemy);
  ASSERT_TRUE(own->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2));
  // The cars' bodies stay in the groups their physics made; their first think puts their parts' hit boxes
  // in, where the sweep meets them.
  own->Think();
  enemy->Think();
  enemy->m_setupFlags |= kEntityDamageable;
  HealthComponentType::GetOrAdd(enemy);
  HealthComponent::SetMaxHealth(enemy, 100.0f);
  HealthComponent::SetHealth(enemy, 100.0f);
  EngineEntity* blade = Make("Cutter", At(Vec3(0, 1, -2.5f)), nullptr);
  ASSERT_TRUE(blade && own->AddPart(blade));
  const Vec3 half(0.5f, 0.5f, 0.025f);
  const Quat level = Quat::Identity();
  Vec3 point;
  f32 fraction = -1.0f;
  ASSERT_TRUE(w.sawSweep(*blade, half, level, Vec3(0, 0.8f, -2), Vec3(0, 0.8f, -10), &point, &fraction));
  EXPECT_GT(fraction, 0.0f);
  EXPECT_LT(fraction, 1.0f);
  EXPECT_LT(point.z, -2.0f);
  EXPECT_GT(point.z, -10.0f);
  EXPECT_FALSE(w.sawSweep(*blade, half, level, Vec3(0, 0.8f, 2), Vec3(0, 0.8f, -2), &point, &fraction))
      << "through its own car only";
}

}  // namespace
}  // namespace Game_Weapons_WeaponHooks_test
