// A shot's presentation: the descriptor between the shot record's bits and its members, the shot
// animation's choice among the model's activities, and shells at the firing barrel's shell bones
// within 20 m of a view as the shell quality allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/App/GameLogic.h"
#include "Game/App/WorldSystems.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Entity/AuraHolder.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponNetState.h"

namespace Game_Weapons_WeaponShotEffects_test {
namespace {

const char* const kShotDefs = R"(
Def.Case = { class = "CarPart" }
Def.ShellGun = { class = "Weapon", shell_def = "Case", shell_impulse = 2 }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.EffectEntity = { class = "EffectEntity" }
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.BladeGun = { class = "Weapon", contact_damage = true }
Def.TwinGun = { class = "Weapon", shot_all_barrel_effect = "fx/all", shot_effect = "fx/shot" }
Def.HighlightGun = { class = "Weapon", innate_ai = true, ai_aim_highlight_duration = 2, max_range = 50,
                     ai_aim_highlight_beam = "fx/highlight" }
)";

AnimSequence Sequence(i32 activity) {
  AnimSequence s;
  s.activity = activity;
  s.duration = 1.0f;
  s.boneCount = 1;
  s.keyCount = 1;
  s.keys.Resize(1);
  s.touches.Resize(1, 0);
  return s;
}

class WeaponShotEffectsTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kShotDefs);
    StartYard();
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    cl_shellsQuality.SetInt(1);
    CarFixture::TearDown();
  }
};

// The car's auras mark its weapons' bones: each marking kind keeps one effect while an aura of it is
// held (made once), a blade's mark only on a weapon with contact damage, an aura without a weapon
// effect marks nothing, and a mark goes once its aura does.
TEST_F(WeaponShotEffectsTest, AurasMarkTheWeaponsBones) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(car);
  ASSERT_NE(holder, nullptr);
  Weapon* plain = AsWeapon(Make("ShellGun", At(Vec3(0, 2, 0)), nullptr));
  Weapon* blade = AsWeapon(Make("BladeGun", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(plain && blade && car->AddPart(plain) && car->AddPart(blade));
  struct Aura {
    SpellAuraType kind;
    const char* effect;
  };
  const Aura kinds[] = {{SpellAuraType::CHAIN_SAW_DAMAGE_MOD, "fx/saw"},
                        {SpellAuraType::SLOW_AIM, "fx/slow"},
                        {SpellAuraType::DISABLE_WEAPONS, ""},
                        {SpellAuraType::STUN, "fx/stun"}};
  static SpellDef spells[4];
  std::vector<EngineEntity*> auras;
  for (u32 i = 0; i < 4; ++i) {
    spells[i].aura.auraType = kinds[i].kind;
    spells[i].aura.weapon_effect = *kinds[i].effect ? NameTable::Intern(kinds[i].effect) : 0;
    EngineEntity* e = Make("SpellAuraEntity", At(Vec3(0, 2, 0)), nullptr);
    ASSERT_TRUE(e && e->IsA(SpellAuraEntity::s_class));
    static_cast<SpellAuraEntity*>(e)->m_spell = &spells[i];
    holder->auras.PushBack(e->Handle());
    auras.push_back(e);
  }
  const auto effectOf = [](const Weapon& w, u32 slot) {
    EffectEntity* e = EffectEntity::FromHandle(w.AuraEffect(slot));
    return e ? e->RequestedEffect() : 0u;
  };
  plain->UpdateAuraEffects();
  blade->UpdateAuraEffects();
  const EntityHandle slow = plain->AuraEffect(1);
  struct Expect {
    const Weapon* w;
    u32 slot;
    const char* effect;
  };
  const Expect held[] = {{plain, 0, ""}, {blade, 0, "fx/saw"}, {plain, 1, "fx/slow"}, {blade, 1, "fx/slow"},
                         {plain, 2, ""}, {plain, 3, ""}};
  for (const Expect& x : held)
    EXPECT_EQ(effectOf(*x.w, x.slot), *x.effect ? NameTable::Intern(x.effect) : 0u)
        << (x.w == blade ? "blade " : "plain ") << x.slot;
  plain->UpdateAuraEffects();
  EXPECT_EQ(plain->AuraEffect(1), slow) << "made once while held";
  holder->auras.Clear();
  plain->UpdateAuraEffects();
  EXPECT_EQ(plain->AuraEffect(1), kNoEntityHandle) << "released with its aura";
  for (EngineEntity* e : auras) static_cast<SpellAuraEntity*>(e)->m_spell = nullptr;
}

TEST_F(WeaponShotEffectsTest, DescriptorFromTheShotRecord) {
  WeaponShotEffects d;
  d.Set(kShotOneShotSound, true);
  d.Set(kShotVisual, true);        // wire bit 5
  d.Set(kShotPerkSpecial, true);   // wire bit 6: 7 travels before 6
  d.Set(kShotColourVariant2, true);
  EXPECT_EQ(d.WireBits(), (1u << 0) | (1u << 5) | (1u << 6) | (1u << 12));
  WeaponShotRecord shot;
  shot.effectBits = d.WireBits();
  shot.fireBone = 3;
  shot.shotIndex = 0;
  shot.burstSize = 3;
  shot.flags = 1;
  const WeaponShotEffects back = WeaponShotEffects::FromShot(shot);
  EXPECT_EQ(back.fireBone, 3);
  for (u32 m : {1u, 6u, 7u, 16u, 8u, 10u}) EXPECT_TRUE(back.Has(m)) << m;
  for (u32 m : {2u, 3u, 9u, 11u}) EXPECT_FALSE(back.Has(m)) << m;
  shot.shotIndex = 2;
  EXPECT_TRUE(WeaponShotEffects::FromShot(shot).Has(kShotLastOfBurst));
  EXPECT_FALSE(WeaponShotEffects::FromShot(shot).Has(kShotFirstOfBurst));
}

// First match wins: FIRE_SPECIAL for a visual shot, ACT_FIRE1 + bone, FIRE_LAST only with members 4
// and 11, else FIRE.
TEST_F(WeaponShotEffectsTest, ShotAnimationChoice) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence fire = Sequence(16), last = Sequence(17), special = Sequence(18), fire3 = Sequence(45);
  for (const AnimSequence* s : {&fire, &last, &special, &fire3}) animation.AddSequence(s);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  Weapon* gun = AsWeapon(Make("ShellGun", At(Vec3(0, 2, 0)), &model));
  ASSERT_NE(gun, nullptr);
  gun->SetAnimationModel(&animation);
  struct Row {
    u8 bone;
    std::vector<u32> members;
    i32 activity;
  };
  const Row rows[] = {
      {0, {kShotVisual}, 18}, {2, {}, 45}, {0, {kShotNoAmmoLeft, kShotStillLoaded}, 17},
      {0, {kShotNoAmmoLeft}, 16}, {WeaponShotEffects::kAllBarrels, {}, 16},
  };
  for (const Row& r : rows) {
    WeaponShotEffects d;
    d.fireBone = r.bone;
    for (u32 m : r.members) d.Set(m, true);
    gun->StartActivity(static_cast<EActivity>(0), false);
    gun->PlayShotAnimation(d);
    EXPECT_EQ(static_cast<i32>(gun->CurrentActivity()), r.activity) << "bone " << int(r.bone);
  }
}

