// What the game answers the cabin perk rules: definition texts, the calcination of
// the car and its parts, the immunity's cleansing of hostile auras, and the weapon counts of a car without
// weapons.
#include <vector>

#include "CarTestSupport.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Weapons/Weapon.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/FakeParticles.h"

namespace Game_Car_CarCabinPerkAnswers_test {
namespace perkanswers_test {

using car_test::CarFixture;

class CabinPerkAnswers : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "Def.SoundCar = { class = \"Car\", damageable = true, health = 200,"
                                     " deploy_sound = \"event:/perk/deploy\", empty_sound = \"\" }\n"
                                     "Def.HumCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },"
                                     " perk_work_sound = \"perk_hum\" }\n"
                                     "Def.Six = { class = \"SingleShotWeapon\", revolver = true, burst_size = 1, ammo = 12,"
                                     " clip_capacity = 3, one_ammo_is_clip = false, fire_rate = 600 }\n"
                                     "Def.Lone = { class = \"SingleShotWeapon\", burst_size = 1, ammo = 12, clip_capacity = 3,"
                                     " one_ammo_is_clip = false, fire_rate = 600 }\n"
                                     "Def.EffectEntity = { class = \"EffectEntity\" }\n"
                                     "Def.FxPerkCar = { class = \"Car\", activate_effect = \"fx_refill\" }\n");
  }
};

