// The contact saw: which boxes a definition makes and what it reads; the damage tick against a car in
// front of the blade (the first hit at once at full damage, then every half second at the second-hit
// coefficient; the saw stops when nothing is left); the backstab perk box; the eviscerator stacks; the
// state block; and the pure rules (directional blend, multiplier, grinder share, segment test).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/FakeParticles.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/DamageInfo.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/CabinSaw.h"
#include "Game/Weapons/SawWeaponLogic.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SawTestSupport.h"

namespace Game_Weapons_SawWeaponLogic_test {
namespace {

const char* const kSawDefs = R"(
Def.SawBlade = { class = "CarPart", saw_damage = 10, second_hit_coef = 0.5, physics = { mass = 50 } }
Def.SawIndexed = { class = "CarPart", saw_damage = 10, work_sound = "saw_cut", idle_work_sound = "saw_unknown" }
Def.SawPlain = { class = "CarPart", saw_damage = 10, damage_type_direct = "FLAME", leviathan_damage_coef = -2,
  second_hit_coef = -1, min_speed_for_damage_coef = 36, max_speed_for_damage_coef = 18, speed_damage_coef = 2 }
Def.SawOddType = { class = "CarPart", saw_damage = 10, damage_type_direct = "plasma" }
Def.SawDull = { class = "CarPart", saw_damage = 0 }
Def.SawFlat = { class = "CarPart", saw_damage = 10 }
Def.BackstabPerk = { mechanics = "BACKSTAB" }
Def.EffectEntity = { class = "EffectEntity" }
Def.SawFx = { class = "CarPart", saw_damage = 10, work_effect = "fx_saw_work", idle_work_effect = "fx_saw_idle",
  burn_effect = "fx_saw_burn", physics = { mass = 50 } }
Def.SawCar = { class = "Car", physics = { material = "Default", mass = 1500 }, saw_damage = 5, combo_saw_damage_mul = 0.5 }
Def.BurningSawCar = { class = "Car", physics = { material = "Default", mass = 1500 }, saw_damage = 5,
  burn_effect = "fx_saw_burn" }
Def.EdgedSawCar = { class = "Car", physics = { material = "Default", mass = 1500 }, saw_damage = 5, perk = "CabinEdge" }
)";

using saw_test::SetVec;

const ScriptTable* s_perkTable = nullptr;

class SawTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSawDefs);
    StartYard();
    m_particles.Add("fx_saw_work", false);
    m_particles.Add("fx_saw_idle", false);
    m_particles.Add("fx_saw_burn", false);
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.1f;
    RelationshipTable* rel = RelationshipTable::Get();
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    GetWeaponServices().meleeContactSkip = [](EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) {
      CuttingBladeTraceFilter filter(&blade);
      return filter.ShouldSkip(body, hit, flags);
    };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    s_perkTable = nullptr;
    CarFixture::TearDown();
  }
  // Our car at the origin with a blade 2.5 m ahead whose box reaches 2 m further; an enemy car whose
  // tail lies inside that reach.
  void Arena() {
    own = MakeCar(Vec3(0, 0.5f, 0));
    enemy = MakeCar(Vec3(0, 0.5f, -6));
    ASSERT_TRUE(own && enemy);
    own->RefreshHitCollision();
    enemy->RefreshHitCollision();
    ASSERT_TRUE(own->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2));
    enemy->m_setupFlags |= kEntityDamageable;
    HealthComponentType::GetOrAdd(enemy);
    HealthComponent::SetMaxHealth(enemy, 1000.0f);
    HealthComponent::SetHealth(enemy, 1000.0f);
    blade = Make("SawBlade", At(Vec3(0, 1.5f, -2.5f)), nullptr);
    ASSERT_TRUE(blade && own->AddPart(blade));
    const ScriptTable& d = DefTable("SawBlade");
    SetVec(d, "saw_damage_box", Vec3(1, 1, 2));
    SetVec(d, "saw_position", Vec3(0, 0, -1));
  }
  f32 EnemyHealth() const { return HealthComponent::GetHealth(enemy); }

  // Effects still loading keep their play state in their load record, where the tests read it.
  particletest::FakeParticles m_particles;
  Car* own = nullptr;
  Car* enemy = nullptr;
  EngineEntity* blade = nullptr;
};

