// The part entity's own spawn and think: the movement parts' hover compatibility, the flags and damage
// phases from the definition, the think switch-off of a plain part, the phase flips and indicators.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Projectile/Calcination.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

namespace Game_Car_CarPartEntity_test {
namespace carpartentity_test {

using car_test::CarFixture;

// A part whose work the test sets: it counts as working above a work value of 1.
class WorkingPart : public CarPart {
 public:
  static ClassDescriptor s_class;
  WorkingPart() { SetClass(&s_class); }
  bool IsWorking() const override { return working; }
  f32 GetWorkValue() const override { return value; }
  bool working = false;
  f32 value = 0.0f;
};
DURN_RTTI_CLASS(WorkingPart, CarPart);

class CarPartEntity : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The fixture's definitions and a few more.
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), R"(
      Phased = { class = "CarPart", damage_allowed_time = 2, no_damage_allowed_time = 3, ignore_collision = true,
                 important = true, decor = true },
      BadPhases = { class = "CarPart", damage_allowed_time = -1, no_damage_allowed_time = 0 / 0 },
      EffectEntity = { class = "EffectEntity" },
      Hatch = { class = "CarPart", need_open_close_animation = true },
      Horned = { class = "CarPart", horn_effect = "horn_blast" },
      PhaseLit = { class = "CarPart", damage_allowed_time = 2, no_damage_allowed_time = 3,
                   damage_allowed_effect_ally = "open_ally", no_damage_allowed_effect_ally = "shut_ally",
                   damage_allowed_effect_hostile = "open_foe", no_damage_allowed_effect_hostile = "" },
      HoverFriend = { class = "CarPart", type = "Regular", works_with_hovers = true },
      WeakMark = { weak_point_indicator = true },
      PlainMark = { },
      Marked = { class = "CarPart", children = { { def = "WeakMark" }, { def = "PlainMark" } } },
      AllyFlag = { },
      HostileFlag = { },
      Flagged = { class = "CarPart", children_ally = { { def = "AllyFlag" } },
                  children_hostile = { { def = "HostileFlag" }, { def = "HostileFlag" } } },
      Hot = { class = "CarPart", calcination_intensity = 250 },
      Cool = { class = "CarPart", calcination_intensity = -30 },
      Armour = { class = "CarPart", damageable = true, health = 100 },
      Smoking = { class = "CarPart", health = 100, health_fx = { { fx = "smoke", hp_max = 100, hp_min = 0 } } },
      Worker = { class = "CarPart", shooting_cooldown_mul = -0.2, shooting_cooldown_mul_weapons_health = 0.5,
                 animation_speed_min = 1, animation_speed_max = 3, work_sound = "snd_work" },
      SlowWorker = { class = "CarPart", shooting_cooldown_mul_weapons_health = 0.5, animation_speed_min = 0,
                     animation_speed_max = -4 },
      Busy = { class = "WorkingPart", damageable = true, health = 100 },
    )");
    Put("gamedata/def/main.lua", defs.c_str());
    Rtti::RegisterClass(&WorkingPart::s_class);
    StartYard();
  }
  CarPart* Part(const char* def) { return AsCarPart(Make(def, At(Vec3(0, 2, 0)), nullptr)); }
};

TEST_F(CarPartEntity, MovementPartsWorkWithHoversOnlyWhenTheirDefinitionSaysSo) {
  struct Case {
    const char* def;
    bool works;
  } cases[] = {{"TestWheel", false}, {"HoverFriend", true}, {"Decor", true}};
  for (const Case& c : cases) {
    CarPart* p = Part(c.def);
    ASSERT_NE(p, nullptr) << c.def;
    EXPECT_EQ(p->worksWithHovers, c.works) << c.def;
  }
}

TEST_F(CarPartEntity, FlagsAndDamagePhasesFromTheDefinition) {
  CarPart* p = Part("Phased");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->m_ignoreCollision && p->m_important && p->m_decor);
  EXPECT_FLOAT_EQ(p->m_damageAllowedTime, 2.0f);
  EXPECT_FLOAT_EQ(p->m_noDamageAllowedTime, 3.0f);
  EXPECT_TRUE(p->m_damageAllowed);
  EXPECT_DOUBLE_EQ(p->m_spawnTime, g_FrameTimer.gameTime);
  CarPart* bad = Part("BadPhases");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->m_damageAllowedTime, 0.0f);   // negative
  EXPECT_EQ(bad->m_noDamageAllowedTime, 0.0f);  // not a number
}

