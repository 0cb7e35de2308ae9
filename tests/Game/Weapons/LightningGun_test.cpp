// The lightning gun: the cone's limits, the damage rhythm that survives leaving and re-entering the
// cone, a short press that fires one shot interval, the one-step overflow of a destroyed part's excess
// to one welded neighbour, and message 199 sent only when the references, the firing flag or the lost
// mark change (moving points alone send nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Network/FakeNetworkSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Car/CarWelds.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Weapons/LightningGun.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_LightningGun_test {
namespace {

const char* const kDefs = R"(
Def.Zapper = { class = "LightningGun", fire_rate = 120, ammo = 100, damage = 10, cone_height = 20, cone_angle = 30 }
Def.Plate = { class = "CarPart" }
Def.ZapItem = { class = "CarPart", cone_height = 8, cone_angle = 10 }
Perk = Perk or {}
Perk.LongArc = { max_range_mul = 0.5, cone_angle_mul = -1 }
Perk.Overcharged = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "damage", mod_target = "self",
    mod_type = "multiply", mod_value = 0.5 } } } } }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.HotZapper = { class = "LightningGun", fire_rate = 120, ammo = 100, damage = 1, cone_height = 20, cone_angle = 30,
                  calcination_inc = 20 }
Def.ArcZapper = { class = "LightningGun", fire_rate = 120, ammo = 100, damage = 1, cone_height = 20, cone_angle = 30,
                  impact_type = "electric", hits_beam_effect = "zap_arc" }
Def.BeamZapper = { class = "LightningGun", fire_rate = 120, ammo = 100, damage = 1, cone_height = 20, cone_angle = 30,
                   beam_loop_effect = "zap_beam" }
)";

std::vector<LightningContact> g_contacts;

class LightningTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 30.0;
    g_FrameTimer.gameDelta = 0.1f;
    g_contacts.clear();
    GetWeaponServices().coneContacts = [](Weapon&, const Vec3&, const Vec3&, f32, f32, LightningContact* out, u32 max) {
      u32 n = 0;
      for (const LightningContact& c : g_contacts)
        if (n < max) out[n++] = c;
      return n;
    };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  LightningGun* Gun(Car* car) {
    LightningGun* g = AsLightningGun(Make("Zapper", At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(g, nullptr);
    if (g && car) {
      EXPECT_TRUE(car->AddPart(g));
    }
    return g;
  }
  EngineEntity* Damageable(const char* def, const Vec3& at, f32 health) {
    EngineEntity* e = Make(def, At(at), nullptr);
    EXPECT_NE(e, nullptr);
    if (!e) return nullptr;
    e->m_setupFlags |= kEntityDamageable;
    HealthComponentType::GetOrAdd(e);
    HealthComponent::SetMaxHealth(e, health);
    HealthComponent::SetHealth(e, health);
    return e;
  }
  void Frame(LightningGun& gun) {
    gun.AuthorityStep(g_FrameTimer.gameDelta);
    g_FrameTimer.gameTime += g_FrameTimer.gameDelta;
  }
};

TEST_F(LightningTest, ConeLimits) {
  LightningGun* gun = Gun(nullptr);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->ConeHeight(), 20.0f);
  EXPECT_NEAR(gun->ConeHalfAngle(), 30.0f * 0.017453292f, 1e-6f);
  struct Case {
    f32 h, a, rangeMul, angleMul, height, degrees;
  };
  for (const Case& c : {Case{10, 120, 0, 0, 10, 89}, Case{10, -5, 0, 0, 10, 0}, Case{-3, 10, 0, 0, 0, 10},
                        Case{10, 10, -1, 0, 5, 10}, Case{10, 10, 0.5f, 0, 15, 10}, Case{10, 10, 0, 1, 10, 20}}) {
    gun->SetCone(c.h, c.a, c.rangeMul, c.angleMul);
    EXPECT_NEAR(gun->ConeHeight(), c.height, 1e-5f) << c.h << " " << c.rangeMul;
    EXPECT_NEAR(gun->ConeHalfAngle(), c.degrees * 0.017453292f, 1e-5f) << c.a;
  }
}

