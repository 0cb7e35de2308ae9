// The saw part: a click saw charges, works for its work time and cools down; letting go cancels a
// charge; a hold saw works while held and at least half a second; a part without a box logs and never
// thinks; the record carries the work, charge and heat state on the local clock.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Weapons/WeaponTargeting.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Weapons/SawWeaponLogic.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SawTestSupport.h"

namespace Game_Weapons_ChainSaw_test {
namespace {

const char* const kSawDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.ClickSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 1, saw_work_time = 2,
  shooting_cooldown = 3, charge_effect = "fx_saw_charge" }
Def.HoldSaw = { class = "ChainSaw", saw_damage = 10, activate_hold = true, heat_inc = 10, heat_max = 100, heat_dec = 5 }
Def.PlainSaw = { class = "ChainSaw", saw_damage = 10 }
Def.ReachSaw = { class = "ChainSaw", saw_damage = 10 }
Def.BurnerSaw = { class = "ChainSaw", saw_damage = 10, is_burner = true }
Def.GrindSaw = { class = "ChainSaw", saw_damage = 10, perk = "GrindPerk" }
Def.GrindPerk = { mechanics = "GRINDER", perk_param = 0, perk_max_value = 100000, perk_damage_mul = 1,
  perk_protection = 0.4 }
Def.BoxlessSaw = { class = "ChainSaw", saw_damage = 10 }
Def.SharpSaw = { class = "ChainSaw", saw_damage = 10, perk = "SawSharp", item_set = "Blades", item_set_saw_damage_mul = 0.25 }
Def.SetSaw = { class = "ChainSaw", saw_damage = 10, item_set = "Blades", item_set_saw_damage_mul = 0.25 }
Def.DullSaw = { class = "ChainSaw", saw_damage = 10, perk = "SawDull" }
Def.DeepSaw = { class = "ChainSaw", saw_damage = 10, saw_penetration_threshold = 0 }
Def.WheelSaw = { class = "ChainSaw", saw_damage = 10, saw_wheel_acceleration = 100 }
Def.AnimatedEntity = { class = "AnimatedEntity" }
Def.QuickModule = { class = "ChainSaw", saw_damage = 10, charging_time_mul = -1 }
Def.StubbornSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 1,
  ignore_module_charging_modifier = true }
Def.BladeWheelSaw = { class = "ChainSaw", saw_damage = 10, saw_wheel_acceleration = 100, pre_deploy_model = "models/blade" }
Def.TrackSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 0, saw_work_time = 2,
  shooting_cooldown = 3, idle_uv_speed = 0.5, attack_uv_speed = 2 }
Def.LoudSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 1, saw_work_time = 2,
  shooting_cooldown = 3, charge_loop_sound = "cue_saw_charge", charge_cancel_sound = "cue_saw_cancel",
  saw_wheel_work_sound = "cue_saw_wheel" }
)";

// "saw_damage_mul" of the two test perks.
bool FakePerkNumber(const DamageItems::ItemRef& item, const char* key, f32* out) {
  const char* name = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  if (!name || std::strcmp(key, "saw_damage_mul") != 0) return false;
  if (std::strcmp(name, "SawSharp") == 0) *out = 0.5f;
  else if (std::strcmp(name, "SawDull") == 0) *out = -1.0f;
  else return false;
  return true;
}

using saw_test::SetVec;

class ChainSawTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSawDefs);
    StartYard();
    m_particles.Add("fx_saw_charge", false);
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.1f;
    for (const char* def : {"ClickSaw", "HoldSaw", "PlainSaw", "BurnerSaw", "SharpSaw", "SetSaw", "DullSaw", "WheelSaw", "DeepSaw", "LoudSaw", "TrackSaw", "BladeWheelSaw", "QuickModule", "StubbornSaw"})
      SetVec(DefTable(def), "saw_damage_box", Vec3(0.5f, 0.5f, 0.5f));
    m_items = CarItems();
  }
  void TearDown() override {
    CarItems() = m_items;
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  // A saw on a car, the blade high above it where it touches nothing.
  ChainSaw* Saw(const char* def, Car* car) {
    EngineEntity* e = Make(def, At(Vec3(0, 30, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(ChainSaw::s_class)) << def;
    if (!e || !e->IsA(ChainSaw::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<ChainSaw*>(e);
  }
  // Effects still loading keep their play state in their load record, where the tests read it.
  particletest::FakeParticles m_particles;
  CarItemServices m_items;
  static void Step(ChainSaw* saw, int thinks) {
    for (int i = 0; i < thinks; ++i) {
      g_FrameTimer.gameTime += g_FrameTimer.gameDelta;
      saw->Think();
    }
  }
};

TEST_F(ChainSawTest, ClickChargesWorksAndCoolsDown) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* saw = Saw("ClickSaw", car);
  ASSERT_TRUE(car && saw);
  EXPECT_EQ(saw->activationMode, ChainSaw::kClick);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(saw), 1u);
  EXPECT_FLOAT_EQ(saw->chargingTime, 1.0f);
  EXPECT_FLOAT_EQ(saw->workTime, 2.0f);
  EXPECT_TRUE(saw->saw.keepWorkingWithoutContacts) << "a click saw works out its time";
  EffectEntity* charge = EffectEntity::FromHandle(saw->chargeEffect);
  ASSERT_NE(charge, nullptr) << "a part with a charge carries its charge effect";
  EXPECT_FALSE(charge->IsPlaying());
  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 1);
  EXPECT_TRUE(saw->IsCharging());
  EXPECT_FALSE(saw->IsActive());
  EXPECT_NEAR(saw->GetChargeRemainingFraction(), 1.0f, 1e-3f);
  EXPECT_TRUE(charge->IsPlaying()) << "the effect shows the running charge";
  Step(saw, 10);
  EXPECT_FALSE(saw->IsCharging());
  EXPECT_FALSE(charge->IsPlaying()) << "and stops with it";
  EXPECT_TRUE(saw->IsActive()) << "a completed charge starts the work";
  EXPECT_NEAR(saw->GetTimerRemaining(), 2.0f, 0.11f);
  EXPECT_FALSE(saw->OnTriggerPressed()) << "no new charge while working";
  Step(saw, 21);
  EXPECT_FALSE(saw->IsActive());
  EXPECT_TRUE(saw->IsCoolingDown()) << "the end of the work starts the cooldown";
  EXPECT_FALSE(saw->OnTriggerPressed());
  Step(saw, 31);
  EXPECT_FALSE(saw->IsCoolingDown());

  // Letting go of the trigger while charging cancels the charge.
  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 2);
  ASSERT_TRUE(saw->IsCharging());
  saw->SetTriggerHeld(false);
  Step(saw, 1);
  EXPECT_FALSE(saw->IsCharging());
  Step(saw, 12);
  EXPECT_FALSE(saw->IsActive());
}

TEST_F(ChainSawTest, DamageTakesThePerksAndTheItemSetAtEveryPartsRefresh) {
  CarItems().perkNumber = &FakePerkNumber;
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* sharp = Saw("SharpSaw", nullptr);
  ChainSaw* dull = Saw("DullSaw", nullptr);
  ASSERT_TRUE(car && sharp && dull);
  EXPECT_FLOAT_EQ(sharp->saw.sawDamage, 15.0f) << "its own perk's +0.5; no car, so no set";
  EXPECT_FLOAT_EQ(dull->saw.sawDamage, 5.0f) << "a negative sum divides: 10 / (1 + 1)";
  ASSERT_TRUE(car->AddPart(sharp));
  ChainSaw* partner = Saw("SetSaw", car);
  ASSERT_TRUE(partner);
  car->RefreshParts(false);
  // The set's 0.25 counts once for each member on the car, the saw itself among them.
  EXPECT_FLOAT_EQ(sharp->saw.sawDamage, 20.0f);
  EXPECT_FLOAT_EQ(partner->saw.sawDamage, 15.0f);
}