TEST_F(CarPartEntity, PhasesFlipOnTheirClockAndAPlainWeldedPartStopsThinking) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  CarPart* phased = Part("Phased");
  CarPart* plain = Part("Decor");
  ASSERT_TRUE(car->AddPart(phased));
  ASSERT_TRUE(car->AddPart(plain));
  const f64 start = g_FrameTimer.gameTime;
  phased->Think();  // the first phase ends at once: damage is forbidden for 3 s
  EXPECT_FALSE(phased->m_damageAllowed);
  EXPECT_DOUBLE_EQ(phased->m_nextPhaseTime, start + 3.0);
  phased->Think();
  EXPECT_FALSE(phased->m_damageAllowed);  // not yet
  g_FrameTimer.gameTime = start + 3.0;
  phased->Think();
  EXPECT_TRUE(phased->m_damageAllowed);
  EXPECT_DOUBLE_EQ(phased->m_nextPhaseTime, start + 5.0);
  g_FrameTimer.gameTime = start;
  EXPECT_TRUE(phased->IsThinkEnabled());  // phases keep it thinking
  plain->SetThinkEnabled(true);
  plain->Think();
  EXPECT_FALSE(plain->IsThinkEnabled());
  // One that opens and closes keeps thinking for it.
  CarPart* hatch = Part("Hatch");
  ASSERT_TRUE(hatch && car->AddPart(hatch));
  hatch->SetThinkEnabled(true);
  hatch->Think();
  EXPECT_TRUE(hatch->IsThinkEnabled());
  // A part on no car keeps thinking.
  CarPart* loose = Part("Decor");
  loose->SetThinkEnabled(true);
  loose->Think();
  EXPECT_TRUE(loose->IsThinkEnabled());
}

TEST_F(CarPartEntity, WeakPointIndicatorChildrenFollowTheSwitch) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  CarPart* part = Part("Marked");
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(car->AddPart(part));
  // Only the child whose definition says so is an indicator; it is hidden from the start.
  ASSERT_EQ(part->m_indicatorEntities.Size(), 1u);
  EngineEntity* mark = EntityIdTable::Get(part->m_indicatorEntities[0]);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Def()->Name(), StringView("WeakMark"));
  EXPECT_NE(mark->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0u);
  EngineEntity* other = nullptr;
  for (EngineEntity* c = part->FirstChild(); c; c = c->NextSibling())
    if (c != mark && c->Def() && c->Def()->Name() == StringView("PlainMark")) other = c;
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0u);
  // The switch shows it at the next think, and the part keeps thinking for it.
  part->m_indicatorsHidden = false;
  part->SetThinkEnabled(true);
  part->Think();
  EXPECT_EQ(mark->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0u);
  EXPECT_TRUE(part->IsThinkEnabled());
}

TEST_F(CarPartEntity, HealthEffectsTurnWithThePartsOrientation) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  CarPart* part = Part("Smoking");
  ASSERT_NE(part, nullptr);
  ASSERT_TRUE(car->AddPart(part));
  HealthEffectComponent* fx = HealthEffectComponentType::Get(part);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->effects.Size(), 1u);
  // A part without the key has none; every car has one (its wreck's decay runs through it).
  EXPECT_EQ(HealthEffectComponentType::Get(Part("Decor")), nullptr);
  EXPECT_NE(HealthEffectComponentType::Get(car), nullptr);
  // Index 23 is the turn with rows -Z, -Y, -X; an index outside the table gives the identity.
  for (i32 index : {23, 6, 24}) {
    SCOPED_TRACE(index);
    part->m_orientationIndex = index;
    part->SetThinkEnabled(true);
    part->Think();
    const Matrix4& want = PartOrientationTable::Get(index);
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) EXPECT_EQ(fx->upFrame.m[r][c], want.m[r][c]);
  }
  EXPECT_EQ(fx->upFrame.m[0][0], 1.0f);
}