// Shells at "shells_01" for fire bone 0, none for another car's weapon at quality 1, none at 0.
TEST_F(WeaponShotEffectsTest, ShellsByQuality) {
  static std::vector<Vec3> shells;
  shells.clear();
  GetWeaponServices().spawnShell = [](Weapon&, u32, const Transform& t, const Vec3&, bool) {
    shells.push_back(t.position);
  };
  RenderModel model;
  AddBone(model, "root", Vec3());
  AddBone(model, "fire_01", Vec3(0, 0, -1));
  AddBone(model, "shells_01", Vec3(0.5f, 0, 0));
  AddBone(model, "shells_02", Vec3(-0.5f, 0, 0));
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Weapon* gun = AsWeapon(Make("ShellGun", At(Vec3(0, 2, 0)), &model));
  ASSERT_TRUE(car && gun);
  ASSERT_TRUE(car->AddPart(gun));
  gun->EjectShellsForFireBone(0, false);
  EXPECT_EQ(shells.size(), 1u) << "the barrel's own shell bone";
  gun->EjectShellsForFireBone(1, false);
  EXPECT_EQ(shells.size(), 2u);
  gun->EjectShellsForFireBone(2, false);
  EXPECT_EQ(shells.size(), 2u) << "no shells_03";
  gun->EjectAllShells();
  EXPECT_EQ(shells.size(), 2u) << "no view within 20 m";
  // The quality rule: 1 shows the local player's car only, 2 every car, 0 none; always within 20 m.
  struct Q {
    i32 quality;
    bool local;
    f32 viewSq;
    bool shown;
  };
  for (const Q& q : {Q{1, true, 100.0f, true}, Q{1, false, 100.0f, false}, Q{2, false, 100.0f, true},
                     Q{0, true, 100.0f, false}, Q{2, true, 400.0f, false}})
    EXPECT_EQ(WeaponShellsAllowed(q.quality, q.local, q.viewSq), q.shown) << q.quality << " " << q.local;
}