TEST_F(SawTest, DefinitionBoxesAndKeys) {
  EngineEntity* owner = Make("SawFlat", At(Vec3()), nullptr);
  ASSERT_NE(owner, nullptr);
  // Only box 2 exists: one box, and the unindexed one is not read.
  const ScriptTable& indexed = DefTable("SawIndexed");
  SetVec(indexed, "saw_damage_box_2", Vec3(2, 2, 2));
  SetVec(indexed, "saw_position_2", Vec3(0, 1, 0));
  SetVec(indexed, "saw_damage_box", Vec3(9, 9, 9));
  SawWeaponLogic a;
  {
    // The cues' reach is taken once, squared; a cue the sound service does not know carries nowhere.
    SoundSystem* previous = SoundSystem::Get();
    {
      FakeSoundSystem sound;
      sound.cueReach[NameTable::Intern(StringView("saw_cut"))] = 40.0f;
      a.Init(owner, &indexed, true);
    }
    SoundSystem::Set(previous);
  }
  EXPECT_FLOAT_EQ(a.workSoundDistSq, 1600.0f);
  EXPECT_FLOAT_EQ(a.idleWorkSoundDistSq, 0.0f);
  ASSERT_EQ(a.boxes.Size(), 1u);
  EXPECT_EQ(a.boxes[0].min, Vec3(-1, 0, -1));
  EXPECT_EQ(a.boxes[0].max, Vec3(1, 2, 1));
  EXPECT_EQ(a.damageType, static_cast<u32>(DMG_COLLISION));

  // The unindexed box, with a directional scale (two editor boxes), the clamps and the speed band.
  const ScriptTable& plain = DefTable("SawPlain");
  SetVec(plain, "saw_damage_box", Vec3(1, 1, 1));
  SetVec(plain, "saw_directional_scale", Vec3(1, 1, 3));
  SawWeaponLogic b;
  b.Init(owner, &plain, true);
  ASSERT_EQ(b.boxes.Size(), 1u);
  EXPECT_TRUE(b.hasDirectionalScale);
  ASSERT_EQ(b.editorBoxes.Size(), 2u);
  EXPECT_FLOAT_EQ(b.editorBoxes[1].max.z, 1.5f);
  EXPECT_EQ(b.damageType, static_cast<u32>(DMG_FLAME)) << "the type name ignores case";
  EXPECT_EQ(b.leviathanDamageCoef, 0.0f);
  EXPECT_EQ(b.secondHitCoef, 0.0f);
  EXPECT_NEAR(b.minSpeedForDamage, 10.0f, 1e-4f);
  EXPECT_NEAR(b.maxSpeedForDamage, 10.0f, 1e-4f) << "the top of the band is never below its bottom";
  // Blend 1 stretches the box by its scale along z; blend 0 leaves it.
  b.directionalBlend = 1.0f;
  EXPECT_NEAR(b.GetBoxWorldBox(0).halfExtents.z, 1.5f, 1e-5f);
  b.directionalBlend = 0.0f;
  EXPECT_NEAR(b.GetBoxWorldBox(0).halfExtents.z, 0.5f, 1e-5f);
  EXPECT_EQ(b.GetBoxWorldBox(5).halfExtents, Vec3()) << "an index out of range gives an empty box";

  // No usable box, no damage, or an unknown type.
  SetVec(DefTable("SawFlat"), "saw_damage_box", Vec3(1, 0, 1));
  SetVec(DefTable("SawDull"), "saw_damage_box", Vec3(1, 1, 1));
  SetVec(DefTable("SawOddType"), "saw_damage_box", Vec3(1, 1, 1));
  SawWeaponLogic flat, dull, odd;
  flat.Init(owner, &DefTable("SawFlat"), true);
  dull.Init(owner, &DefTable("SawDull"), true);
  EngineEntity* oddOwner = Make("SawOddType", At(Vec3()), nullptr);
  ASSERT_NE(oddOwner, nullptr);
  TestLog log;
  odd.Init(oddOwner, &DefTable("SawOddType"), true);
  EXPECT_TRUE(flat.boxes.Empty()) << "a size component of 0 makes no box";
  EXPECT_TRUE(dull.boxes.Empty());
  EXPECT_EQ(odd.boxes.Size(), 1u);
  EXPECT_EQ(odd.damageType, static_cast<u32>(DMG_COLLISION));
  EXPECT_EQ(log.Count(LOG_ERROR, "SawWeaponLogic for Entity 'SawOddType': Incorrect value 'plasma' for 'damage_type_direct'"), 1);
}