// The car's parts refresh reads a saw for the car's item: that item's perks join the saw's own, and a
// grinder perk of the saw's own adds its share of the car's mass to the damage and to the part's
// protection. At spawn, with no car, only its own perks count and the grinder has nothing to weigh.
TEST_F(ChainSawTest, TheCarsItemAndAGrinderPerkJoinAtTheCarsRefresh) {
  CarItems().perkNumber = &FakePerkNumber;
  const PerkDef* grind = PerkDefTable::Get().Add(&DefTable("GrindPerk"), "GrindPerk");
  ASSERT_TRUE(grind && grind->mechanics == PerkMechanic::GRINDER);
  ChainSaw* grinder = Saw("GrindSaw", nullptr);
  ChainSaw* plain = Saw("PlainSaw", nullptr);
  ASSERT_TRUE(grinder && plain);
  EXPECT_FLOAT_EQ(grinder->saw.sawDamage, 10.0f) << "no car: no mass to grind with";
  EXPECT_EQ(grinder->m_grinderProtection, 0.0f);
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_TRUE(car && car->AddPart(grinder) && car->AddPart(plain));
  car->RefreshParts(false);
  const f32 g = car->GetMass() / 100000.0f;
  ASSERT_GT(g, 0.0f);
  EXPECT_NEAR(grinder->saw.sawDamage, 10.0f * (1.0f + g), 1e-4f);
  EXPECT_NEAR(grinder->m_grinderProtection, 0.4f * g, 1e-6f);
  EXPECT_NEAR(grinder->GetPerkProtection(), 0.4f * g, 1e-6f) << "the part's protection carries it";
  EXPECT_FLOAT_EQ(plain->saw.sawDamage, 10.0f);
  // The car's item carries a perk of +0.5: every saw it reads takes it.
  DamageItems::ItemRef cabin;
  cabin.name = NameTable::Intern("CabinItem");
  cabin.qualifier = NameTable::Intern("SawSharp");
  SetEntityKepItem(car, cabin);
  car->RefreshParts(false);
  EXPECT_FLOAT_EQ(plain->saw.sawDamage, 15.0f);
  EXPECT_NEAR(grinder->saw.sawDamage, 10.0f * (1.5f + g), 1e-4f);
  // A part the car's wheel lift holds grinds with nothing.
  SawDamageInputs in = SawDamageInputsOf(*grinder);
  in.listedPart = true;
  f32 protection = -1.0f;
  ASSERT_TRUE(grinder->saw.RecomputeDamage(true, &DefTable("GrindSaw"), in, &protection));
  EXPECT_FLOAT_EQ(grinder->saw.sawDamage, 15.0f);
  EXPECT_EQ(protection, 0.0f);
}

TEST_F(ChainSawTest, ASawWheelFollowsItsWheelsSpinUpToItsAcceleration) {
  ChainSaw* saw = Saw("WheelSaw", nullptr);
  ASSERT_TRUE(saw);
  ASSERT_NE(CarPresentation().sawWheelSpin, nullptr) << "installed with the weapon classes";
  CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);
  EXPECT_EQ(saw->wheelSpin, 0.0f) << "only a part with the wheel saw perk follows its wheel";
  PerkDef wheels;
  wheels.mechanics = PerkMechanic::CHAINSAW_WHEELS;
  wheels.perk_max_value = 36.0f;  // km/h: 10 m/s, 20 rad/s on a 0.5 m wheel
  saw->perk.def = &wheels;
  CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);
  EXPECT_FLOAT_EQ(saw->wheelSpin, 10.0f) << "100 degrees per second for 0.1 s";
  for (int i = 0; i < 20; ++i) CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);
  EXPECT_NEAR(saw->wheelSpin, 114.59155f, 1e-3f) << "never past the wheel's own spin";
  EXPECT_NEAR(saw->WheelSoundRpm(), 0.1f, 1e-5f);
  CarPresentation().sawWheelSpin(*saw, -1.0f, 0.5f);
  EXPECT_NEAR(saw->wheelSpin, 104.59155f, 1e-3f) << "it slows down at the same rate";
  saw->perk.def = nullptr;
}