TEST_F(LightningTest, RhythmSurvivesLeavingTheCone) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
  ASSERT_NE(target, nullptr);
  g_contacts = {{target, -1}};
  gun->SetTrigger(true);
  ASSERT_EQ(gun->ShotPeriod(), 0.5f);
  const i32 ammo = gun->GetAmmo();
  Frame(*gun);  // the first firing frame strikes at once
  EXPECT_EQ(HealthComponent::GetHealth(target), 990.0f);
  EXPECT_EQ(gun->GetAmmo(), ammo) << "the first unit is spent one interval later";
  ASSERT_EQ(gun->Hits().size(), 1u);
  Frame(*gun);
  EXPECT_EQ(HealthComponent::GetHealth(target), 990.0f) << "once per shot interval";
  g_contacts.clear();  // it leaves the cone with its next tick in the future
  Frame(*gun);
  EXPECT_TRUE(gun->Targets().empty());
  ASSERT_EQ(gun->Remembered().size(), 1u);
  g_contacts = {{target, -1}};  // back before its time
  Frame(*gun);
  EXPECT_EQ(HealthComponent::GetHealth(target), 990.0f) << "not damaged again early";
  for (int i = 0; i < 2; ++i) Frame(*gun);
  EXPECT_EQ(HealthComponent::GetHealth(target), 980.0f) << "the next tick on the old rhythm";
  for (int i = 0; i < 2; ++i) Frame(*gun);
  EXPECT_LT(gun->GetAmmo(), ammo);
}

// The two script-buff perks scale each tick by the percent rule of their value or stacks times
// "perk_damage_mul"; other perks leave it alone.
TEST_F(LightningTest, ScriptBuffPerksScaleTheTick) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  struct Case {
    PerkMechanic mechanics;
    i32 stacks;
    f32 value, expected;
  };
  const Case cases[] = {
      {PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF, 2, 0.0f, 20.0f},   // 1 + 2 x 0.5
      {PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF, 0, 3.0f, 10.0f},   // no stack: no share
      {PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF, 9, 4.0f, 30.0f},   // 1 + 4 x 0.5
      {PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF, 0, 0.0f, 10.0f},   // value 0: none
      {PerkMechanic::PIERCING, 5, 5.0f, 10.0f},
  };
  for (const Case& c : cases) {
    PerkDef def;
    def.mechanics = c.mechanics;
    def.perk_damage_mul = 0.5f;
    def.max_stack = 10;
    gun->SetPerk(&def);
    gun->perk.stack = c.stacks;
    gun->perk.value = c.value;
    EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
    ASSERT_NE(target, nullptr);
    g_contacts = {{target, -1}};
    gun->SetTrigger(true);
    Frame(*gun);
    EXPECT_FLOAT_EQ(1000.0f - HealthComponent::GetHealth(target), c.expected) << static_cast<int>(c.mechanics);
    gun->SetTrigger(false);
    g_contacts.clear();
    for (int i = 0; i < 8; ++i) Frame(*gun);
    gun->SetPerk(nullptr);
  }
}