TEST_F(SawTest, FirstHitAtOnceThenEveryHalfSecondAtTheSecondHitCoefficient) {
  Arena();
  SawWeaponLogic saw;
  saw.Init(blade, &DefTable("SawBlade"), true);
  ASSERT_EQ(saw.boxes.Size(), 1u);
  saw.working = true;
  EXPECT_FALSE(saw.CanReachTarget(own)) << "while working, the contacts answer";
  f32 before = EnemyHealth();
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_TRUE(saw.CanReachTarget(own)) << "while working, the contacts answer";
  ASSERT_EQ(saw.contacts.Size(), 1u);
  EXPECT_EQ(saw.contacts[0].entity, enemy->Handle()) << "a part of the enemy stands for its car";
  EXPECT_EQ(saw.boxes[0].hit, 1u);
  const f32 first = before - EnemyHealth();
  EXPECT_GT(first, 0.0f) << "a new contact is hit in the update that finds it";
  // Four more updates of 0.1 s: no hit until half a second has passed.
  for (int i = 0; i < 4; ++i) {
    before = EnemyHealth();
    saw.Update(own, false, 1.0f, 1.0f);
    EXPECT_EQ(EnemyHealth(), before) << "update " << i;
  }
  before = EnemyHealth();
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_NEAR(before - EnemyHealth(), first * 0.5f, first * 1e-3f);
  EXPECT_TRUE(saw.working);

  // The blade turned away: the first update without contacts stops it.
  blade->SetPos(Vec3(0, 1.5f, 12));
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_TRUE(saw.contacts.Empty());
  EXPECT_FALSE(saw.working);
  saw.keepWorkingWithoutContacts = true;
  saw.working = true;
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_TRUE(saw.working);
  // Out of work the probe finds nothing here, and asks again only after half a second.
  saw.working = false;
  EXPECT_FALSE(saw.CanReachTarget(own));
  blade->SetPos(Vec3(0, 1.5f, -2.5f));
  EXPECT_FALSE(saw.CanReachTarget(own)) << "the last probe holds for half a second";
  g_FrameTimer.gameTime += 0.6;
  EXPECT_TRUE(saw.CanReachTarget(own));
  // A stop request ends the work and forgets the contacts.
  saw.working = true;
  saw.Update(own, false, 1.0f, 1.0f);
  ASSERT_FALSE(saw.contacts.Empty());
  saw.Update(own, true, 1.0f, 1.0f);
  EXPECT_FALSE(saw.working);
  EXPECT_TRUE(saw.contacts.Empty());
  EXPECT_EQ(saw.boxes[0].hit, 0u);
}

// What the effects pass told each box, as the saw's listener hears it.
std::vector<SawBoxEffectState> s_told;

TEST_F(SawTest, EffectsFollowTheCutAndTheBurnEffectGoesWithItsOwner) {
  Arena();
  EngineEntity* fx = Make("SawFx", At(Vec3(0, 1.5f, -2.5f)), nullptr);
  ASSERT_TRUE(fx && own->AddPart(fx));
  const ScriptTable& d = DefTable("SawFx");
  SetVec(d, "saw_damage_box", Vec3(1, 1, 2));
  SetVec(d, "saw_position", Vec3(0, 0, -1));
  s_told.clear();
  GetWeaponServices().sawBoxEffects = [](EngineEntity&, u32, const SawBoxEffectState& st) { s_told.push_back(st); };
  SawWeaponLogic saw;
  saw.Init(fx, &d, true);
  ASSERT_EQ(saw.boxes.Size(), 1u);
  const SawDamageBox& box = saw.boxes[0];
  EffectEntity* work = EffectEntity::FromHandle(box.workEffect);
  EffectEntity* idle = EffectEntity::FromHandle(box.idleWorkEffect);
  EffectEntity* burn = EffectEntity::FromHandle(box.burnEffect);
  ASSERT_TRUE(work && idle && burn) << "one entity for each effect the definition names";
  EXPECT_EQ(work->Parent(), fx) << "the work effects ride on the blade";
  EXPECT_NE(burn->Parent(), fx) << "the burn effect stands on its own";
  EXPECT_EQ(box.firingEffect, kNoEntityHandle) << "no key, no effect";
  EXPECT_FALSE(work->IsPlaying()) << "made stopped";
  saw.working = true;
  saw.Update(own, false, 1.0f, 1.0f);
  saw.UpdateEffects(own, 0.25f, 0.0f);
  ASSERT_FALSE(s_told.empty());
  EXPECT_TRUE(s_told.back().work) << "cutting: the work effect";
  EXPECT_FALSE(s_told.back().idleWork);
  EXPECT_FLOAT_EQ(s_told.back().speedFraction, 0.25f);
  EXPECT_TRUE(work->IsPlaying());
  EXPECT_FALSE(idle->IsPlaying());
  // Turned away but kept working: the idle effect instead.
  fx->SetPos(Vec3(0, 1.5f, 12));
  saw.keepWorkingWithoutContacts = true;
  saw.Update(own, false, 1.0f, 1.0f);
  saw.UpdateEffects(own, 0.0f, 0.0f);
  EXPECT_FALSE(s_told.back().work);
  EXPECT_TRUE(s_told.back().idleWork);
  EXPECT_FALSE(work->IsPlaying());
  EXPECT_TRUE(idle->IsPlaying());
  saw.Stop(own);
  EXPECT_FALSE(idle->IsPlaying()) << "a stop silences every effect";
  const EntityHandle burnHandle = box.burnEffect;
  saw.ReleaseBurnEffects();
  EXPECT_EQ(saw.boxes[0].burnEffect, kNoEntityHandle);
  EXPECT_EQ(EffectEntity::FromHandle(burnHandle), nullptr) << "removed with its owner";
}