// The all-barrel effect rides on the first barrel, placed at the barrels' centre (the offset from the
// first barrel to the mean of all of them).
TEST_F(WeaponShotEffectsTest, AllBarrelEffectSitsAtTheBarrelsCentre) {
  RenderModel model;
  AddBone(model, "root", Vec3());
  Weapon* gun = AsWeapon(Make("TwinGun", At(Vec3(0, 2, 0)), &model));
  ASSERT_NE(gun, nullptr);
  // Two barrels half a metre apart, as a model with "fire_01" and "fire_03" gives them.
  struct Barrels : Weapon {
    using Weapon::SpawnBoneEffects;
  };
  const_cast<Vec3&>(gun->BarrelCentreOffset()) = Vec3(0.5f, 0.0f, 0.0f);
  (gun->*&Barrels::SpawnBoneEffects)();
  EffectEntity* all = EffectEntity::FromHandle(gun->AllBarrelEffect());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->Parent(), gun);
  EXPECT_EQ(all->ParentBone(), gun->FireBones()[0].bone);
  EXPECT_NEAR(all->GetLocalTransform().position.x, 0.5f, 1e-5f);
  EXPECT_NEAR(all->GetLocalTransform().position.z, 0.0f, 1e-5f);
  EXPECT_NE(EffectEntity::FromHandle(gun->FireBones()[0].shotEffect), nullptr);
}

// A shot's ground dust comes from the surface material: its howitzer or cannon effect name, with the
// material's effect colour as the three values; a material outside the table or without the name
// gives none.
TEST_F(WeaponShotEffectsTest, GroundDustComesFromTheSurfaceMaterial) {
  GameMaterialManager* materials = const_cast<GameMaterialManager*>(GameLogic::GameMaterials());
  ASSERT_NE(materials, nullptr);
  const i32 plain = materials->DefaultIndex();
  ASSERT_GE(plain, 0);
  const u32 dust = NameTable::Intern("fx/dust");
  GameMaterial& m = materials->At(static_cast<u32>(plain));
  for (u32 k = 0; k < GameMaterial::kSkidEffectCount; ++k)
    if (StringView(GameMaterial::kSkidEffectKeys[k]) == StringView("ground_blast_howitzer_effect")) m.skidEffects[k] = dust;
  m.effects_color[0] = 0.5f, m.effects_color[1] = 0.25f, m.effects_color[2] = 0.125f;
  auto effect = GetWeaponServices().groundShotEffect;
  ASSERT_NE(effect, nullptr) << "installed by the game logic's start-up";
  struct Case {
    i32 material;
    u32 kind;
    u32 name;
  };
  const Case cases[] = {{plain, 2, dust}, {plain, 1, 0u}, {plain, 3, 0u}, {-1, 2, 0u}, {i32(materials->Count()), 2, 0u}};
  for (const Case& c : cases) {
    Vec4 values(9.0f, 9.0f, 9.0f, 9.0f);
    EXPECT_EQ(effect(c.material, c.kind, &values), c.name) << c.material << " kind " << c.kind;
    if (c.name) {
      EXPECT_TRUE(values.x == 0.5f && values.y == 0.25f && values.z == 0.125f);
    }
  }
}

// The AI's aim highlight beam lives until the highlight's end time, along the first barrel.
TEST_F(WeaponShotEffectsTest, AiHighlightBeamUntilItsEnd) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Weapon* gun = AsWeapon(Make("HighlightGun", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && gun);
  ASSERT_TRUE(car->AddPart(gun));
  g_FrameTimer.gameTime = 10.0;
  gun->SetAimHighlight(Vec3(0, 0, -10), Vec3(0, 0, -20), 11.0);
  gun->UpdateAiHighlightBeam();
  BeamEffectEntity* beam = nullptr;
  for (u32 i = 0; i < EntityIdTable::SlotCount() && !beam; ++i)
    if (EngineEntity* e = EntityIdTable::EntityAt(i); e && e->IsA(BeamEffectEntity::s_class) && !e->IsRemoved())
      beam = static_cast<BeamEffectEntity*>(e);
  ASSERT_NE(beam, nullptr) << "made from \"ai_aim_highlight_beam\"";
  Vec4 a, b;
  beam->GetEndpoints(a, b);
  EXPECT_NEAR((Vec3(b.x, b.y, b.z) - Vec3(a.x, a.y, a.z)).Length(), 50.0f, 0.5f) << "the range, with nothing in the way";
  g_FrameTimer.gameTime = 11.5;
  gun->UpdateAiHighlightBeam();
  EXPECT_TRUE(beam->IsRemoved()) << "past its end time";
  g_FrameTimer.gameTime = 0.0;
}

}  // namespace
}  // namespace Game_Weapons_WeaponShotEffects_test