// A blade that may not sink in tests the first part of its box, but a root entity in its way (here
// the floor, a level entity of its own) never blocks it; with the threshold at 1 nothing is tested.
TEST_F(ChainSawTest, ARootEntityInTheWayDoesNotBlockTheBlade) {
  Car* own = MakeCar(Vec3(0, 0.5f, 20));
  ASSERT_TRUE(own);
  SetVec(DefTable("DeepSaw"), "saw_damage_box", Vec3(0.2f, 8.0f, 0.2f));
  ChainSaw* deep = Saw("DeepSaw", own);
  ASSERT_TRUE(deep);
  EXPECT_FLOAT_EQ(deep->penetrationThreshold, 0.0f);
  deep->SetPos(Vec3(0, 0.5f, 0));
  PhysicsQueryWorld* q = WeaponTargeting::LevelQueries();
  ASSERT_NE(q, nullptr);
  const SawWorldBox w = deep->saw.GetBoxWorldBox(0);
  const Vec3 axis = w.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  ASSERT_TRUE(Physics::TraceLineAny(*q, w.center - axis * w.halfExtents.y, w.center + axis * w.halfExtents.y, nullptr,
                                    14u, 0xFFFFFFFFu))
      << "the line does cross the floor";
  EXPECT_FALSE(deep->IsBlocked(false)) << "the floor is a root entity: passed over";
  Car* parked = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_TRUE(parked);
  EXPECT_FALSE(deep->IsBlocked(false)) << "so is a car's own body";
}

// A running saw cuts cars as they stand in the level: a bot's body in group 8, a player's in group 16,
// met through their parts' hit boxes under the start-up's own blade rules; a friend is left alone. The
// AI's reach probe sees the same.
TEST_F(ChainSawTest, ASawCutsTheCarsOfBotsAndPlayersInTheGroupsTheirPhysicsMade) {
  static const EngineEntity* s_player = nullptr;
  Gameplay().controllingPlayer = [](const EngineEntity* e) { return e && e == s_player ? 0 : -1; };
  RelationshipTable* rel = RelationshipTable::Get();
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  rel->SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
  SetVec(DefTable("ReachSaw"), "saw_damage_box", Vec3(1, 1, 2));
  SetVec(DefTable("ReachSaw"), "saw_position", Vec3(0, 0, -1));
  struct Case {
    const char* what;
    bool player;
    u32 relationshipGroup;
    bool cut;
  } cases[] = {
      {"a bot's car", false, 2, true},
      {"a player's car", true, 2, true},
      {"a friend's car", false, 3, false},
  };
  for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    const f32 x = 40.0f * static_cast<f32>(i);
    Car* own = MakeCar(Vec3(x, 0.5f, 0));
    Car* other = MakeCar(Vec3(x, 0.5f, -6), false, false);
    ASSERT_TRUE(own && other) << c.what;
    s_player = c.player ? other : nullptr;
    InitPhysics(other);
    ASSERT_TRUE(other->GetRigidObject() && other->GetRigidObject()->mainBody) << c.what;
    EXPECT_EQ(other->GetRigidObject()->mainBody->Group(), c.player ? 16u : 8u) << c.what;
    ASSERT_TRUE(own->SetRelationshipGroup(1) && other->SetRelationshipGroup(c.relationshipGroup)) << c.what;
    other->m_setupFlags |= kEntityDamageable;
    HealthComponentType::GetOrAdd(other);
    EngineEntity* e = Make("ReachSaw", At(Vec3(x, 1.5f, -2.5f)), nullptr);
    ASSERT_TRUE(e && e->IsA(ChainSaw::s_class) && own->AddPart(e)) << c.what;
    ChainSaw* saw = static_cast<ChainSaw*>(e);
    // The cars' first thinks put their parts' hit boxes in.
    own->Think();
    other->Think();
    EXPECT_EQ(saw->saw.CanReachTarget(own), c.cut) << c.what;
    const f32 before = HealthComponent::GetHealth(other);
    Step(saw, 1);
    EXPECT_FLOAT_EQ(before - HealthComponent::GetHealth(other), c.cut ? 10.0f : 0.0f) << c.what;
    ASSERT_EQ(saw->saw.contacts.Size(), c.cut ? 1u : 0u) << c.what;
    if (c.cut) {
      EXPECT_EQ(saw->saw.contacts[0].entity, other->Handle()) << c.what << ": the car stands for its parts";
    }
  }
  Gameplay().controllingPlayer = nullptr;
}