// Each tick carries the heat share of the gun's current projectile description.
TEST_F(LightningTest, TicksCarryTheDescriptionsHeat) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = AsLightningGun(Make("HotZapper", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && gun && car->AddPart(gun));
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
  ASSERT_NE(target, nullptr);
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(target);
  ASSERT_NE(heat, nullptr);
  const f32 before = heat->Level(g_FrameTimer.gameTime);
  g_contacts = {{target, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  EXPECT_GT(heat->Level(g_FrameTimer.gameTime), before);
}

TEST_F(LightningTest, ShortPressFiresOneShotInterval) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  gun->SetTrigger(true);
  Frame(*gun);
  gun->SetTrigger(false);
  Frame(*gun);
  EXPECT_TRUE(gun->IsFiring()) << "held for the interval after the press";
  for (int i = 0; i < 4; ++i) Frame(*gun);
  EXPECT_FALSE(gun->IsFiring());
}

// A firing shorter than a shot interval spends no unit, yet it fired: once over it is one shot of the
// weapon's count; a longer one counts its spent units alone.
TEST_F(LightningTest, AFiringThatSpentNoUnitIsOneShot) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  const i32 ammo = gun->GetAmmo();
  gun->SetTrigger(true);
  Frame(*gun);
  gun->SetTrigger(false);
  for (int i = 0; i < 8 && gun->IsFiring(); ++i) Frame(*gun);
  ASSERT_FALSE(gun->IsFiring());
  Frame(*gun);
  EXPECT_EQ(gun->GetAmmo(), ammo);
  EXPECT_EQ(gun->ShotsFired(), 1u);
  gun->SetTrigger(true);
  for (int i = 0; i < 20; ++i) Frame(*gun);
  gun->SetTrigger(false);
  for (int i = 0; i < 8 && gun->IsFiring(); ++i) Frame(*gun);
  Frame(*gun);
  ASSERT_LT(gun->GetAmmo(), ammo);
  EXPECT_EQ(gun->ShotsFired(), 1u + static_cast<u32>(ammo - gun->GetAmmo()));
}