TEST_F(SawTest, TheCarsCabinSawCutsAddsItsComboAndFillsTheMeleeBlock) {
  Arena();
  InstallCabinSaw();
  EXPECT_EQ(GetCabinSaw(*own), nullptr) << "a car whose definition makes no box has no cabin saw";
  const ScriptTable& d = DefTable("SawCar");
  SetVec(d, "saw_damage_box", Vec3(1, 1, 2));
  SetVec(d, "saw_position", Vec3(0, 1, -3));
  Car* sawCar = AsCar(Make("SawCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(sawCar, nullptr);
  ASSERT_TRUE(sawCar->SetRelationshipGroup(1));
  SawWeaponLogic* cabin = GetCabinSaw(*sawCar);
  ASSERT_NE(cabin, nullptr);
  EXPECT_EQ(cabin->owner, sawCar);
  EXPECT_EQ(cabin->perkState, &sawCar->perk) << "a car's saw reads the car's own perk";
  const f32 before = EnemyHealth();
  CabinSawThink(*sawCar);
  EXPECT_TRUE(cabin->working);
  EXPECT_LT(EnemyHealth(), before);
  // While it works, the car's other saws take its combination bonus; the cabin saw itself does not.
  SawWeaponLogic other;
  EXPECT_FLOAT_EQ(CabinSawComboMul(*sawCar, other), 0.5f);
  EXPECT_FLOAT_EQ(CabinSawComboMul(*sawCar, *cabin), 0.0f);
  EXPECT_FLOAT_EQ(CabinSawComboMul(*own, other), 0.0f);
  // The melee block of the car record carries it.
  ASSERT_NE(CarNetBlocks().writeMelee, nullptr);
  BitStream bits, copy;
  BitStreamDelta w(nullptr, &copy, &bits, nullptr);
  CarNetBlocks().writeMelee(*sawCar, -1, w);
  EXPECT_EQ(bits.bitsUsed, 4u) << "work, harvest, victim and the one box";
  cabin->working = false;
  BitStream from(bits.data, bits.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &from);
  ASSERT_TRUE(CarNetBlocks().readMelee(*sawCar, r));
  EXPECT_TRUE(cabin->working);
}

TEST_F(SawTest, AWreckStopsTheCabinSawAndTheCarsRemovalTakesItsBurnEffectAlong) {
  Arena();
  InstallCabinSaw();
  const ScriptTable& d = DefTable("BurningSawCar");
  SetVec(d, "saw_damage_box", Vec3(1, 1, 2));
  SetVec(d, "saw_position", Vec3(0, 1, -3));
  Car* sawCar = AsCar(Make("BurningSawCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(sawCar, nullptr);
  ASSERT_TRUE(sawCar->SetRelationshipGroup(1));
  SawWeaponLogic* cabin = GetCabinSaw(*sawCar);
  ASSERT_NE(cabin, nullptr);
  CabinSawThink(*sawCar);
  ASSERT_TRUE(cabin->working);
  ASSERT_FALSE(cabin->contacts.Empty());
  const EntityHandle burn = cabin->boxes[0].burnEffect;
  ASSERT_NE(EffectEntity::FromHandle(burn), nullptr);

  sawCar->BecomeWreck();
  EXPECT_FALSE(cabin->working) << "a wreck's saw no longer cuts";
  EXPECT_TRUE(cabin->contacts.Empty());
  EXPECT_NE(EffectEntity::FromHandle(burn), nullptr) << "the wreck keeps the burn effect it stands in";
  sawCar->Remove();
  EXPECT_EQ(EffectEntity::FromHandle(burn), nullptr) << "the burn effect goes with the car";
  RemoveCabinSaw();
  EXPECT_EQ(CarThink().stopSaws, nullptr);
}

// The car reads its cabin saw for its own item: the perk its definition names and the one its item's
// qualifier names each count once ("saw_damage_mul" +1 and +0.5 on a damage of 5).
TEST_F(SawTest, TheCabinSawTakesTheCarsOwnPerksOnce) {
  CarItems().perkNumber = [](const DamageItems::ItemRef& item, const char* key, f32* out) {
    const char* name = item.qualifier ? NameTable::GetText(item.qualifier) : "";
    if (std::string(key) != "saw_damage_mul") return false;
    if (std::string(name) == "CabinEdge") *out = 1.0f;
    else if (std::string(name) == "CabinHone") *out = 0.5f;
    else return false;
    return true;
  };
  const ScriptTable& d = DefTable("EdgedSawCar");
  SetVec(d, "saw_damage_box", Vec3(1, 1, 1));
  struct Case {
    const char* item;
    const char* qualifier;
    f32 damage;
  } cases[] = {
      {nullptr, nullptr, 10.0f},         // no item: the definition's perk alone
      {"CabinItem", nullptr, 10.0f},     // the car's item: still counted once
      {"CabinItem", "CabinHone", 12.5f},  // with its qualifier's perk beside it
  };
  for (const Case& c : cases) {
    Car* car = AsCar(Make("EdgedSawCar", At(Vec3(0, 20, 0)), nullptr));
    ASSERT_NE(car, nullptr);
    if (c.item) {
      DamageItems::ItemRef ref;
      ref.name = NameTable::Intern(c.item);
      ref.qualifier = c.qualifier ? NameTable::Intern(c.qualifier) : 0u;
      SetEntityKepItem(car, ref);
    }
    SawWeaponLogic* cabin = GetCabinSaw(*car);
    ASSERT_NE(cabin, nullptr);
    EXPECT_FLOAT_EQ(cabin->sawDamage, c.damage) << (c.qualifier ? c.qualifier : "-");
    car->Remove();
  }
  CarItems().perkNumber = nullptr;
}

TEST_F(SawTest, BackstabCutsWithTheOrdinaryBoxWhileInactiveAndWithItsOwnWhileActive) {
  Arena();
  // The perk's own box lies beside the car, where nothing is.
  const ScriptTable& perkTable = DefTable("BackstabPerk");
  SetVec(perkTable, "saw_damage_box", Vec3(1, 1, 1));
  SetVec(perkTable, "saw_position", Vec3(6, 0, 0));
  s_perkTable = &perkTable;
  GetWeaponServices().perkTable = [](const PerkDef&) { return s_perkTable; };
  PerkDef backstab;
  backstab.mechanics = PerkMechanic::BACKSTAB;
  backstab.perk_damage_mul = 1.0f;
  static_cast<CarPart*>(blade)->perk.def = &backstab;
  SawWeaponLogic saw;
  saw.Init(blade, &DefTable("SawBlade"), true);
  ASSERT_EQ(saw.boxes.Size(), 2u);
  EXPECT_EQ(saw.boxes[1].perkOnly, 1u);
  saw.working = true;
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_EQ(saw.boxes[0].hit, 1u);
  EXPECT_EQ(saw.boxes[1].hit, 0u);
  EXPECT_EQ(saw.contacts.Size(), 1u);
  // Active (a stack): the ordinary box rests and the perk box finds nothing.
  static_cast<CarPart*>(blade)->perk.stack = 1;
  ASSERT_TRUE(saw.IsPerkActive());
  saw.Update(own, false, 1.0f, 1.0f);
  EXPECT_EQ(saw.boxes[0].hit, 0u);
  EXPECT_TRUE(saw.contacts.Empty());
  EXPECT_FALSE(saw.working);
  // The timer alone keeps it active too.
  static_cast<CarPart*>(blade)->perk.stack = 0;
  static_cast<CarPart*>(blade)->perk.timer = g_FrameTimer.gameTime + 1.0;
  EXPECT_TRUE(saw.IsPerkActive());
  static_cast<CarPart*>(blade)->perk.timer = 0.0;
  EXPECT_FALSE(saw.IsPerkActive());
}

TEST_F(SawTest, StateBlockCarriesWorkHitsAndBlend) {
  struct Case {
    u32 boxes;
    bool directional;
    f32 blend;
    f32 expectBlend;
  } cases[] = {{1, false, 0.0f, 0.0f}, {3, true, 0.5f, 128.0f / 255.0f}, {4, true, 7.0f, 1.0f}, {2, true, -1.0f, 0.0f}};
  for (const Case& c : cases) {
    SawWeaponLogic out, in;
    for (u32 i = 0; i < c.boxes; ++i) {
      SawDamageBox b;
      b.hit = i % 2 == 0 ? 1 : 0;
      out.boxes.PushBack(b);
      in.boxes.PushBack(SawDamageBox{});
    }
    out.hasDirectionalScale = in.hasDirectionalScale = c.directional;
    out.directionalBlend = c.blend;
    out.working = true;
    out.harvestActive = true;
    BitStream bits, copy;
    BitStreamDelta w(nullptr, &copy, &bits, nullptr);
    SnapshotContext context;
    out.WriteNetState(context, w);
    BitStream from(bits.data, bits.BytesUsed()), copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &from);
    ASSERT_TRUE(in.ReadNetState(r)) << c.boxes;
    EXPECT_TRUE(in.working && in.harvestActive);
    EXPECT_FALSE(in.localVictim) << "no receiving player";
    for (u32 i = 0; i < c.boxes; ++i) EXPECT_EQ(in.boxes[i].hit, out.boxes[i].hit) << c.boxes << " box " << i;
    EXPECT_NEAR(in.directionalBlend, c.expectBlend, 1e-6f) << c.boxes;
  }
  // A cut-off block is refused and leaves what the reader held.
  SawWeaponLogic in;
  in.hasDirectionalScale = true;
  in.directionalBlend = 0.25f;
  in.boxes.PushBack(SawDamageBox{});
  const u8 shortBlock[1] = {0xFF};
  BitStream from(shortBlock, 0), copy;
  BitStreamDelta r(nullptr, &copy, nullptr, &from);
  EXPECT_FALSE(in.ReadNetState(r));
  EXPECT_FALSE(in.working);
  EXPECT_EQ(in.directionalBlend, 0.25f);
}

TEST_F(SawTest, EvisceratorStacksGrowWhileWorkingAndDecayAfter) {
  PerkDef def;
  def.mechanics = PerkMechanic::EVISCERATOR;
  def.max_stack = 2;
  def.perk_param = 1.0f;
  def.perk_time = 2.0f;
  CarPerkState p;
  p.def = &def;
  SawWeaponLogic saw;
  g_FrameTimer.gameDelta = 0.6f;
  saw.working = true;
  saw.UpdateEvisceratorStacks(p);
  EXPECT_EQ(p.stack, 0);
  saw.UpdateEvisceratorStacks(p);
  EXPECT_EQ(p.stack, 1);
  EXPECT_NEAR(p.value, 0.2f, 1e-5f);
  for (int i = 0; i < 6; ++i) saw.UpdateEvisceratorStacks(p);
  EXPECT_EQ(p.stack, 2) << "never past max_stack";
  // Out of work a stack drains at perk_param / perk_time per second.
  saw.working = false;
  p.value = 0.2f;
  saw.UpdateEvisceratorStacks(p);  // 0.2 - 0.3 <= 0: a stack goes, the value refills
  EXPECT_EQ(p.stack, 1);
  EXPECT_NEAR(p.value, 0.9f, 1e-5f);
  p.value = 0.1f;
  saw.UpdateEvisceratorStacks(p);
  EXPECT_EQ(p.stack, 0);
  EXPECT_EQ(p.value, 0.0f) << "no stack left: the value is 0";
  p.value = 0.5f;
  saw.UpdateEvisceratorStacks(p);
  EXPECT_EQ(p.value, 0.0f);
}

TEST(SawRules, DirectionalBlendAtTheSpeedEdges) {
  const Vec3 fwd(0, 0, -1);
  struct Case {
    Vec3 v;
    f32 blend;
  } cases[] = {
      {Vec3(0, 0, -0.5f), 1.0f},    // at exactly 0.5 m/s still 1
      {Vec3(0.5f, 0, 0), 1.0f},     // sideways but barely moving
      {Vec3(1.0f, 0, 0), 0.5f},     // sideways, half way down the slow share
      {Vec3(1.5f, 0, 0), 0.0f},     // sideways at 1.5 m/s: none
      {Vec3(0, 0, 3.0f), 0.0f},     // backwards
      {Vec3(0, 0, -3.0f), 1.0f},    // forwards
  };
  for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_NEAR(SawDirectionalBlend(cases[i].v, fwd), cases[i].blend, 1e-5f) << i;
  // A fast saw whose motion makes a cosine of 0.65 with its forward axis: half way up the forward share.
  const f32 s = 3.0f, c = 0.65f, side = std::sqrt(1.0f - c * c);
  EXPECT_NEAR(SawDirectionalBlend(Vec3(side * s, 0, -c * s), fwd), 0.5f, 1e-4f);
}

TEST(SawRules, MultiplierGrinderShareAndSegmentBox) {
  EXPECT_FLOAT_EQ(SawDamageFromMul(10.0f, 0.5f), 15.0f);
  EXPECT_FLOAT_EQ(SawDamageFromMul(10.0f, -1.0f), 5.0f);
  EXPECT_FLOAT_EQ(SawGrinderShare(1500.0f, 1000.0f, 2000.0f), 0.5f);
  EXPECT_FLOAT_EQ(SawGrinderShare(500.0f, 1000.0f, 2000.0f), 0.0f);
  EXPECT_FLOAT_EQ(SawGrinderShare(5000.0f, 1000.0f, 2000.0f), 1.0f);
  EXPECT_FLOAT_EQ(SawGrinderShare(5000.0f, 1000.0f, 1000.0f), 0.0f);
  EXPECT_FALSE(SegmentIntersectsEntityBox(nullptr, Vec3(), Vec3(1, 1, 1)));
}

// The debug view draws each active box as its twelve edges in the saw's colour, and the box around
// each contact in white, into the blade's scene.
TEST_F(SawTest, DebugDrawOutlinesTheBoxesAndTheContacts) {
  Arena();
  SawWeaponLogic saw;
  saw.Init(blade, &DefTable("SawBlade"), true);
  ASSERT_EQ(saw.boxes.Size(), 1u);
  saw.working = true;
  saw.Update(own, false, 1.0f, 1.0f);
  ASSERT_EQ(saw.contacts.Size(), 1u);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(blade->GetScene());
  queue.Clear();
  saw.DebugDraw(own);
  Vector<DebugDrawQueue::Entry> lines;
  queue.Snapshot(lines);
  u32 red = 0, white = 0;
  const SawWorldBox w = saw.GetBoxWorldBox(0);
  for (const DebugDrawQueue::Entry& e : lines) {
    EXPECT_EQ(e.kind, DebugDrawQueue::kLine);
    if (e.argb == 0xFFFF4F4Fu) {
      ++red;
      // Every edge of the box runs along one of its axes, a full side long.
      const f32 length = (e.to - e.from).Length();
      EXPECT_TRUE(std::fabs(length - 2.0f * w.halfExtents.x) < 1e-3f || std::fabs(length - 2.0f * w.halfExtents.y) < 1e-3f ||
                  std::fabs(length - 2.0f * w.halfExtents.z) < 1e-3f)
          << length;
    } else if (e.argb == 0xFFFFFFFFu) {
      ++white;
    }
  }
  EXPECT_EQ(red, 12u);
  EXPECT_EQ(white, 12u);
  queue.Clear();
  saw.DebugDraw(nullptr);
  queue.Snapshot(lines);
  for (const DebugDrawQueue::Entry& e : lines) EXPECT_NE(e.argb, 0xFFFF4F4Fu) << "no car: no active box";
  queue.Clear();
}

// A contact is a weak point when any hit box it overlaps is one, and of high resist only when all of them
// are: the part's hit boxes carry those marks into the hit's damage flags.
TEST_F(SawTest, TheHitBoxesMarksReachTheContact) {
  Arena();
  ScriptTable plates;
  ASSERT_TRUE(DefTable("Plated").GetTable("hitboxes", plates));
  struct Case {
    const char* what;
    bool sized[5];  // which of the plate's boxes exist: weak; high resist; ram; weak and high; weak
    u8 weak, high;
  } cases[] = {
      {"a weak point", {true, false, false, false, false}, 1, 0},
      {"a high-resist box", {false, true, false, false, false}, 0, 1},
      {"a box of both", {false, false, false, true, false}, 1, 1},
      {"high resist beside a plain weak point", {false, true, false, false, true}, 1, 0},
  };
  for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    for (i32 k = 0; k < 5; ++k) {
      ScriptTable box;
      ASSERT_TRUE(plates.GetTableAt(k, box));
      SetVec(box, "half_extent", c.sized[k] ? Vec3(0.3f, 0.3f, 0.3f) : Vec3());
    }
    // A plate high above the enemy's other parts, and the blade in front of it.
    const Vec3 at(20.0f * static_cast<f32>(i + 1), 4.0f, -6.0f);
    EngineEntity* plate = Make("Plated", At(at), nullptr);
    ASSERT_TRUE(plate && enemy->AddPart(plate)) << c.what;
    enemy->RefreshHitCollision();
    blade->SetPos(at + Vec3(0, 0, 2));
    SawWeaponLogic saw;
    saw.Init(blade, &DefTable("SawBlade"), true);
    saw.working = true;
    saw.Update(own, false, 1.0f, 1.0f);
    ASSERT_EQ(saw.contacts.Size(), 1u) << c.what;
    EXPECT_EQ(saw.contacts[0].entity, enemy->Handle()) << c.what;
    EXPECT_EQ(saw.contacts[0].weakPoint, c.weak) << c.what;
    EXPECT_EQ(saw.contacts[0].highCarResist, c.high) << c.what;
  }
}

// The editor's test: a box sunk into the enemy's body reports it (once) and names it; the same box up
// in the air reports nothing.
TEST_F(SawTest, TheEditorsOverlapTestNamesWhatABoxSinksInto) {
  Arena();
  SawWeaponLogic saw;
  saw.Init(blade, &DefTable("SawBlade"), true);
  ASSERT_EQ(saw.boxes.Size(), 1u);
  // The test meets bodies of the groups it is asked for: as the design check does, the enemy body's own
  // group joins the level's.
  ASSERT_TRUE(enemy->GetRigidObject() && enemy->GetRigidObject()->mainBody);
  const u32 mask = 0x3u | enemy->GetRigidObject()->mainBody->groupBit;
  Vector<EntityHandle> found;
  EXPECT_FALSE(saw.FindOverlappingParts(nullptr, 0x3u, &found)) << "the car's body lies in none of these groups";
  EXPECT_TRUE(saw.FindOverlappingParts(nullptr, mask, &found));
  ASSERT_EQ(found.Size(), 1u);
  EXPECT_EQ(found[0], enemy->Handle());
  EXPECT_TRUE(saw.FindOverlappingParts(nullptr, mask, nullptr)) << "the list is optional";
  blade->SetPos(Vec3(0, 30, -2.5f));
  found.Clear();
  EXPECT_FALSE(saw.FindOverlappingParts(nullptr, mask, &found));
  EXPECT_TRUE(found.Empty());
}

TEST_F(SawTest, SegmentAgainstAnEntitysLocalBox) {
  Car* car = MakeCar(Vec3(10, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  const Vec3 lo = car->LocalBoundsMin(), hi = car->LocalBoundsMax();
  ASSERT_LT(lo.x, hi.x);
  const Vec3 mid = car->GetTransform().position + (lo + hi) * 0.5f;
  const f32 reach = (hi - lo).Length() + 5.0f;
  struct Case {
    Vec3 a, b;
    bool hit;
  } cases[] = {
      {mid - Vec3(reach, 0, 0), mid + Vec3(reach, 0, 0), true},            // straight through
      {mid, mid + Vec3(0.01f, 0, 0), true},                                 // inside
      {mid + Vec3(0, reach, 0), mid + Vec3(reach, reach, 0), false},        // above, parallel
      {mid + Vec3(reach, 0, reach), mid + Vec3(reach, 0, -reach), false},   // beside, parallel
      {mid + Vec3(-reach, reach, 0), mid + Vec3(reach, reach * 3, 0), false},  // diagonal miss (cross axes)
  };
  for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(SegmentIntersectsEntityBox(car, cases[i].a, cases[i].b), cases[i].hit) << i;
}

}  // namespace
}  // namespace Game_Weapons_SawWeaponLogic_test