TEST_F(ChainSawTest, TheTallyCountsAShotWhenTheSawStartsCuttingNotEveryThinkItFindsNothing) {
  FamilyTally::ResetCounts();
  const FamilyTally::Family family = FamilyTally::WeaponFamily("Saw");
  ASSERT_TRUE(FamilyTally::BindClass(&ChainSaw::s_class, family));
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  SetVec(DefTable("ReachSaw"), "saw_damage_box", Vec3(1, 1, 2));
  SetVec(DefTable("ReachSaw"), "saw_position", Vec3(0, 0, -1));
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_TRUE(own && own->SetRelationshipGroup(1));
  EngineEntity* e = Make("ReachSaw", At(Vec3(0, 1.5f, -2.5f)), nullptr);
  ASSERT_TRUE(e && e->IsA(ChainSaw::s_class) && own->AddPart(e));
  ChainSaw* saw = static_cast<ChainSaw*>(e);
  own->Think();
  // Always on, it runs through the damage tick every think; with nothing before it that is no shot.
  Step(saw, 5);
  EXPECT_FALSE(saw->IsActive());
  EXPECT_EQ(FamilyTally::Of(family).shots, 0u);
  // An enemy comes into the box: one shot for the whole cut.
  Car* other = MakeCar(Vec3(0, 0.5f, -6), false, false);
  ASSERT_TRUE(other && other->SetRelationshipGroup(2));
  InitPhysics(other);
  other->m_setupFlags |= kEntityDamageable;
  HealthComponentType::GetOrAdd(other);
  other->Think();
  const f32 before = HealthComponent::GetHealth(other);
  Step(saw, 4);
  EXPECT_TRUE(saw->IsActive());
  EXPECT_LT(HealthComponent::GetHealth(other), before);
  EXPECT_EQ(FamilyTally::Of(family).shots, 1u);
  FamilyTally::ResetCounts();
}

TEST_F(ChainSawTest, AClientsCopyOfASawTouchesButLeavesTheDamageToTheServer) {
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  SetVec(DefTable("ReachSaw"), "saw_damage_box", Vec3(1, 1, 2));
  SetVec(DefTable("ReachSaw"), "saw_position", Vec3(0, 0, -1));
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* other = MakeCar(Vec3(0, 0.5f, -6), false, false);
  ASSERT_TRUE(own && other && own->SetRelationshipGroup(1) && other->SetRelationshipGroup(2));
  InitPhysics(other);
  other->m_setupFlags |= kEntityDamageable;
  HealthComponentType::GetOrAdd(other);
  EngineEntity* e = Make("ReachSaw", At(Vec3(0, 1.5f, -2.5f)), nullptr);
  ASSERT_TRUE(e && e->IsA(ChainSaw::s_class) && own->AddPart(e));
  ChainSaw* saw = static_cast<ChainSaw*>(e);
  own->m_stateFlags |= ENTITY_REPLICA;
  saw->m_stateFlags |= ENTITY_REPLICA;
  own->Think();
  other->Think();
  const f32 before = HealthComponent::GetHealth(other);
  // Damage dealt from a copy would trap on the authority check.
  Step(saw, 3);
  ASSERT_EQ(saw->saw.contacts.Size(), 1u);
  EXPECT_EQ(saw->saw.contacts[0].entity, other->Handle());
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(other), before);
}