TEST_F(CarPartEntity, PartsHeatUpAndBookTheirDamageDealers) {
  // The lowest heat level is the definition's intensity in hundredths, clamped; without the key -1.
  const struct {
    const char* def;
    f32 minimum;
    f32 level;
  } cases[] = {{"Decor", -1.0f, 0.0f}, {"Hot", 1.0f, 1.0f}, {"Cool", -0.3f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    CarPart* p = Part(c.def);
    ASSERT_NE(p, nullptr);
    const CalcinationComponent* heat = CalcinationComponentType::Get(p);
    ASSERT_NE(heat, nullptr);
    EXPECT_FLOAT_EQ(heat->minimum, c.minimum);
    EXPECT_FLOAT_EQ(heat->Level(g_FrameTimer.gameTime), c.level);
    EXPECT_NE(DamageCollectorComponentType::Get(p), nullptr);
  }
  // Heat on a part raises the damage it takes.
  CarPart* armour = Part("Armour");
  ASSERT_NE(armour, nullptr);
  HealthComponent* health = HealthComponentType::Get(armour);
  ASSERT_NE(health, nullptr);
  DamageInfo result;
  health->ComputeDamage(DamageInfo(armour, nullptr, 10.0f, DMG_DIRECT), result);
  const f32 cold = result.amount;
  EXPECT_TRUE(ApplyCalcination(kNoEntityHandle, armour, 50.0f));
  health->ComputeDamage(DamageInfo(armour, nullptr, 10.0f, DMG_DIRECT), result);
  EXPECT_GT(result.amount, cold * 1.2f);
}

TEST_F(CarPartEntity, RelationshipChildrenFollowTheViewer) {
  CarPart* part = Part("Flagged");
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->m_relChildren.enabled);
  const i32 viewer = DvBaseEntity::ViewerGroup();
  const i32 enemy = viewer == 1 ? 2 : 1;
  RelationshipTable* table = RelationshipTable::Get();
  ASSERT_NE(table, nullptr);
  table->SetRelationship(viewer, viewer, static_cast<u8>(Game::ERelationshipKind::Friend));
  table->SetRelationship(viewer, enemy, static_cast<u8>(Game::ERelationshipKind::Enemy));
  auto children = [part](const char* def) {
    u32 n = 0;
    for (EngineEntity* c = part->FirstChild(); c; c = c->NextSibling())
      if (!c->IsRemoved() && c->Def() && c->Def()->Name() == StringView(def)) ++n;
    return n;
  };
  part->SetRelationshipGroup(viewer);
  part->Think();
  part->Think();  // spawned once
  EXPECT_EQ(children("AllyFlag"), 1u);
  EXPECT_EQ(children("HostileFlag"), 0u);
  part->SetRelationshipGroup(enemy);
  part->Think();
  EXPECT_EQ(children("AllyFlag"), 0u);
  EXPECT_EQ(children("HostileFlag"), 2u);
  EXPECT_TRUE(part->m_relChildren.ally.Empty());
  EXPECT_FALSE(part->m_relChildren.allySpawned);
  // Welded on a car it keeps thinking for them.
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 2, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(part));
  part->SetThinkEnabled(true);
  part->Think();
  EXPECT_TRUE(part->IsThinkEnabled());
}

// The phase effects show the viewer the part's phase: its friend's pair while it is a friend, the foe's
// pair otherwise; each is made stopped when first wanted, and a key without text makes none.
TEST_F(CarPartEntity, DamagePhaseEffectsShowThePhaseToTheViewer) {
  particletest::FakeParticles particles;  // kept loading: play and stop requests show in the load record
  for (const char* fx : {"open_ally", "shut_ally", "open_foe"}) particles.Add(fx, false);
  CarPart* part = Part("PhaseLit");
  ASSERT_NE(part, nullptr);
  const i32 viewer = DvBaseEntity::ViewerGroup();
  const i32 enemy = viewer == 1 ? 2 : 1;
  RelationshipTable* table = RelationshipTable::Get();
  ASSERT_NE(table, nullptr);
  table->SetRelationship(viewer, viewer, static_cast<u8>(Game::ERelationshipKind::Friend));
  table->SetRelationship(viewer, enemy, static_cast<u8>(Game::ERelationshipKind::Enemy));
  auto playing = [part](u32 i) {
    const EffectEntity* fx = EffectEntity::FromHandle(part->m_phaseEffects[i]);
    return fx ? (fx->IsPlaying() ? 1 : 0) : -1;  // -1: none made
  };
  part->SetRelationshipGroup(viewer);
  g_FrameTimer.gameTime = 10.0;
  part->Think();  // the first think ends the allowed phase
  ASSERT_FALSE(part->m_damageAllowed);
  EXPECT_EQ(playing(0), 0);
  EXPECT_EQ(playing(1), 1);
  EXPECT_EQ(playing(2), -1);
  EXPECT_EQ(playing(3), -1);
  g_FrameTimer.gameTime = 13.0;
  part->Think();
  ASSERT_TRUE(part->m_damageAllowed);
  EXPECT_EQ(playing(0), 1);
  EXPECT_EQ(playing(1), 0);
  part->SetRelationshipGroup(enemy);
  part->Think();
  EXPECT_EQ(playing(0), 0);
  EXPECT_EQ(playing(1), 0);
  EXPECT_EQ(playing(2), 1);
  EXPECT_EQ(playing(3), -1) << "an empty effect name makes no effect";
}