// The bots decide on the cabin perk by its state as the perk keeps it: its stack (an overcalcination
// is only let blaze at 1, and an active flag never set by it is no state).
TEST_F(CabinPerkAnswers, TheBotsReadThePerkStateAsItsStack) {
  StartYard();
  ASSERT_NE(CarAiSkills().perkState, nullptr);
  Car* car = AsCar(Make("SoundCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  for (const i32 stack : {0, 1, 2}) {
    car->perk.stack = stack;
    car->perk.active = false;
    EXPECT_EQ(CarAiSkills().perkState(*car), stack);
  }
}

TEST_F(CabinPerkAnswers, TheStartUpAnswersReachTheCarsParts) {
  StartYard();
  const CarCabinPerkServices& s = CarCabinPerkHooks();
  ASSERT_TRUE(s.defString && s.clearCalcination && s.weaponCount && s.weaponsCooling && s.resetHeat);
  Car* car = AsCar(Make("SoundCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  car->RecalcParams();
  // Texts: present, empty (none) and absent.
  EXPECT_STREQ(s.defString(*car, "deploy_sound"), "event:/perk/deploy");
  EXPECT_EQ(s.defString(*car, "empty_sound"), nullptr);
  EXPECT_EQ(s.defString(*car, "no_such_key"), nullptr);
  // Calcination of the car and its cabin falls back to the default at once.
  const f64 now = g_FrameTimer.gameTime;
  for (EngineEntity* e : {static_cast<EngineEntity*>(car), static_cast<EngineEntity*>(car->PartAt(0))}) {
    CalcinationComponent* c = CalcinationComponentType::GetOrAdd(e);
    ASSERT_NE(c, nullptr);
    c->Add(50.0f, 10.0f, now);
    EXPECT_GT(c->Level(now), 0.0f);
  }
  s.clearCalcination(*car);
  for (EngineEntity* e : {static_cast<EngineEntity*>(car), static_cast<EngineEntity*>(car->PartAt(0))})
    EXPECT_FLOAT_EQ(CalcinationComponentType::Get(e)->Level(now), 0.0f);
  // No weapon parts: none to count, none cooling, nothing to reset.
  EXPECT_EQ(s.weaponCount(*car), 0u);
  EXPECT_EQ(s.weaponsCooling(*car), 0u);
  s.resetHeat(*car);
}

TEST_F(CabinPerkAnswers, AHitsImpulseFeedsAnUnshakenCabin) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  PerkDef unshaken;
  unshaken.mechanics = PerkMechanic::UNSHAKEN;
  unshaken.perk_param = 10.0f;  // the smallest impulse that counts
  unshaken.max_stack = 5;
  unshaken.perk_max_value = 100.0f;
  car->perk.def = &unshaken;
  car->m_incomingImpulseMultiplier = 0.5f;  // half the push: a third of the impulse is kept
  const ScriptTable def = ScriptTable::CreateTable(ScriptSystem::Get()->State());
  const Vec3 at = car->GetTransform().position;
  ApplyHitImpulse(def, car, 5.0f, at, Vec3(0, 0, -1), true, -1);
  EXPECT_FLOAT_EQ(car->perk.value, 0.0f);
  ApplyHitImpulse(def, car, 30.0f, at, Vec3(0, 0, -1), true, -1);
  EXPECT_NEAR(car->perk.value, 10.0f, 1e-3f);
  EXPECT_FLOAT_EQ(car->perk.aux, 1.0f);
  // A part's hit counts for its car.
  ApplyHitImpulse(def, car->PartAt(0), 30.0f, at, Vec3(0, 0, -1), true, -1);
  EXPECT_NEAR(car->perk.value, 20.0f, 1e-3f);
  car->perk.def = nullptr;
}

// The immunity's cleansing ends every aura on the car whose owner is hostile to it (held or attached),
// keeps the friendly and unowned ones, and clears the calcination.
TEST_F(CabinPerkAnswers, CleansingEndsOnlyTheHostileAuras) {
  StartYard();
  ASSERT_NE(CarCabinPerkHooks().cleanse, nullptr);
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Car* foe = MakeCar(Vec3(10, 0.3f, 0));
  Car* mate = MakeCar(Vec3(-10, 0.3f, 0));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  ASSERT_TRUE(mate->SetRelationshipGroup(1));
  ASSERT_TRUE(foe->SetRelationshipGroup(2));
  EntityDef record;
  record.classRecord = &AuraEntity::s_class;
  record.nameId = NameTable::Intern(StringView("aura"));
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(car);
  ASSERT_NE(holder, nullptr);
  struct Case {
    Car* owner;
    bool attached;
    bool ends;
  } cases[] = {{foe, false, true}, {foe, true, true}, {mate, false, false}, {nullptr, false, false}};
  std::vector<EntityHandle> auras;
  for (const Case& c : cases) {
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID, nullptr,
        false);
    ASSERT_NE(e, nullptr);
    static_cast<AuraEntity*>(e)->m_auraOwner = c.owner ? c.owner->Handle() : kNoEntityHandle;
    (c.attached ? holder->attachedAuras : holder->auras).PushBack(e->Handle());
    auras.push_back(e->Handle());
  }
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(car);
  const f64 now = g_FrameTimer.gameTime;
  heat->Add(50.0f, 10.0f, now);
  CarCabinPerkHooks().cleanse(*car);
  for (size_t i = 0; i < auras.size(); ++i) {
    const EngineEntity* e = EntityIdTable::Get(auras[i]);
    EXPECT_EQ(!e || e->IsRemoved(), cases[i].ends) << i;
  }
  EXPECT_FLOAT_EQ(heat->Level(now), 0.0f);
}

// A dealt hit charges the cabin perk only when its weapon's item names a definition; an item of no listed
// class charges in full, for the rules that read a factor of 0 as 1 and for those that do not.
TEST_F(CabinPerkAnswers, OnlyAKnownWeaponsHitChargesTheCabinPerk) {
  StartYard();
  ASSERT_NE(CarCabinPerkHooks().weaponItemClass, nullptr);
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Car* foe = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  ASSERT_TRUE(foe->SetRelationshipGroup(2));
  DamageInfo shot(car, car, 40.0f, DMG_DIRECT);
  shot.source.item.name = NameTable::Intern(StringView("TestCabin"));
  DamageInfo stray = shot;
  stray.source.item.name = NameTable::Intern(StringView("NoSuchItem"));

  PerkDef angel;
  angel.mechanics = PerkMechanic::ANGEL_CAR;
  angel.max_stack = 3;
  angel.perk_max_value = 100.0f;
  angel.perk_time = 5.0f;
  car->SetCabinPerk(&angel);
  car->OnCarDealtDamage(foe, shot, 40.0f);
  EXPECT_FLOAT_EQ(car->perk.value, 40.0f);
  car->OnCarDealtDamage(foe, stray, 40.0f);
  EXPECT_FLOAT_EQ(car->perk.value, 40.0f) << "an item without a definition charges nothing";
  car->OnCarDealtDamage(foe, shot, 70.0f);
  EXPECT_EQ(car->perk.stack, 1);

  PerkDef speed;
  speed.mechanics = PerkMechanic::SPEED_VS_DAMAGE;
  speed.perk_max_value = 200.0f;
  car->SetCabinPerk(&speed);
  car->perk.stack = 1;  // the spending phase
  car->perk.value = 0.0f;
  car->OnCarDealtDamage(foe, shot, 50.0f);
  EXPECT_FLOAT_EQ(car->perk.value, 0.25f);
  car->OnCarDealtDamage(foe, stray, 50.0f);
  EXPECT_FLOAT_EQ(car->perk.value, 0.25f);
  car->SetCabinPerk(nullptr);
}

// The revolver refill of the cabin perk: a loaded revolver with a clip starts refilling; a gun that is no
// revolver, and a revolver already refilling, do not.
TEST_F(CabinPerkAnswers, OnlyLoadedRevolversRefill) {
  StartYard();
  ASSERT_NE(CarCabinPerkHooks().refillRevolvers, nullptr);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  Weapon* six = AsWeapon(Make("Six", At(Vec3(0, 1, 0)), nullptr));
  Weapon* lone = AsWeapon(Make("Lone", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_TRUE(six && lone);
  ASSERT_TRUE(car->AddPart(six));
  ASSERT_TRUE(car->AddPart(lone));
  car->RecalcParams();
  ASSERT_TRUE(six->Ammo().IsLoaded());
  EXPECT_EQ(CarCabinPerkHooks().refillRevolvers(*car), 1u);
  EXPECT_TRUE(six->IsRefilling());
  EXPECT_FALSE(lone->IsRefilling());
  EXPECT_EQ(CarCabinPerkHooks().refillRevolvers(*car), 0u) << "already refilling";
}

// The car's activation effect plays once at its perk bone when the revolver refill starts; other
// mechanics of this kind play none.
TEST_F(CabinPerkAnswers, TheRevolverRefillsActivationPlaysTheCarsEffect) {
  StartYard();
  Car* car = AsCar(Make("FxPerkCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  auto effects = [car] {
    u32 n = 0;
    for (EngineEntity* c = car->FirstChild(); c; c = c->NextSibling())
      if (const EffectEntity* fx = EffectEntity::FromEntity(c);
          fx && !fx->IsRemoved() && fx->RequestedEffect() == NameTable::Intern(StringView("fx_refill")))
        ++n;
    return n;
  };
  particletest::FakeParticles particles;  // the effect stays loading, so it lives on the car
  particles.Add("fx_refill", false);
  PerkDef immunity;
  immunity.mechanics = PerkMechanic::IMMUNITY;
  car->SetCabinPerk(&immunity);
  car->CarPerkActivate();
  EXPECT_EQ(effects(), 0u);
  PerkDef refill;
  refill.mechanics = PerkMechanic::REFILL_REVOLVER_FOR_POWER;
  car->SetCabinPerk(&refill);
  car->CarPerkActivate();
  EXPECT_EQ(effects(), 1u);
  car->SetCabinPerk(nullptr);
}

// The cabin perk's stage effect shows on the car only while a camera looks from within 50 m, and goes
// when the camera is farther or the stage ends.
TEST_F(CabinPerkAnswers, TheStageEffectHangsOnTheCarNearACamera) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  Scene* scene = car->World() ? car->World()->GetScene() : nullptr;
  ASSERT_NE(scene, nullptr);
  PerkDef immunity;
  immunity.mechanics = PerkMechanic::IMMUNITY;
  immunity.effects[0] = NameTable::Intern(StringView("fx_immune"));
  immunity.effectCount = 1;
  car->SetCabinPerk(&immunity);
  car->perk.stack = 2;  // working: stage 0
  auto shown = [car]() -> const EffectEntity* {
    for (EngineEntity* c = car->FirstChild(); c; c = c->NextSibling())
      if (const EffectEntity* fx = EffectEntity::FromEntity(c); fx && !fx->IsRemoved()) return fx;
    return nullptr;
  };
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(shown(), nullptr) << "no camera";
  SceneView* view = scene->CreateView({});
  scene->Update(0.0f, 1);
  view->MarkRendered(1);
  const Vec4 planes[6] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, 0}, {0, 0, 1, 100}};
  view->SetCamera(Vec3(0, 0.3f, 40), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
  car->UpdatePerkPresentation(0.016f);
  const EffectEntity* fx = shown();
  ASSERT_NE(fx, nullptr) << "a camera 40 m away";
  EXPECT_EQ(fx->RequestedEffect(), immunity.effects[0]);
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(shown(), fx) << "kept, not spawned again";
  car->perk.stack = 0;  // the stage ended
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(shown(), nullptr);
  car->perk.stack = 2;
  view->SetCamera(Vec3(0, 0.3f, 60), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(shown(), nullptr) << "a camera 60 m away";
  view->ReleaseNow();
  car->SetCabinPerk(nullptr);
}

// The cabin perk's work sound loops on the car while its stage lasts, with "stacks" following the stack,
// and stops when the stage ends.
TEST_F(CabinPerkAnswers, TheWorkSoundLoopsWhileTheStageLasts) {
  FakeSoundSystem sound;
  StartYard();
  Car* car = AsCar(Make("HumCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  PerkDef guard;
  guard.mechanics = PerkMechanic::PROTECTION_ON_DAMAGE;
  guard.max_stack = 3;
  car->SetCabinPerk(&guard);
  const u32 hum = NameTable::Intern(StringView("perk_hum")), stacks = NameTable::Intern(StringView("stacks"));
  auto playing = [&]() -> const FakeSoundSystem::Instance* {
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == hum && i->state != CUE_INSTANCE_STOPPED) return i;
    return nullptr;
  };
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(playing(), nullptr) << "stack 0: silent";
  car->perk.stack = 2;
  car->UpdatePerkPresentation(0.016f);
  const FakeSoundSystem::Instance* loop = playing();
  ASSERT_NE(loop, nullptr);
  EXPECT_FLOAT_EQ(loop->params.at(stacks), 0.5f);
  car->perk.stack = 3;
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(playing(), loop) << "the same loop";
  EXPECT_FLOAT_EQ(loop->params.at(stacks), 1.0f);
  car->perk.stack = 0;
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(playing(), nullptr);
  EXPECT_EQ(car->perk.workSound, -1);
  car->SetCabinPerk(nullptr);
}

// Power-is-power drives the car's activity: 1 while its stack is up, 7 otherwise, played so that it ends
// as the perk's timer passes, and at rate 100 without a timer.
TEST_F(CabinPerkAnswers, ThePerksActivityEndsWithItsTimer) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  AnimSequence sequences[2];
  AnimModel model{skeleton};
  for (u32 i = 0; i < 2; ++i) {
    sequences[i].activity = i == 0 ? 1 : 7;
    sequences[i].duration = 2.0f;
    sequences[i].boneCount = 1;
    sequences[i].keyCount = 2;
    sequences[i].keys.Resize(2);
    sequences[i].touches.Resize(1, 0);
    model.AddSequence(&sequences[i]);
  }
  car->SetAnimationModel(&model);
  car->StartActivity(kActivityIdle, true);
  ASSERT_NE(car->Controller(), nullptr);
  PerkDef power;
  power.mechanics = PerkMechanic::POWER_IS_POWER;
  car->SetCabinPerk(&power);
  car->perk.stack = 1;
  car->perk.timer = g_FrameTimer.gameTime + 4.0;
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(car->CurrentActivity(), 1);
  EXPECT_NEAR(car->PlaybackRate(), 0.5f, 1e-5f) << "2 s of sequence over 4 s left";
  car->perk.stack = 0;
  car->perk.timer = 0.0;
  car->UpdatePerkPresentation(0.016f);
  EXPECT_EQ(car->CurrentActivity(), 7);
  EXPECT_FLOAT_EQ(car->PlaybackRate(), 100.0f);
  car->SetCabinPerk(nullptr);
  car->SetAnimationModel(nullptr);
}

}  // namespace perkanswers_test
}  // namespace Game_Car_CarCabinPerkAnswers_test