TEST_F(ChainSawTest, HoldWorksWhileHeldAndHalfASecondAtLeast) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* hold = Saw("HoldSaw", car);
  ChainSaw* plain = Saw("PlainSaw", car);
  ASSERT_TRUE(car && hold && plain);
  EXPECT_EQ(plain->activationMode, ChainSaw::kAlwaysOn);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(plain), 0u) << "an always-on saw joins no trigger group";
  // Nothing is in reach here; kept working, the hold rules alone decide.
  hold->saw.keepWorkingWithoutContacts = true;
  hold->SetTriggerHeld(true);
  Step(hold, 1);
  EXPECT_TRUE(hold->IsActive());
  Step(hold, 10);
  EXPECT_TRUE(hold->IsActive());
  EXPECT_GT(hold->heat.heat, 0.0f) << "work heats a hold saw";
  hold->SetTriggerHeld(false);
  Step(hold, 1);
  EXPECT_FALSE(hold->IsActive()) << "held past the minimum: off at release";
  hold->SetTriggerHeld(true);
  Step(hold, 1);
  hold->SetTriggerHeld(false);
  Step(hold, 3);
  EXPECT_TRUE(hold->IsActive()) << "inside the minimum work time";
  Step(hold, 3);
  EXPECT_FALSE(hold->IsActive());
}

TEST_F(ChainSawTest, APartWithoutABoxLogsAndNeverThinks) {
  TestLog log;
  ChainSaw* saw = Saw("BoxlessSaw", nullptr);
  ASSERT_NE(saw, nullptr);
  EXPECT_TRUE(saw->saw.boxes.Empty());
  EXPECT_EQ(log.Count(LOG_ERROR, "BoxlessSaw: can't init saw logic."), 1);
  saw->Think();
  EXPECT_FALSE(saw->IsActive());
}

TEST_F(ChainSawTest, RecordCarriesWorkChargeAndHeat) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* server = Saw("ClickSaw", car);
  ChainSaw* client = Saw("ClickSaw", nullptr);
  ChainSaw* hot = Saw("HoldSaw", car);
  ChainSaw* hotClient = Saw("HoldSaw", nullptr);
  ASSERT_TRUE(server && client && hot && hotClient);
  client->m_stateFlags |= ENTITY_REPLICA;
  hotClient->m_stateFlags |= ENTITY_REPLICA;
  server->workEnd = 1003.0;
  server->chargeEnd = 1001.0;
  server->saw.working = true;
  hot->heat.heat = 40.0f;
  hot->heat.overheated = 1;
  auto roundTrip = [](ChainSaw* from, ChainSaw* to) {
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;  // no player slot: the receiver counts as the owner
    from->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = 1000.0;
    g_FrameTimer.gameTime = 50.0;
    return to->ReadNetState(read, r);
  };
  ASSERT_TRUE(roundTrip(server, client));
  EXPECT_NEAR(client->workEnd, 53.0, 1e-3);
  EXPECT_NEAR(client->chargeEnd, 51.0, 1e-3);
  EXPECT_TRUE(client->saw.working);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(client), 1u);
  ASSERT_TRUE(roundTrip(hot, hotClient));
  EXPECT_FLOAT_EQ(hotClient->heat.heat, 40.0f);
  EXPECT_TRUE(hotClient->IsOverheated());
}

// The wheel saw's loop carries its spin share in the cue's "rpm" as the number it is (a share of 0.1
// is neither 0 nor 1), and a charge let go plays its cancel once, not as a loop.
TEST_F(ChainSawTest, WheelRpmReachesItsCueAndTheCancelIsAOneShot) {
  struct Restore {
    SoundSystem* previous;
    ~Restore() { SoundSystem::Set(previous); }
  } restore{SoundSystem::Get()};
  FakeSoundSystem sound;
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* saw = Saw("LoudSaw", car);
  ASSERT_TRUE(car && saw);
  sound.listener = car->GetTransform().position;
  PerkDef wheels;
  wheels.mechanics = PerkMechanic::CHAINSAW_WHEELS;
  wheels.perk_max_value = 36.0f;  // km/h: 10 m/s, 20 rad/s on a 0.5 m wheel
  saw->perk.def = &wheels;
  saw->wheelRadius = 0.5f;
  saw->wheelSpin = 114.59155f;  // a tenth of the top spin
  Step(saw, 1);
  const u32 wheelCue = NameTable::Intern(StringView("cue_saw_wheel"));
  const u32 rpm = NameTable::Intern(StringView("rpm"));
  const FakeSoundSystem::Instance* loop = nullptr;
  for (const FakeSoundSystem::Instance* i : sound.Started())
    if (i->cue == wheelCue) loop = i;
  ASSERT_NE(loop, nullptr) << "a spinning wheel saw plays its work loop";
  ASSERT_EQ(loop->params.count(rpm), 1u);
  EXPECT_NEAR(loop->params.at(rpm), 0.1f, 1e-4f);
  saw->perk.def = nullptr;

  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 2);
  ASSERT_TRUE(saw->IsCharging());
  saw->SetTriggerHeld(false);
  Step(saw, 1);
  ASSERT_FALSE(saw->IsCharging());
  const u32 cancel = NameTable::Intern(StringView("cue_saw_cancel"));
  bool played = false;
  for (const FakeSoundSystem::Instance* i : sound.Started()) played |= i->cue == cancel;
  EXPECT_TRUE(played) << "the cancel sound plays";
  const CarPartSoundState& ps = car->m_presentation.partSounds;
  for (u32 i = 0; i < ps.loopCount; ++i) EXPECT_NE(ps.loops[i].name, cancel) << "and is no loop of the car";
}