// A part's horn effect is made stopped, plays while its car's horn is held or a script's horn lasts,
// and keeps the part thinking.
TEST_F(CarPartEntity, TheHornEffectPlaysWhileTheCarsHornSounds) {
  particletest::FakeParticles particles;
  particles.Add("horn_blast", false);
  Car* car = MakeCar(Vec3(0, 1, 0));
  CarPart* part = Part("Horned");
  ASSERT_TRUE(car && part);
  ASSERT_TRUE(car->AttachChild(part, 0));
  auto playing = [part] {
    const EffectEntity* fx = EffectEntity::FromHandle(part->m_hornEffect);
    return fx ? (fx->IsPlaying() ? 1 : 0) : -1;
  };
  ASSERT_EQ(playing(), 0);
  g_FrameTimer.gameTime = 5.0;
  part->SetThinkEnabled(true);
  part->Think();
  EXPECT_EQ(playing(), 0);
  EXPECT_TRUE(part->IsThinkEnabled()) << "a part with a horn effect keeps thinking";
  car->m_presentation.horn.held = true;
  part->Think();
  EXPECT_EQ(playing(), 1);
  car->m_presentation.horn.held = false;
  part->Think();
  EXPECT_EQ(playing(), 0);
  car->m_script.hornUntil = 6.0;
  part->Think();
  EXPECT_EQ(playing(), 1);
  g_FrameTimer.gameTime = 6.5;
  part->Think();
  EXPECT_EQ(playing(), 0);
  // Without a horn effect the plain part stops thinking as before.
  CarPart* plain = Part("Decor");
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(car->AttachChild(plain, 0));
  plain->SetThinkEnabled(true);
  plain->Think();
  EXPECT_FALSE(plain->IsThinkEnabled());
}

// A part that stops working gives up its perk spell and its think; its removal does that first, once.
TEST_F(CarPartEntity, DeactivationAndRemovalDropThePerkSpellAndTheThink) {
  static std::vector<u32> s_removed;
  s_removed.clear();
  CarPartPerkMechanicServices& perks = CarPartPerkMechanics();
  const CarPartPerkMechanicServices saved = perks;
  perks.spellAlive = [](u32 handle) { return handle != 9; };
  perks.removeSpell = [](CarPart&, u32 handle) { s_removed.push_back(handle); };
  CarPart* a = Part("Hatch");
  CarPart* b = Part("Hatch");
  CarPart* gone = Part("Hatch");
  ASSERT_TRUE(a && b && gone);
  a->SetThinkEnabled(true);
  a->m_perkSpellEntity = 7;
  a->Deactivate();
  EXPECT_FALSE(a->IsThinkEnabled());
  EXPECT_EQ(a->m_perkSpellEntity, 0u);
  b->m_perkSpellEntity = 8;
  b->Remove();
  EXPECT_TRUE(b->IsRemoved());
  b->Remove();  // a second removal changes nothing
  gone->m_perkSpellEntity = 9;  // its spell is gone already: nothing to remove
  gone->Deactivate();
  EXPECT_EQ(gone->m_perkSpellEntity, 0u);
  EXPECT_EQ(s_removed, (std::vector<u32>{7, 8}));
  perks = saved;
}