TEST_F(LightningTest, ExcessOfADestroyedPartGoesToOneWeldedNeighbour) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(0, 0.3f, -10), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && enemy && gun);
  EngineEntity* weak = Damageable("Plate", Vec3(0, 1, -10), 4.0f);
  EngineEntity* left = Damageable("Plate", Vec3(1, 1, -10), 100.0f);
  EngineEntity* right = Damageable("Plate", Vec3(-1, 1, -10), 100.0f);
  ASSERT_TRUE(weak && left && right);
  ASSERT_TRUE(enemy->AddPart(weak) && enemy->AddPart(left) && enemy->AddPart(right));
  ASSERT_TRUE(WeldEntities(weak, left) && WeldEntities(weak, right));
  g_contacts = {{weak, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  const f32 l = HealthComponent::GetHealth(left), r = HealthComponent::GetHealth(right);
  EXPECT_EQ(HealthComponent::GetHealth(weak), 0.0f);
  EXPECT_EQ((100.0f - l) + (100.0f - r), 6.0f) << "the excess of 6, passed once";
  EXPECT_TRUE(l == 100.0f || r == 100.0f) << "to one neighbour only";
}

TEST_F(LightningTest, MessageOnlyWhenReferencesChange) {
  FakeNetworkSystem net(true);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  EngineEntity* a = Damageable("Plate", Vec3(0, 1, -10), 1e6f);
  EngineEntity* b = Damageable("Plate", Vec3(3, 1, -10), 1e6f);
  ASSERT_TRUE(a && b);
  g_contacts = {{a, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  ASSERT_EQ(net.sent.size(), 1u) << "firing starts with a hit";
  EXPECT_EQ(net.sent[0].bytes[0], LightningGun::kHitsMessage);
  a->SetTransform(At(Vec3(0.5f, 1, -9)));
  Frame(*gun);
  Frame(*gun);
  EXPECT_EQ(net.sent.size(), 1u) << "moving points alone send nothing";
  g_contacts = {{a, -1}, {b, -1}};
  Frame(*gun);
  EXPECT_EQ(net.sent.size(), 2u) << "a new target";
  gun->SetTrigger(false);
  for (int i = 0; i < 6; ++i) Frame(*gun);
  EXPECT_EQ(net.sent.size(), 3u) << "firing stopped, once";
}

TEST_F(LightningTest, ZeroScaleTargetIsStruckWithoutAPoint) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  EngineEntity* flat = Damageable("Plate", Vec3(0, 1, -10), 100.0f);
  ASSERT_TRUE(car && gun && flat);
  flat->m_transform.scale = Vec3(0.0f, 1.0f, 1.0f, 0.0f);  // as a broken placement would leave it
  g_contacts = {{flat, -1}};
  gun->SetTrigger(true);
  Frame(*gun);  // no trap
  EXPECT_TRUE(gun->Hits().empty()) << "no frame to carry the point into: no hit";
}

TEST_F(LightningTest, OneBeamPerStruckTargetWhileFiring) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = AsLightningGun(Make("BeamZapper", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && gun && car->AddPart(gun));
  EngineEntity* a = Damageable("Plate", Vec3(0, 1, -10), 1e6f);
  EngineEntity* b = Damageable("Plate", Vec3(3, 1, -10), 1e6f);
  ASSERT_TRUE(a && b);
  std::vector<std::string> loops;
  static std::vector<std::string>* s_loops;
  s_loops = &loops;
  GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { s_loops->push_back(std::string("+") + key); };
  GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { s_loops->push_back(std::string("-") + key); };
  g_contacts = {{a, -1}, {b, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  gun->UpdatePresentation();
  EXPECT_EQ(gun->Beams().size(), 2u);
  Frame(*gun);
  gun->UpdatePresentation();
  EXPECT_EQ(gun->Beams().size(), 2u) << "kept, not doubled";
  g_contacts = {{a, -1}};
  Frame(*gun);
  gun->UpdatePresentation();
  ASSERT_EQ(gun->Beams().size(), 1u);
  EXPECT_EQ(gun->Beams()[0].target, a->Handle());
  gun->SetTrigger(false);
  for (int i = 0; i < 6; ++i) {
    Frame(*gun);
    gun->UpdatePresentation();
  }
  EXPECT_TRUE(gun->Beams().empty());
  EXPECT_EQ(loops, (std::vector<std::string>{"+shot_loop_sound", "-shot_loop_sound"}));
}

struct ImpactRecorder final : HitPresentationServices {
  std::vector<MaterialImpactRequest> impacts;
  std::vector<f32> rumbles;
  EngineEntity* local = nullptr;
  void SpawnMaterialImpactEffect(const MaterialImpactRequest& r) override { impacts.push_back(r); }
  EngineEntity* LocalPlayerEntity() const override { return local; }
  void Rumble(u32, f32 strength) override { rumbles.push_back(strength); }
};

// Each impact plays the material's effect of the gun's impact type, a struck local player feels it,
// and consecutive impacts 2 to 6 m apart are joined by an arc (never at 1.9 or 6 m).
TEST_F(LightningTest, ImpactsPlayTheirEffectAndArcBetweenNeighbours) {
  ImpactRecorder recorder;
  HitPresentationServices::Install(&recorder);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = AsLightningGun(Make("ArcZapper", At(Vec3(0, 2, 0)), nullptr));
  EngineEntity* a = Make("Plate", At(Vec3(0, 1, -10)), &m_bare);
  EngineEntity* b = Make("Plate", At(Vec3(0, 1, -10)), &m_bare);
  ASSERT_TRUE(car && gun && a && b && car->AddPart(gun));
  recorder.local = b;
  gun->PlayImpact(Vec3(0, 1, -10), Vec3(0, 1, 0), 3, a);
  ASSERT_EQ(recorder.impacts.size(), 1u);
  EXPECT_EQ(recorder.impacts[0].surfaceIndex, 3);
  EXPECT_EQ(recorder.impacts[0].impactType, NameTable::Intern("electric"));
  EXPECT_EQ(recorder.impacts[0].hitEntity, a);
  EXPECT_TRUE(recorder.rumbles.empty()) << "the local player was not struck";
  auto arcs = [&] {
    u32 n = 0;
    for (u32 i = 0; i < 8; ++i) n += EntityIdTable::GetAs(gun->HitsBeamAt(i), BeamEffectEntity::s_class) ? 1 : 0;
    return n;
  };
  struct Step {
    f32 apart;
    u32 arcs;
  };
  // Each step's impact is measured from the previous one, on the other plate.
  f32 z = -10.0f;
  u32 expected = 0;
  EngineEntity* on = a;
  for (const Step& st : {Step{1.9f, 0}, Step{2.1f, 1}, Step{5.9f, 1}, Step{6.0f, 0}}) {
    z -= st.apart;
    on = on == a ? b : a;
    gun->PlayImpact(Vec3(0, 1, z), Vec3(0, 1, 0), 3, on);
    expected += st.arcs;
    EXPECT_EQ(arcs(), expected) << st.apart << " m";
  }
  EXPECT_EQ(recorder.rumbles, (std::vector<f32>{0.2f, 0.2f})) << "struck twice on the local player's plate";
  HitPresentationServices::Install(nullptr);
}

// A gun firing at nothing arcs to a random point of its cone: two draws of the shared sequence, in
// every frame it has no arc to show.
TEST_F(LightningTest, IdleArcTakesTwoSharedDraws) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  gun->SetTrigger(true);
  Frame(*gun);
  ASSERT_TRUE(gun->IsFiring());
  ASSERT_TRUE(gun->Hits().empty());
  SharedRandom::Seed(7);
  u64 x = SharedRandom::State();
  for (int i = 0; i < 2; ++i) x = x * 279470273u % 4294967291u;
  gun->UpdatePresentation();
  EXPECT_EQ(SharedRandom::State(), static_cast<u32>(x));
}

// A loop sound slot plays its material's loop: moved while the material stays, replaced when it
// changes, refused beyond 100 m or without a material; a cue the sound system refused clears the slot
// on the next frame.
TEST_F(LightningTest, LoopSoundFollowsTheMaterial) {
  FakeSoundSystem sound;
  LightningGun* gun = AsLightningGun(Make("ArcZapper", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(gun, nullptr);
  GetWeaponServices().impactLoopSound = [](i32 material, u32 impactType) -> u32 {
    if (impactType != NameTable::Intern("electric")) return 0;
    return material == 3 ? NameTable::Intern("zap_metal") : material == 4 ? NameTable::Intern("zap_wood") : 0;
  };
  ASSERT_TRUE(gun->UpdateLoopSound(0, Vec3(0, 0, -10), 3));
  const i32 metal = gun->SoundSlotAt(0).cue;
  ASSERT_NE(sound.Live(metal), nullptr);
  EXPECT_EQ(sound.Live(metal)->cue, NameTable::Intern("zap_metal"));
  ASSERT_TRUE(gun->UpdateLoopSound(0, Vec3(0, 0, -12), 3));
  EXPECT_EQ(gun->SoundSlotAt(0).cue, metal) << "the same loop goes on";
  EXPECT_EQ(sound.Live(metal)->position.z, -12.0f);
  ASSERT_TRUE(gun->UpdateLoopSound(0, Vec3(0, 0, -12), 4));
  EXPECT_NE(gun->SoundSlotAt(0).cue, metal);
  EXPECT_EQ(sound.Live(metal)->state, CUE_INSTANCE_STOPPED) << "the old loop stops";
  EXPECT_FALSE(gun->UpdateLoopSound(1, Vec3(0, 0, -101), 3)) << "beyond 100 m";
  EXPECT_FALSE(gun->UpdateLoopSound(1, Vec3(0, 0, -5), -1));
  EXPECT_FALSE(gun->UpdateLoopSound(1, Vec3(0, 0, -5), 7)) << "a material without a loop";
  sound.enabled = false;
  EXPECT_TRUE(gun->UpdateLoopSound(2, Vec3(0, 0, -5), 3));
  EXPECT_EQ(gun->SoundSlotAt(2).cue, -1);
  EXPECT_FALSE(gun->UpdateLoopSound(2, Vec3(0, 0, -5), 3)) << "the refused cue clears the slot next frame";
}

TEST_F(LightningTest, MessageForAnUnknownGunIsReadThroughAndOverlongCountsStop) {
  LightningGun* gun = Gun(nullptr);
  ASSERT_NE(gun, nullptr);
  BitStream m;
  m.WriteCompactIndex(4321);  // no such gun
  m.WriteBool(true);
  m.WriteBool(false);
  m.WriteU8(200);  // claims 200 hits, holds one
  m.Write64(0);
  m.WriteUInt32(0);
  m.WriteUInt32(0);
  m.WriteCompactIndex(-1);
  m.WriteCompactIndex(-1);
  BitStream in(m.data, m.BytesUsed());
  LightningGun::OnHitsMessage(in);  // no crash, no hang, nothing applied
  EXPECT_TRUE(gun->Hits().empty());
}


// The cone comes from the weapon's item and the perk its item names, read again with the part's
// parameters.
TEST_F(LightningTest, ConeFromTheItemAndItsPerk) {
  LightningGun* gun = Gun(nullptr);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->ConeHeight(), 20.0f) << "its own definition is its item until a car ties another";
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("ZapItem");
  SetEntityKepItem(gun, item);
  gun->ReadPartParams(false);
  EXPECT_NEAR(gun->ConeHeight(), 8.0f, 1e-5f);
  EXPECT_NEAR(gun->ConeHalfAngle(), 10.0f * 0.017453292f, 1e-6f);
  item.qualifier = NameTable::Intern("LongArc");
  SetEntityKepItem(gun, item);
  gun->ReadPartParams(false);
  EXPECT_NEAR(gun->ConeHeight(), 12.0f, 1e-5f);
  EXPECT_NEAR(gun->ConeHalfAngle(), 5.0f * 0.017453292f, 1e-6f);
}

// The weapon's perk stage machine scales every tick by 1 + its damage value.
TEST_F(LightningTest, StageValueScalesTheTick) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  const PerkDef* perk = PerkDefTable::Get().Find(NameTable::Intern("Overcharged"));
  ASSERT_NE(perk, nullptr);
  PerkComponent* stage = PerkComponent::CreateForPart(perk, *gun);
  ASSERT_NE(stage, nullptr);
  stage->Update(nullptr);
  ASSERT_FLOAT_EQ(stage->GetStageValue(), 0.5f);
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
  ASSERT_NE(target, nullptr);
  g_contacts = {{target, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(target), 985.0f);
}

// The ticks of a shot interval carry the tracker's id of the unit spent for it, so that the tracker
// learns the shot hit; before the first unit there is no shot.
TEST_F(LightningTest, TicksCarryTheShotOfTheirSpentUnit) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
  ASSERT_NE(target, nullptr);
  g_contacts = {{target, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  EXPECT_EQ(gun->CurrentShotId(), 0u);
  const i32 ammo = gun->GetAmmo();
  const u32 fired = gun->ShotsFired();
  for (int i = 0; i < 8 && gun->GetAmmo() == ammo; ++i) Frame(*gun);
  ASSERT_LT(gun->GetAmmo(), ammo);
  const u32 shot = gun->CurrentShotId();
  ASSERT_NE(shot, 0u);
  EXPECT_EQ(shot, WeaponShotTracker::LastShotId());
  // Each spent unit is a shot of the weapon's own count too (the battle's figures of its car read it).
  EXPECT_EQ(gun->ShotsFired() - fired, static_cast<u32>(ammo - gun->GetAmmo()));
  // The next tick strikes with the shot of the unit spent last.
  const f32 health = HealthComponent::GetHealth(target);
  for (int i = 0; i < 8 && HealthComponent::GetHealth(target) == health; ++i) Frame(*gun);
  ASSERT_LT(HealthComponent::GetHealth(target), health);
  const WeaponShotTracker::Entry* entry = WeaponShotTracker::Find(gun->CurrentShotId());
  ASSERT_NE(entry, nullptr);
  EXPECT_GE(gun->CurrentShotId(), shot);
  EXPECT_TRUE(entry->hit);
}
// A firing that starts again after a pause strikes with no shot until it spends its first unit: the
// last firing's shot is over, and once the tracker has forgotten it a tick that named it was an error.
TEST_F(LightningTest, AFiringAfterAPauseStrikesWithNoShotUntilItsFirstUnit) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 1000.0f);
  ASSERT_NE(target, nullptr);
  g_contacts = {{target, -1}};
  gun->SetTrigger(true);
  for (int i = 0; i < 8 && gun->CurrentShotId() == 0; ++i) Frame(*gun);
  const u32 old = gun->CurrentShotId();
  ASSERT_NE(old, 0u);
  gun->SetTrigger(false);
  for (int i = 0; i < 4; ++i) Frame(*gun);
  // Long after, the other shots of the battle sweep the spent one away.
  g_FrameTimer.gameTime += 60.0;
  for (u32 i = 0; i <= WeaponShotTracker::kFirstSweep * 2 && WeaponShotTracker::Find(old); ++i)
    WeaponShotTracker::RegisterShot(target, 0.1f);
  ASSERT_EQ(WeaponShotTracker::Find(old), nullptr);
  const f32 health = HealthComponent::GetHealth(target);
  LogCapture log(LOG_ERROR);
  gun->SetTrigger(true);
  Frame(*gun);
  EXPECT_LT(HealthComponent::GetHealth(target), health);  // the first tick strikes at once
  EXPECT_EQ(gun->CurrentShotId(), 0u);
  EXPECT_FALSE(log.Has(LOG_ERROR, "can't find entry"));
  // The first unit spent gives the ticks their shot again, and the tracker marks its hit.
  for (int i = 0; i < 8 && gun->CurrentShotId() == 0; ++i) Frame(*gun);
  ASSERT_NE(gun->CurrentShotId(), 0u);
  const f32 before = HealthComponent::GetHealth(target);
  for (int i = 0; i < 8 && HealthComponent::GetHealth(target) == before; ++i) Frame(*gun);
  const WeaponShotTracker::Entry* entry = WeaponShotTracker::Find(gun->CurrentShotId());
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->hit);
  EXPECT_FALSE(log.Has(LOG_ERROR, "can't find entry"));
}
// What takes no damage (the level's floor and walls, a trigger's volume) is passed over by the cone: it
// is neither a target nor a hit, and the gun strikes what lies behind it.
TEST_F(LightningTest, TheConePassesOverWhatTakesNoDamage) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  EngineEntity* floor = Make("Plate", At(Vec3(0, 0, -5)), nullptr);
  EngineEntity* target = Damageable("Plate", Vec3(0, 1, -10), 100.0f);
  ASSERT_TRUE(car && gun && floor && target);
  floor->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  g_contacts = {{floor, -1}, {target, -1}};
  gun->SetTrigger(true);
  Frame(*gun);
  ASSERT_EQ(gun->Targets().size(), 1u);
  EXPECT_EQ(gun->Targets()[0].root, target->Handle());
  ASSERT_EQ(gun->Hits().size(), 1u);
  EXPECT_EQ(HealthComponent::GetHealth(target), 90.0f);
}

// A gun's lists have the room of a full cone from its build: its first strike of a crowd, and the
// crowd leaving the cone, take no heap block.
TEST_F(LightningTest, AFullConeAfterTheBuildTakesNoHeap) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  LightningGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  std::vector<LightningContact> crowd;
  for (u32 i = 0; i < LightningGun::kMaxContacts; ++i) {
    EngineEntity* e = Make("Plate", At(Vec3(0.1f * static_cast<f32>(i), 1, -10)), nullptr);
    ASSERT_NE(e, nullptr);
    e->m_setupFlags |= kEntityDamageable;  // without health: the strike is recorded, no damage runs
    crowd.push_back({e, -1});
  }
  gun->SetTrigger(true);
  g_contacts = {crowd[0]};
  Frame(*gun);
  g_contacts = crowd;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  Frame(*gun);
  EXPECT_EQ(gun->Targets().size(), crowd.size());
  EXPECT_EQ(gun->Hits().size(), crowd.size());
  g_contacts.clear();
  Frame(*gun);
  EXPECT_TRUE(gun->Targets().empty());
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
}
}  // namespace
}  // namespace Game_Weapons_LightningGun_test