// The blade models a wheel saw carries scroll with its spin: the spin of the frame over 180.
TEST_F(ChainSawTest, TheCarriedBladesScrollWithTheWheelsSpin) {
  ChainSaw* saw = Saw("BladeWheelSaw", nullptr);
  ASSERT_TRUE(saw);
  const PreDeployComponent* pre = PreDeployComponentType::Get(saw);
  ASSERT_TRUE(pre && pre->ModelAt(0)) << "the key gives the saw its blade model";
  PerkDef wheels;
  wheels.mechanics = PerkMechanic::CHAINSAW_WHEELS;
  saw->perk.def = &wheels;
  CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);  // 10 degrees per second after 0.1 s
  const TrackAnimComponent* track = TrackAnimComponentType::Get(pre->ModelAt(0));
  ASSERT_NE(track, nullptr);
  EXPECT_NEAR(track->phase, 10.0f * 0.1f / 180.0f, 1e-6f);
  saw->perk.def = nullptr;
}

// A bot's car lets its AI press the saw only when its script hands the AI the saw's weapon group; a
// player's car is never excluded (the console variable decides there).
TEST_F(ChainSawTest, TheBotsScriptDecidesWhetherItsAiMayStartTheSaw) {
  static Car* s_player = nullptr;
  GameplayHooks& hooks = Gameplay();
  auto previous = hooks.playerEntity;
  hooks.playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_player : nullptr; };
  Car* bot = MakeCar(Vec3(0, 0.5f, 0));
  Car* player = MakeCar(Vec3(0, 0.5f, 20));
  ChainSaw* botSaw = Saw("ClickSaw", bot);
  ChainSaw* playerSaw = Saw("ClickSaw", player);
  ASSERT_TRUE(bot && player && botSaw && playerSaw);
  s_player = player;
  ASSERT_EQ(WeaponGroupComponent::GetGroup(botSaw), 1u);
  EXPECT_FALSE(botSaw->ExcludedFromAutoActivation(*bot)) << "every group handed over";
  bot->m_script.ai.weaponGroupMask = 0xFDu;
  EXPECT_TRUE(botSaw->ExcludedFromAutoActivation(*bot)) << "group 1 kept back";
  player->m_script.ai.weaponGroupMask = 0u;
  EXPECT_FALSE(playerSaw->ExcludedFromAutoActivation(*player));
  hooks.playerEntity = previous;
  s_player = nullptr;
}

// The car's parts share in the charge duration: a module with "charging_time_mul" -1 halves it for
// every saw that does not ignore the modules.
TEST_F(ChainSawTest, TheCarsModulesShareInTheChargeDuration) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ChainSaw* saw = Saw("ClickSaw", car);
  ChainSaw* stubborn = Saw("StubbornSaw", car);
  ASSERT_TRUE(car && saw && stubborn);
  car->RefreshParts(false);
  EXPECT_FLOAT_EQ(saw->chargingTime, 1.0f);
  ASSERT_TRUE(Saw("QuickModule", car));
  car->RefreshParts(false);
  EXPECT_FLOAT_EQ(saw->chargingTime, 0.5f);
  EXPECT_FLOAT_EQ(stubborn->chargingTime, 1.0f) << "it ignores the modules";
}