// A part with a shooting cooldown factor plays its work (activity 2, its work sound on channel 4) while a
// part of its car works harder than 1, else its idle; a car whose weapons' wear speeds its cooldowns
// plays the work faster with the weapons' weighted lost health.
TEST_F(CarPartEntity, TheWorkAnimationFollowsTheCarsWorkingPartsAndItsWeaponsWear) {
  FakeSoundSystem sound;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  CarPart* worker = Part("Worker");
  auto* big = static_cast<WorkingPart*>(Part("Busy"));
  auto* small = static_cast<WorkingPart*>(Part("Busy"));
  ASSERT_TRUE(car && worker && big && small);
  ASSERT_TRUE(big->IsA(WorkingPart::s_class));
  ASSERT_TRUE(car->AddPart(worker) && car->AddPart(big) && car->AddPart(small));
  EXPECT_TRUE(worker->m_hasShootingCooldownMul);
  EXPECT_FLOAT_EQ(worker->m_animSpeedMin, 1.0f);
  EXPECT_FLOAT_EQ(worker->m_animSpeedMax, 3.0f);
  // Two sequences: idle and work.
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  AnimSequence idle, work;
  for (AnimSequence* q : {&idle, &work}) {
    q->duration = 1.0f;
    q->boneCount = 1;
    q->keyCount = 2;
    q->keys.Resize(2);
    q->touches.Resize(1, 0);
  }
  idle.activity = kActivityIdle;
  work.activity = 2;
  AnimModel model{skeleton};
  model.AddSequence(&idle);
  model.AddSequence(&work);
  worker->SetAnimationModel(&model);
  worker->StartActivity(kActivityIdle, false);  // as the spawn starts it on a model without a horn
  // The two working parts are the car's weapons, weighted by their item health 300 and 100.
  CarRefreshHooks& hooks = CarRefresh();
  const CarRefreshHooks saved = hooks;
  hooks.isWeapon = [](const EngineEntity& e) { return e.IsA(WorkingPart::s_class); };
  big->m_itemHealth = 300.0f;
  small->m_itemHealth = 100.0f;
  HealthComponent* smallHealth = HealthComponentType::Get(small);
  ASSERT_NE(smallHealth, nullptr);
  car->m_params.weaponsHealthCooldownMul = 0.5f;
  const u32 progressName = NameTable::Intern(StringView("perk_progress"));
  auto workSound = [&]() -> const FakeSoundSystem::Instance* {
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == NameTable::Intern(StringView("snd_work")) && sound.IsEventValid(i->handle)) return i;
    return nullptr;
  };
  struct Case {
    bool working;
    f32 value;
    f32 smallHealthShare;  // of the small weapon's maximum; the big one stays whole
    EActivity activity;
    bool sound;
    f32 progress;  // the wear share, when the work plays
  } cases[] = {
      {false, 5.0f, 1.0f, kActivityIdle, false, 0.0f},
      {true, 1.0f, 1.0f, kActivityIdle, false, 0.0f},  // a work value of 1 is not above 1
      {true, 1.5f, 1.0f, 2, true, 0.0f},
      // w = (300 + 100 x 0) / 400 = 0.75: (1 - 0.75) / 0.65 lost
      {true, 1.5f, 0.0f, 2, true, 0.25f / 0.65f},
      {false, 0.0f, 0.0f, kActivityIdle, false, 0.0f},
  };
  for (const Case& c : cases) {
    big->working = c.working;
    big->value = c.value;
    smallHealth->resists.health = c.smallHealthShare * smallHealth->MaxHealth();
    worker->SetThinkEnabled(true);
    worker->Think();
    EXPECT_EQ(worker->CurrentActivity(), c.activity) << c.value;
    EXPECT_EQ(worker->IsSoundEventPlaying(4), c.sound) << c.value;
    if (!c.sound) continue;
    EXPECT_NEAR(car->GetWeaponCooldownHealthFactor(), c.progress, 1e-5f);
    EXPECT_NEAR(worker->AnimationSpeed(), 1.0f + 2.0f * c.progress, 1e-5f);
    const FakeSoundSystem::Instance* playing = workSound();
    ASSERT_NE(playing, nullptr);
    const auto progress = playing->params.find(progressName);
    ASSERT_NE(progress, playing->params.end());
    EXPECT_NEAR(progress->second, c.progress, 1e-5f);
  }
  // With all weapons' health gone the wear is whole; speeds below the floor are read as the floor.
  big->working = true;
  big->value = 2.0f;
  HealthComponentType::Get(big)->resists.health = 0.0f;
  EXPECT_FLOAT_EQ(car->GetWeaponCooldownHealthFactor(), 1.0f);
  CarPart* slow = Part("SlowWorker");
  ASSERT_NE(slow, nullptr);
  EXPECT_FALSE(slow->m_hasShootingCooldownMul);
  EXPECT_FLOAT_EQ(slow->m_animSpeedMin, 0.001f);
  EXPECT_FLOAT_EQ(slow->m_animSpeedMax, 0.001f);
  worker->SetAnimationModel(nullptr);
  hooks = saved;
}

}  // namespace carpartentity_test
}  // namespace Game_Car_CarPartEntity_test