// A wheel saw turns its blade by its spin each call; the angle wraps into (-180, 180].
TEST_F(ChainSawTest, TheBladeAngleFollowsTheSpinAndWraps) {
  ChainSaw* saw = Saw("WheelSaw", nullptr);
  ASSERT_TRUE(saw);
  PerkDef wheels;
  wheels.mechanics = PerkMechanic::CHAINSAW_WHEELS;
  saw->perk.def = &wheels;
  CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);  // spun up to 10 degrees per second
  EXPECT_NEAR(saw->animationAngle, 1.0f, 1e-5f) << "0.1 s at 10 degrees per second";
  saw->animationAngle = 179.5f;
  CarPresentation().sawWheelSpin(*saw, 2.0f, 0.5f);  // 20 degrees per second
  EXPECT_NEAR(saw->animationAngle, -178.5f, 1e-4f);
  saw->AdvanceAnimationAngle(-1.5f);
  EXPECT_NEAR(saw->animationAngle, 180.0f, 1e-4f) << "-180 itself belongs to the upper end";
  saw->perk.def = nullptr;
}

// The blade's animation speed is the part's idle speed at rest and its attack speed while it cuts.
TEST_F(ChainSawTest, TheBladesAnimationSpeedFollowsItsWork) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  EngineEntity* e = Make("TrackSaw", At(Vec3(0, 30, 0)), &m_wheel);
  ASSERT_TRUE(car && e && e->IsA(ChainSaw::s_class) && car->AddPart(e));
  ChainSaw* saw = static_cast<ChainSaw*>(e);
  TrackAnimComponent* track = TrackAnimComponentType::Get(saw);
  ASSERT_NE(track, nullptr) << "the part's speeds make its animation component";
  Step(saw, 1);
  EXPECT_FLOAT_EQ(track->speed, 0.5f);
  ASSERT_TRUE(saw->OnTriggerPressed());
  Step(saw, 1);
  ASSERT_TRUE(saw->IsActive()) << "no charge time: it works at once";
  EXPECT_FLOAT_EQ(track->speed, 2.0f);
}

// The design check's blade test: a saw whose box lies inside its car's body cuts the car and fails the
// check with its line; the same saw up in the air, a burner inside the body, or a saw whose box reaches
// only another car pass.
TEST_F(ChainSawTest, TheDesignCheckFailsASawThatCutsItsOwnCar) {
  ASSERT_NE(CarWeapons().bladeCutsCar, nullptr) << "the weapons install the blade test";
  struct Case {
    const char* def;
    Vec3 at;
    bool cuts;
  } cases[] = {
      {"PlainSaw", Vec3(0, 1.5f, 0), true},  // in the chassis box, 1 m over the car's origin
      {"PlainSaw", Vec3(0, 30, 0), false},
      {"BurnerSaw", Vec3(0, 1.5f, 0), false},
      {"PlainSaw", Vec3(0, 1.5f, -40), false},  // inside the other car only
  };
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 0.5f, 0));
    Car* other = MakeCar(Vec3(0, 0.5f, -40));
    ASSERT_TRUE(car && other);
    EngineEntity* e = Make(c.def, At(c.at), nullptr);
    ASSERT_TRUE(e && e->IsA(ChainSaw::s_class));
    ASSERT_TRUE(car->AddPart(e));
    EXPECT_EQ(CarWeapons().bladeCutsCar(*car, *e, false), c.cuts) << c.def << " at " << c.at.y << ", " << c.at.z;
    TestLog log;
    EXPECT_EQ(car->CheckCarPartsCollision(true, nullptr, nullptr), !c.cuts) << c.def;
    EXPECT_EQ(log.Has(LOG_ERROR, "saw collision"), c.cuts) << c.def;
    e->Remove();
    car->Remove();
    other->Remove();
  }
}

}  // namespace
}  // namespace Game_Weapons_ChainSaw_test
