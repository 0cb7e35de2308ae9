// A car's damage filter and reactions, its suicide with the countdown and the explosion, its kill
// handling with the death blow, and the critical collision that kills outright.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/BattleScriptEvents.h"
#include "Game/App/LevelListeners.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/App/CarDeathPresentation.h"
#include "Game/CarParts/Hooks/CarViewAnswers.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"
#include "Game/WorldEntities/HurtEntitiesVolume.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"

namespace Game_Car_CarDamage_test {
namespace cardamage_test {

using car_test::CarFixture;

const char* const kDamageDefs = R"(
Def.HealthyCar = { class = "Car", damageable = true, health = 1000, suicide_delay = 10,
                   physics = { material = "Default", mass = 1500 } }
Def.NegativeDelay = { class = "Car", damageable = true, health = 100, suicide_delay = -3 }
Def.PlainCar = { class = "Car", damageable = true, health = 100 }
Def.HurtBox = { class = "HurtEntitiesBox" }
Def.HurtVolume = { class = "HurtEntitiesVolume" }
Def.BurningDecor = { class = "CarPart", dissolve_burn = true, physics = { mass = 100 } }
Def.ArmouredCar = { class = "Car", health = 300 }
Def.FinalCar = { class = "Car", damageable = true, health = 50, final_blast_enabled = true, suicide_delay = 2,
                 final_blast_effect = "fx_final_countdown",
                 final_blast_blast_damage = 120, final_blast_blast_radius = 5, final_blast_impulse = 30,
                 final_blast_impulse_radius = 7 }
Def.FinalSingle = { class = "Car", damageable = true, health = 50, final_blast_enabled = true,
                    final_blast_single_blast = true, final_blast_impulse = 300, final_blast_impulse_radius = 0,
                    final_blast_blast_damage = 10, final_blast_blast_radius = 2 }
Def.BlastCar = { class = "Car", damageable = true, health = 500, suicide_blast_impulse = 40,
                 suicide_blast_radius = 6, explode_on_killed = true }
Def.NestingCar = { class = "Car", damageable = true, health = 100, nested_car = "designs/pup.xml" }
Def.LostNestingCar = { class = "Car", damageable = true, health = 100, nested_car = "designs/lost.xml" }
Def.Walker = { class = "DvCharacter", health = 50 }
Def.EffectEntity = { class = "EffectEntity" }
Def.BurningCar = { class = "Car", damageable = true, health = 100, suicide_burn_effect = "fx_own_burn" }
Def.PushlessCar = { class = "Car", damageable = true, health = 500, explode_on_killed = true }
Def.BlastCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, suicide_blast_damage = 200,
                   suicide_blast_radius = 8 }
Def.HeavySub = { class = "CarPart", detach_parts_mass = 35 }
Perk = { SlowFuse = { suicide_delay_mul = 0.5 }, QuickFuse = { suicide_delay_mul = -1 } }
Def.KeptSub = { class = "CarPart", spawn_detached_part = false, detach_parts_mass = 10 }
Def.NoisyDecor = { class = "CarPart", part_detach_sound = "snd_part_off", physics = { mass = 100 } }
)";

// What the blasts asked for, and the cars the fake kills in turn when a blast goes off.
struct Blast {
  EngineEntity* source = nullptr;
  bool sourceRemoved = false;
  f32 radius = 0.0f, damage = 0.0f;
};
struct RecordingBlasts : BlastServices {
  std::vector<Blast> blasts;
  u32 pushes = 0;
  BlastImpulseParams lastPush;
  std::vector<Car*> chain;  // each blast makes the next car of the list suicide with its explosion
  u32 contactDamages = 0;
  void DoContactDamage(const ContactEvent&, u32, u32) override { ++contactDamages; }
  void ApplyBlastImpulse(const BlastImpulseParams& p) override {
    ++pushes;
    lastPush = p;
  }
  void DoBlastDamage(const BlastDamageParams& p) override {
    blasts.push_back(Blast{p.source, p.source && p.source->IsRemoved(), p.radius, p.damage});
    if (blasts.size() <= chain.size()) chain[blasts.size() - 1]->Suicide(true, false, false);
  }
};

// The death's presentation as the services hear of it.
struct RecordingDeath : CarDeathServices {
  u32 blowEffects = 0, shakes = 0, outlines = 0;
  bool lastSuicide = false;
  void PlayBlowEffect(Car&, const Vec3&, bool suicide) override {
    ++blowEffects;
    lastSuicide = suicide;
  }
  void CameraShake(Car&, const Vec3&) override { ++shakes; }
  u32 deathViews = 0, rumbles = 0;
  EngineEntity* viewFocus = nullptr;
  void CameraDeathView(Car&, EngineEntity* focus) override {
    ++deathViews;
    viewFocus = focus;
  }
  void DeathRumble(Car&, EngineEntity&, const Vec3&, f32) override { ++rumbles; }
  void OutlineOff(Car&) override { ++outlines; }
  u32 debris = 0, sounds = 0;
  bool PlayPartDetachSound(Car&, CarPart&) override {
    ++sounds;
    return true;
  }
  void SpawnDebris(Car&, CarPart&, CarPart*, bool, i32) override { ++debris; }
  u32 stuns = 0;
  void StunSound(Car&, const Vec3&) override { ++stuns; }
  std::vector<f32> subPartMasses;
  void SpawnSubPartDebris(Car&, EngineEntity&, i32, f32 mass) override { subPartMasses.push_back(mass); }
  u32 contactBegins = 0, contactEnds = 0, carPerkContacts = 0, partPerkContacts = 0;
  void RulesContactBegin(Car&, EngineEntity*, const ContactEvent&, u32) override { ++contactBegins; }
  void RulesContactEnd(Car&, EngineEntity*) override { ++contactEnds; }
  void CarPerkContact(Car&, Car&) override { ++carPerkContacts; }
  void PartPerkContact(CarPart&, Car&, Car&) override { ++partPerkContacts; }
};

struct Sent {
  u32 number = 0;
  u32 bitCount = 0;
  bool firstBit = false;  // the wide form of the entity id that follows the leading field
  bool readable = false;
  i32 entity = -1;
  bool flags[4] = {};
  u8 kind = 0;
};
std::vector<Sent>* s_sent = nullptr;

class CarDamage : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDamageDefs);
  }
  // The level runs; the clock stands well past 0 and the notifications sent are recorded.
  void StartYard() {
    CarFixture::StartYard();
    g_FrameTimer.gameTime = 100.0;
    BlastServices::Set(&m_blasts);
    CarDeathServices::Set(&m_death);
    m_savedSend = Gameplay().sendEntityNotification;
    s_sent = &m_sent;
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
      Sent s;
      s.number = number;
      if (payload) {
        s.bitCount = payload->bitsUsed;
        BitStream copy;
        copy.AppendRange(*payload, number == kCarNoteBlastPush ? 64 : 0, 1);
        s.firstBit = copy.ReadBool();
        BitStream whole;
        whole.AppendRange(*payload, 0, payload->bitsUsed);
        static CarNotificationEvent e;
        s.readable = ReadCarNotification(number, whole, e) && whole.BitsLeftToRead() == 0;
        s.entity = e.entity;
        for (int i = 0; i < 4; ++i) s.flags[i] = e.bits[i];
        s.kind = e.byteValue;
      }
      s_sent->push_back(s);
      return true;
    };
  }
  void TearDown() override {
    Gameplay().sendEntityNotification = m_savedSend;
    s_sent = nullptr;
    BlastServices::Set(nullptr);
    CarDeathServices::Set(nullptr);
    CarFixture::TearDown();
  }
  Car* MakeOf(const char* def, const Vec3& at = Vec3(0, 0.3f, 0), const char* cabin = "TestCabin") {
    Car* car = AsCar(Make(def, At(at), &m_chassis));
    EXPECT_NE(car, nullptr) << def;
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make(cabin, At(at), nullptr)));
    car->RecalcParams();
    return car;
  }
  static f32 Health(Car* car) { return HealthComponent::GetHealth(car); }
  static void Action(Car* car, const char* name, const PropertyValue* argument) {
    for (u32 i = 0; i < 7; ++i) {
      const PropertyRow& row = Car::s_properties.rows[i];
      if (std::string(row.name) != name) continue;
      ActionCallContext context{nullptr, nullptr, argument};
      row.handler(car, context);
      return;
    }
    ADD_FAILURE() << name;
  }
  // A part that dies leaves its car's list, as the part removal does.
  static void MortalPart(Car* car, EngineEntity* part) {
    HealthComponent* h = HealthComponentType::GetOrAdd(part);
    h->resists.health = h->resists.maxHealth = 10.0f;
    h->diedListeners.Add(car->Handle(), [](EngineEntity* listener, EngineEntity* dead, const DamageInfo&, f32) {
      AsCar(listener)->RemovePart(dead);
    });
  }
  RecordingBlasts m_blasts;
  RecordingDeath m_death;
  std::vector<Sent> m_sent;
  bool (*m_savedSend)(EngineEntity*, u32, const BitStream*) = nullptr;
};

TEST_F(CarDamage, TheFilterDecidesWhatTheCarTakes) {
  StartYard();
  // Plain damage is taken and marked important for the HUD.
  Car* car = MakeOf("PlainCar");
  ASSERT_NE(car, nullptr);
  DamageInfo hit(car, nullptr, 30.0f, DMG_DIRECT);
  DamageInfo result;
  HealthComponentType::Get(car)->ComputeDamage(hit, result);
  EXPECT_FLOAT_EQ(result.amount, 30.0f);
  EXPECT_TRUE(result.Has(DMG_HUD_IMPORTANT));
  EXPECT_TRUE(result.hitReaction);
  // Invulnerable for a while: nothing, and nothing passes on.
  car->m_damage.invulnerableUntil = g_FrameTimer.gameTime + 1.0;
  HealthComponentType::Get(car)->ComputeDamage(hit, result);
  EXPECT_EQ(result.amount, 0.0f);
  EXPECT_EQ(result.restDamage, 0.0f);
  // ... but a suicide passes.
  DamageInfo suicide(car, car, 100.0f, kDamageKillFlags);
  HealthComponentType::Get(car)->ComputeDamage(suicide, result);
  EXPECT_FLOAT_EQ(result.amount, 100.0f);
  car->m_damage.invulnerableUntil = 0.0;
  // A car that is not damageable is immune to all but a suicide.
  Car* armoured = MakeOf("ArmouredCar", Vec3(10, 0.3f, 0));
  HealthComponentType::Get(armoured)->ComputeDamage(DamageInfo(car, car, 50.0f, DMG_BLAST), result);
  EXPECT_EQ(result.amount, 0.0f);
  // A slave car with masterCarDamage: the master takes it.
  Car* slave = MakeOf("PlainCar", Vec3(-10, 0.3f, 0));
  slave->m_damage.masterCar = car->Handle();
  slave->m_damage.masterCarDamage = true;
  HealthComponent::ApplyDamageToEntity(slave, DamageInfo(armoured, armoured, 25.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(Health(slave), 100.0f);
  EXPECT_FLOAT_EQ(Health(car), 75.0f);
}

TEST_F(CarDamage, AHurtBoxOrVolumeMarksTheCarWithItsOwnImpactType) {
  StartYard();
  struct Presentation final : GameCarDeathPresentation {} presentation;
  CarDeathServices::Set(&presentation);
  g_FrameTimer.gameTime = 20.0;
  // Each row: the inflictor's definition, its impact type, the marker set (-1: none).
  const struct {
    const char* def;
    i32 impactType;
    i32 marker;
  } rows[] = {
      {"HurtBox", 1, 1}, {"HurtBox", 4, -1}, {"HurtVolume", 5, 5}, {"HurtVolume", 9, -1}, {"TestCabin", 1, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.def) + " " + std::to_string(row.impactType));
    Car* car = MakeOf("HealthyCar");
    EngineEntity* inflictor = Make(row.def, At(Vec3(0, 0.3f, 5)), nullptr);
    ASSERT_TRUE(car && inflictor);
    if (inflictor->IsA(HurtEntitiesBox::s_class)) static_cast<HurtEntitiesBox*>(inflictor)->m_impactType = row.impactType;
    if (inflictor->IsA(HurtEntitiesVolume::s_class))
      static_cast<HurtEntitiesVolume*>(inflictor)->m_impactType = row.impactType;
    HealthComponent::ApplyDamageToEntity(car, DamageInfo(inflictor, nullptr, 5.0f, DMG_DIRECT));
    EXPECT_EQ(car->m_damage.hitMask, row.marker < 0 ? 0u : 1u << row.marker);
    if (row.marker >= 0) {
      EXPECT_DOUBLE_EQ(car->m_damage.hitUntil[row.marker], 20.5);
    }
  }
}

TEST_F(CarDamage, AttackerRecordsKeepTheAttackingCarsKind) {
  StartYard();
  Car* victim = MakeOf("HealthyCar");
  Car* helicopter = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  Car* leviathan = MakeOf("PlainCar", Vec3(-10, 0.3f, 0));
  ASSERT_TRUE(victim && helicopter && leviathan);
  helicopter->m_carClass = 2;
  leviathan->m_carClass = 1;
  EngineEntity* loosePart = Make("TestCabin", At(Vec3(0, 0.3f, 10)), nullptr);
  ASSERT_NE(loosePart, nullptr);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(helicopter, helicopter, 5.0f, DMG_DIRECT));
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(leviathan, leviathan, 5.0f, DMG_DIRECT));
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(loosePart, loosePart, 5.0f, DMG_DIRECT));
  ASSERT_EQ(t->attackers.Size(), 3u);
  EXPECT_EQ(t->attackers[0].attackerCarKind, 2);
  EXPECT_EQ(t->attackers[1].attackerCarKind, 1);
  EXPECT_EQ(t->attackers[2].attackerCarKind, AssistAttacker::kNoCarKind);
}

TEST_F(CarDamage, AFinalBlastCarKeepsItsLastPointAndCountsDown) {
  StartYard();
  Car* car = MakeOf("FinalCar");
  ASSERT_NE(car, nullptr);
  car->m_networkId = 21;
  HealthComponent::ApplyDamageToEntity(car, DamageInfo(car, nullptr, 80.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(Health(car), 1.0f);
  EXPECT_FALSE(car->IsKilled());
  EXPECT_TRUE(car->m_suicidePending);
  EXPECT_DOUBLE_EQ(car->m_suicideTime, g_FrameTimer.gameTime + 2.0);
  EXPECT_TRUE(car->m_parkingBrakeForced);
  // A suicide with explosion before the countdown ends does not explode: it still keeps 1.
  car->Suicide(true, false, false);
  EXPECT_FLOAT_EQ(Health(car), 1.0f);
  EXPECT_FALSE(car->m_damage.exploded);
  // Meanwhile its countdown effect plays on it, made once.
  EXPECT_EQ(car->m_damage.finalBlastEffect, kNoEntityHandle);
  ++g_FrameTimer.frameCounter;
  Frames(1, false);
  const EntityHandle fx = car->m_damage.finalBlastEffect;
  const EngineEntity* effect = EntityIdTable::Get(fx);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Parent(), car);
  ++g_FrameTimer.frameCounter;
  Frames(1, false);
  EXPECT_EQ(car->m_damage.finalBlastEffect, fx);
  // The think pass ends it once the countdown has run out; the final blast is its explosion.
  for (int i = 0; i < 150; ++i) {
    ++g_FrameTimer.frameCounter;  // each frame thinks once
    Frames(1, false);
  }
  EXPECT_TRUE(car->IsKilled());
  EXPECT_TRUE(car->m_damage.exploded);
  // The final blast: four blasts at the box's corners, each with the full damage and radius, the push
  // and notification 6 of kind 1 (no nested car: a 0 bit and 16 bits).
  ASSERT_EQ(m_blasts.blasts.size(), 4u);
  for (const Blast& b : m_blasts.blasts) {
    EXPECT_FLOAT_EQ(b.damage, 120.0f);
    EXPECT_FLOAT_EQ(b.radius, 5.0f);
  }
  EXPECT_EQ(m_blasts.pushes, 1u);
  const Sent* push = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNoteBlastPush) push = &s;
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->bitCount, 64u + 17u + 8u);
  EXPECT_TRUE(push->readable);
  EXPECT_EQ(push->entity, -1);
  EXPECT_EQ(push->kind, 1u);
  // One blast at the centre; a push without a radius pushes nothing and sends nothing.
  m_blasts.blasts.clear();
  m_sent.clear();
  Car* single = MakeOf("FinalSingle", Vec3(10, 0.3f, 0));
  single->m_networkId = 22;
  single->m_suicidePending = true;
  single->m_suicideTime = g_FrameTimer.gameTime;
  single->Suicide(true, false, false);
  EXPECT_TRUE(single->IsKilled());
  EXPECT_EQ(single->m_damage.finalBlastEffect, kNoEntityHandle);  // its definition names none
  EXPECT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_EQ(m_blasts.pushes, 1u);  // the fake heard only the first car's push
  for (const Sent& s : m_sent) EXPECT_NE(s.number, static_cast<u32>(kCarNoteBlastPush));
}

TEST_F(CarDamage, SuicideDelayAndCountdown) {
  StartYard();
  Car* car = MakeOf("HealthyCar");
  Car* negative = MakeOf("NegativeDelay", Vec3(10, 0.3f, 0));
  Car* plain = MakeOf("PlainCar", Vec3(-10, 0.3f, 0));
  EXPECT_FLOAT_EQ(car->GetSuicideDelay(), 10.0f);
  EXPECT_FLOAT_EQ(negative->GetSuicideDelay(), 0.0f);
  EXPECT_FLOAT_EQ(plain->GetSuicideDelay(), 5.0f);
  const f64 now = g_FrameTimer.gameTime;
  car->StartSuicideCountdown(2.0f);
  EXPECT_TRUE(car->m_suicidePending);
  // A longer delay never extends it; a shorter one moves it earlier (and makes no second flare).
  car->StartSuicideCountdown(5.0f);
  EXPECT_DOUBLE_EQ(car->m_suicideTime, now + 2.0);
  car->StartSuicideCountdown(1.0f);
  EXPECT_DOUBLE_EQ(car->m_suicideTime, now + 1.0);
  // Refusals of the delayed suicide: forced parking brake, disabled control, too early.
  for (int refusal = 0; refusal < 3; ++refusal) {
    Car* c = MakeOf("PlainCar", Vec3(20.0f + 10.0f * refusal, 0.3f, 0));
    if (refusal == 0) c->m_parkingBrakeForced = true;
    if (refusal == 1) c->m_damage.suicideControlDisabled = true;
    if (refusal == 2) c->m_damage.suicideAllowedAfter = now + 0.5;
    Action(c, "DelayedSuicide", nullptr);
    EXPECT_FALSE(c->m_suicidePending) << refusal;
  }
  Action(plain, "DelayedSuicide", nullptr);
  EXPECT_TRUE(plain->m_suicidePending);
  EXPECT_DOUBLE_EQ(plain->m_suicideTime, now + 5.0);
}

TEST_F(CarDamage, TheCountdownsBurnIsTheActiveOverridesExceptOnAPet) {
  StartYard();
  OverrideEffectsDef festive;
  festive.suicideBurnEffect = NameTable::Intern("fx_festive_burn");
  const OverrideEffectsDef* savedOverride = ActiveOverrideEffects;
  // The effects attached to the car, by their effect names.
  auto burns = [](const Car& car) {
    std::vector<u32> ids;
    for (EngineEntity* c = car.FirstChild(); c; c = c->NextSibling())
      if (c->IsA(EffectEntity::s_class)) ids.push_back(static_cast<EffectEntity*>(c)->RequestedEffect());
    return ids;
  };
  const u32 own = NameTable::Intern("fx_own_burn");
  const struct {
    bool overrides, pet, nested, hidden;
    u32 burn;
  } rows[] = {
      {false, false, false, false, own},
      {true, false, false, false, festive.suicideBurnEffect},
      {true, true, false, false, own},
      {true, false, true, false, own},
      {true, false, false, true, 0},  // effects not shown at all
  };
  f32 x = 0.0f;
  for (const auto& r : rows) {
    ActiveOverrideEffects = r.overrides ? &festive : nullptr;
    Car* car = MakeOf("BurningCar", Vec3(x += 10.0f, 0.3f, 0));
    car->m_deployedBySkill = r.pet;
    car->m_nestedCar = r.nested;
    car->m_damage.suicideEffectsVisible = !r.hidden;
    car->StartSuicideCountdown(3.0f);
    EXPECT_EQ(burns(*car), r.burn ? std::vector<u32>{r.burn} : std::vector<u32>{}) << static_cast<int>(&r - rows);
    car->m_deployedBySkill = car->m_nestedCar = false;
  }
  ActiveOverrideEffects = savedOverride;
}

TEST_F(CarDamage, SuicideMendsItsSwitchesAndLeavesTheDeadAlone) {
  StartYard();
  Car* car = MakeOf("ArmouredCar");
  ASSERT_NE(car, nullptr);
  car->m_damage.masterCarDamage = true;
  {
    LogCapture log(LOG_ERROR);
    car->Suicide(false, false, false);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].second.find("Car suicides but undamageable. Damageable flag reseted to true."),
              std::string::npos);
    EXPECT_NE(log.lines[1].second.find("Car suicides but undamageable. masterCarDamage reset to false."),
              std::string::npos);
  }
  EXPECT_TRUE(car->IsKilled());
  // The car that took no damage before its suicide still keeps who killed it.
  const AssistTrackingComponent* assist = AssistTrackingComponentType::Get(car);
  ASSERT_NE(assist, nullptr);
  EXPECT_EQ(assist->killerHandle, car->Handle());
  LogCapture log;
  car->Suicide(true, false, false);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(m_blasts.blasts.empty());
}

TEST_F(CarDamage, ExplosionsNestFiveDeepAndNotifyThePush) {
  StartYard();
  std::vector<Car*> cars;
  for (int i = 0; i < 7; ++i) cars.push_back(MakeOf("BlastCar", Vec3(10.0f * i, 0.3f, 0), "BlastCabin"));
  m_blasts.chain.assign(cars.begin() + 1, cars.end());
  cars[0]->m_networkId = 11;
  Car* nested = MakeOf("PlainCar", Vec3(0, 0.3f, 30));
  nested->m_networkId = 70000;
  cars[0]->m_damage.nestedCar = nested->Handle();
  LogCapture log(LOG_WARNING);
  cars[0]->Suicide(true, false, false);
  // Five explosions run inside one another; the sixth car's is dropped with the warning.
  EXPECT_EQ(m_blasts.blasts.size(), 5u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Car::DoSuicideExplosion stack overflows."));
  EXPECT_TRUE(cars[4]->m_damage.exploded);
  EXPECT_TRUE(cars[5]->IsKilled());
  EXPECT_FALSE(cars[5]->m_damage.exploded);
  EXPECT_EQ(CarExplosionNesting(), 0u);
  ASSERT_FALSE(m_blasts.blasts.empty());
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].damage, 200.0f);
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].radius, 8.0f);
  // Notification 6: centre in 64 bits, then the nested car's id + 1 wide (a 1 bit and 32 bits), kind 0.
  const Sent* push = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNoteBlastPush) push = &s;
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->bitCount, 64u + 33u + 8u);
  EXPECT_TRUE(push->firstBit);
  ASSERT_TRUE(push->readable);
  EXPECT_EQ(push->entity, 70000);
  EXPECT_EQ(push->kind, 0u);
}

TEST_F(CarDamage, WithoutAPushTheBlastStillDamagesAndNothingIsSent) {
  StartYard();
  Car* car = MakeOf("PushlessCar", Vec3(0, 0.3f, 0), "BlastCabin");
  car->m_networkId = 12;
  car->Suicide(true, false, false);
  EXPECT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_EQ(m_blasts.pushes, 0u);
  for (const Sent& s : m_sent) EXPECT_NE(s.number, static_cast<u32>(kCarNoteBlastPush));
}

TEST_F(CarDamage, ADespawnExplodesBeforeTheCarIsRemoved) {
  StartYard();
  Car* car = MakeOf("BlastCar", Vec3(0, 0.3f, 0), "BlastCabin");
  const EntityHandle handle = car->Handle();
  car->Suicide(false, false, true);
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_FALSE(m_blasts.blasts[0].sourceRemoved);
  EXPECT_TRUE(car->IsRemoved());
  // No death blow for a despawn.
  for (const Sent& s : m_sent) EXPECT_NE(s.number, static_cast<u32>(kCarNoteDeathBlow));
  Frames(2, true);
  EXPECT_EQ(EntityIdTable::Get(handle), nullptr);
}

TEST_F(CarDamage, AKilledCarShowsItsDeathAndBecomesAWreckOrLeaves) {
  StartYard();
  Car* killer = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  killer->m_networkId = 70000;
  Car* car = MakeOf("PlainCar");
  car->m_networkId = 5;
  HealthComponent::ApplyDamageToEntity(car, DamageInfo(killer, killer, 500.0f, DMG_DIRECT));
  EXPECT_TRUE(car->IsKilled());
  EXPECT_TRUE(car->m_wreck);
  EXPECT_FALSE(car->IsRemoved());
  EXPECT_EQ(killer->m_recentKillCount, 1u);
  // Notification 5: the killer's id + 1 wide, the transform, the velocity, then the four flags
  // (show to viewer, show effects, not a suicide, leave a wreck).
  const Sent* blow = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNoteDeathBlow) blow = &s;
  ASSERT_NE(blow, nullptr);
  EXPECT_EQ(blow->bitCount, 33u + 192u + 48u + 4u);
  EXPECT_TRUE(blow->firstBit);
  ASSERT_TRUE(blow->readable);
  EXPECT_EQ(blow->entity, 70000);
  EXPECT_TRUE(blow->flags[0] && blow->flags[1] && !blow->flags[2] && blow->flags[3]);
  // With Car.Wreck off the car is removed after the frame instead.
  CarDamageVariables::wreck.SetInt(0);
  Car* other = MakeOf("PlainCar", Vec3(-20, 0.3f, 0));
  const EntityHandle h = other->Handle();
  other->Suicide(false, true, false);
  EXPECT_FALSE(other->m_wreck);
  Frames(2, true);
  EXPECT_EQ(EntityIdTable::Get(h), nullptr);
  CarDamageVariables::wreck.SetInt(1);
}

TEST_F(CarDamage, ACriticalCollisionKillsOutright) {
  StartYard();
  struct Row {
    f32 kmh;
    bool dies;
  } rows[] = {{250.0f, true}, {239.0f, false}};
  f32 x = 0.0f;
  for (const Row& r : rows) {
    Car* car = AsCar(Make("HealthyCar", At(Vec3(x, 0.3f, 0)), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(x, 0.3f, 0)), nullptr)));
    InitPhysics(car);
    Car* wall = MakeOf("PlainCar", Vec3(x, 0.3f, 20));
    x += 30.0f;
    car->SetLinearVelocity(Vec3(0, 0, r.kmh / 3.6f));
    ContactEvent contact{};
    contact.state = ContactRecord::BEGIN;
    contact.first = car->Handle();
    contact.second = wall->Handle();
    LogCapture log(LOG_INFO);
    car->OnCollision(contact, 0, 1);
    EXPECT_EQ(car->IsKilled(), r.dies) << r.kmh;
    EXPECT_EQ(log.Has(LOG_INFO, "critical collision speed 250.0 km/h"), r.dies) << r.kmh;
  }
}

TEST_F(CarDamage, ActionsSetHealthDestroyAndSuicide) {
  StartYard();
  Car* car = MakeOf("HealthyCar");
  HealthComponent::SetHealth(car, 100.0f);
  PropertyValue fifty;
  fifty.SetFloat(50.0f);
  Action(car, "SetHealthPercent", &fifty);
  EXPECT_FLOAT_EQ(Health(car), 1000.0f);
  PropertyValue half(StringView("0.5"));
  Action(car, "SetHealthPercent", &half);
  EXPECT_FLOAT_EQ(Health(car), 500.0f);
  PropertyValue zero;
  zero.SetFloat(0.0f);
  Action(car, "SetHealthPercent", &zero);
  EXPECT_FLOAT_EQ(Health(car), 0.0f);
  EXPECT_FALSE(car->IsKilled());
  Car* other = MakeOf("HealthyCar", Vec3(10, 0.3f, 0));
  Action(other, "Destroy", nullptr);
  EXPECT_TRUE(other->IsKilled());
  Car* third = MakeOf("BlastCar", Vec3(-10, 0.3f, 0), "BlastCabin");
  Action(third, "Suicide", nullptr);
  EXPECT_TRUE(third->IsKilled());
  // Killed by the action without its own explosion, but its definition explodes it on death.
  EXPECT_EQ(m_blasts.blasts.size(), 1u);
}

TEST_F(CarDamage, AWreckLosesItsShareOfPartsAtRandom) {
  StartYard();
  CVar* ratio = CVar::Find("Car.WreckDestructibilityRatio");
  CVar* afterSuicide = CVar::Find("Car.WreckDestructibilityRatioAfterSuicide");
  ASSERT_TRUE(ratio && afterSuicide);
  struct Row {
    const char* ratio;
    bool suicide;
    u32 left;
  } rows[] = {{"0.3", false, 6}, {"0.3", true, 3}, {"0", false, 9}, {"1.5", false, 0}, {"-0.5", false, 10}};
  f32 x = 0.0f;
  for (const Row& r : rows) {
    for (u32 seed : {1u, 77u, 123456u}) {
      SharedRandom::Seed(seed);
      ratio->SetString(StringView(r.ratio));
      Car* car = MakeOf("PlainCar", Vec3(x, 0.3f, 0));
      x += 10.0f;
      for (int i = 0; i < 9; ++i) {
        EngineEntity* part = Make("Decor", At(Vec3(x, 0.3f, 0)), nullptr);
        ASSERT_TRUE(car->AddPart(part));
        MortalPart(car, part);
      }
      MortalPart(car, car->PartAt(0));
      ASSERT_EQ(car->PartCount(), 10u);
      car->MakeWreck(r.suicide);
      EXPECT_TRUE(car->m_wreck);
      EXPECT_EQ(car->PartCount(), r.left) << r.ratio << " suicide " << r.suicide << " seed " << seed;
      EXPECT_EQ(car->RelationshipGroup(), 0);
    }
  }
  ratio->SetString(StringView("0.3"));
  // Parts that cannot die: the picks end once each was drawn without effect.
  Car* car = MakeOf("PlainCar", Vec3(-30, 0.3f, 0));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(-30, 0.3f, 0)), nullptr)));
  car->MakeWreck(false);
  EXPECT_EQ(car->PartCount(), 3u);
}

TEST_F(CarDamage, AWreckWithAVehicleGetsItsPushAndTellsTheClients) {
  StartYard();
  Car* car = AsCar(Make("HealthyCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  InitPhysics(car);
  car->m_networkId = 9;
  car->SetLinearVelocity(Vec3(0, 0, 10));
  car->MakeWreck(false);
  const Sent* wreck = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNoteWreck) wreck = &s;
  ASSERT_NE(wreck, nullptr);
  EXPECT_EQ(wreck->bitCount, 64u);
  EXPECT_TRUE(wreck->readable);
  // Rules that keep wrecks leave it standing; without rules it fades out after its timeout.
  const bool rules = Gameplay().rulesExist && Gameplay().rulesExist();
  const FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(car);
  EXPECT_EQ(fade && fade->removalScheduled, !rules);
  auto saved = Gameplay().rulesExist;
  Gameplay().rulesExist = [] { return false; };
  Car* other = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  other->MakeWreck(true);
  Gameplay().rulesExist = saved;
  fade = FadeAndRemoveComponentType::Get(other);
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->removalScheduled);
  EXPECT_DOUBLE_EQ(fade->removeTime, g_FrameTimer.gameTime + 15.0);
  // Rules that keep wrecks still fade out a mob's wreck and a test drive's.
  Gameplay().rulesExist = [] { return true; };
  auto savedRemove = Gameplay().rulesRemoveWrecks;
  Gameplay().rulesRemoveWrecks = nullptr;
  Car* kept = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  kept->MakeWreck(false);
  const FadeAndRemoveComponent* keptFade = FadeAndRemoveComponentType::Get(kept);
  EXPECT_FALSE(keptFade && keptFade->removalScheduled);
  Car* mob = MakeOf("PlainCar", Vec3(30, 0.3f, 0));
  mob->m_mobIndex = 2;
  mob->MakeWreck(false);
  fade = FadeAndRemoveComponentType::Get(mob);
  EXPECT_TRUE(fade && fade->removalScheduled);
  CarEditor::SetPresent(true);
  CarEditor::Get().SetMode(EDITOR_TEST_DRIVE);
  Car* driven = MakeOf("PlainCar", Vec3(40, 0.3f, 0));
  driven->MakeWreck(false);
  CarEditor::Get().SetMode(EDITOR_NONE);
  CarEditor::SetPresent(false);
  Gameplay().rulesExist = saved;
  Gameplay().rulesRemoveWrecks = savedRemove;
  fade = FadeAndRemoveComponentType::Get(driven);
  EXPECT_TRUE(fade && fade->removalScheduled);
}

// Every spawned car carries its fade and aggro records, so a wreck that rules keep fades out and leaves
// once its last part is gone.
TEST_F(CarDamage, AKeptWreckFadesOutOnceItsLastPartIsGone) {
  StartYard();
  const auto savedExist = Gameplay().rulesExist;
  const auto savedRemove = Gameplay().rulesRemoveWrecks;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().rulesRemoveWrecks = nullptr;
  Car* kept = MakeOf("PlainCar");
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(DvAggroStatusComponentType::Get(kept), nullptr);
  const FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(kept);
  ASSERT_NE(fade, nullptr);
  kept->MakeWreck(false);
  kept->Think();
  EXPECT_FALSE(fade->removalScheduled) << "a wreck with parts stays";
  while (kept->PartCount() > 0) ASSERT_TRUE(kept->RemovePart(kept->PartAt(0)));
  kept->Think();
  EXPECT_TRUE(fade->removalScheduled);
  Gameplay().rulesExist = savedExist;
  Gameplay().rulesRemoveWrecks = savedRemove;
}

TEST_F(CarDamage, AClientReplaysTheDeathBlowAndTheBlastPush) {
  StartYard();
  Car* car = MakeOf("BlastCar");
  car->m_stateFlags |= ENTITY_REPLICA;
  CarNotificationEvent e{};
  e.number = kCarNoteDeathBlow;
  e.entity = -1;
  e.transform = car->GetTransform();
  e.vector = Vec3(1, 0, 0);
  e.bits[0] = e.bits[1] = e.bits[2] = true;
  BitStream blow;
  ASSERT_TRUE(WriteCarNotification(e, blow));
  car->OnEntityNotification(kCarNoteDeathBlow, blow);
  EXPECT_EQ(m_death.blowEffects, 1u);
  EXPECT_TRUE(m_death.lastSuicide);
  EXPECT_EQ(m_death.outlines, 1u);
  // A client sends nothing.
  for (const Sent& s : m_sent) EXPECT_NE(s.number, static_cast<u32>(kCarNoteDeathBlow));
  e.number = kCarNoteBlastPush;
  e.vector = Vec3(3, 1, -2);
  e.byteValue = 0;
  BitStream push;
  ASSERT_TRUE(WriteCarNotification(e, push));
  car->OnEntityNotification(kCarNoteBlastPush, push);
  ASSERT_EQ(m_blasts.pushes, 1u);
  EXPECT_FLOAT_EQ(m_blasts.lastPush.strength, 40.0f);
  EXPECT_FLOAT_EQ(m_blasts.lastPush.radius, 6.0f);
  EXPECT_NEAR((m_blasts.lastPush.point - Vec3(3, 1, -2)).Length(), 0.0f, 0.05f);
  // Kind 1 takes the final blast's keys, which this car has not: nothing is pushed.
  e.byteValue = 1;
  BitStream finalPush;
  ASSERT_TRUE(WriteCarNotification(e, finalPush));
  car->OnEntityNotification(kCarNoteBlastPush, finalPush);
  EXPECT_EQ(m_blasts.pushes, 1u);
  car->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(CarDamage, ThePartListTravelsWideAndTheSpeedReadsInKmh) {
  StartYard();
  Car* car = MakeOf("PlainCar");
  for (int i = 1; i < 255; ++i) ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr)));
  {
    // The 256th part is refused: the replicated list counts in 8 bits.
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(car->AddPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr)));
    EXPECT_TRUE(log.Has(LOG_ERROR, "one more is refused"));
  }
  car->PartAt(1)->m_networkId = 70000;
  car->m_networkId = 3;
  // After the part change the think pass sends the list: 255 in 9 bits, then each id.
  ++g_FrameTimer.frameCounter;
  car->Think();
  const Sent* list = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNotePartList) list = &s;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->bitCount, 9u + 254u * 17u + 33u);
  car->PartAt(1)->m_networkId = kNoNetworkId;
  // A wheeled car at 10 m/s reads 36 km/h.
  Car* wheeled = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(wheeled, nullptr);
  wheeled->m_wheelDriveSpeed[0] = 10.0f;
  wheeled->m_wheelDriveSpeed[1] = 0.0f;
  EXPECT_NEAR(wheeled->GetSpeedKmh(), 36.0f, 1e-4f);
  // Each drive the car has counts, the fastest reads; a drive it lacks reads nothing.
  const struct {
    bool tracks, legs, hovers, walkers;
    f32 drive, legDrive, hover, walker, kmh;
  } drives[] = {
      {true, false, false, false, 5.0f, 7.0f, 9.0f, 9.0f, 18.0f},   // tracks read the drive speed
      {false, true, false, false, 5.0f, 7.0f, 9.0f, 9.0f, 25.2f},   // legs their own drive speed
      {true, true, false, false, 5.0f, 7.0f, 9.0f, 9.0f, 18.0f},    // legs only without wheels or tracks
      {false, true, true, false, 5.0f, 7.0f, 8.0f, 9.0f, 28.8f},    // hovers their own
      {false, false, true, true, 5.0f, 7.0f, 8.0f, 9.0f, 32.4f},    // the faster of two
      {false, false, false, false, 5.0f, 7.0f, 8.0f, 9.0f, 0.0f},
  };
  for (const auto& d : drives) {
    Car* c = MakeOf("PlainCar", Vec3(40, 0.3f, 0));
    if (d.tracks) c->m_tracks.EmplaceBack();
    if (d.legs) c->m_legs.EmplaceBack();
    if (d.hovers) c->m_hovers.EmplaceBack();
    if (d.walkers) c->m_verticalLegs.EmplaceBack();
    c->m_wheelDriveSpeed[0] = d.drive;
    c->m_legDriveSpeed[0] = d.legDrive;
    c->m_hoverSpeed = d.hover;
    c->m_walkerSpeed = d.walker;
    EXPECT_NEAR(c->GetSpeedKmh(), d.kmh, 1e-4f) << static_cast<int>(&d - drives);
    c->m_tracks.Clear();
    c->m_legs.Clear();
    c->m_hovers.Clear();
    c->m_verticalLegs.Clear();
  }
}

TEST_F(CarDamage, ASuicideThatLeavesTheCarAliveIsLoggedAndDoesNotExplode) {
  StartYard();
  Car* car = MakeOf("BlastCar", Vec3(0, 0.3f, 0), "BlastCabin");
  HealthComponentType::Get(car)->resists.cannotDie = true;
  LogCapture log(LOG_ERROR);
  car->Suicide(true, false, false);
  EXPECT_FALSE(car->IsKilled());
  EXPECT_TRUE(log.Has(LOG_ERROR, "still alive after its suicide damage"));
  EXPECT_FALSE(car->m_damage.exploded);
  EXPECT_TRUE(m_blasts.blasts.empty());
}

TEST_F(CarDamage, ContactDamageIsHandedOverAtMostEveryTenthOfASecond) {
  StartYard();
  Car* car = AsCar(Make("HealthyCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  InitPhysics(car);
  car->SetLinearVelocity(Vec3(0, 0, 10));
  // Two driving cars: the damage goes from the car on side 0.
  Car* other = AsCar(Make("HealthyCar", At(Vec3(0, 0.3f, 8)), &m_chassis));
  ASSERT_TRUE(other->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 8)), nullptr)));
  InitPhysics(other);
  ContactEvent contact{};
  contact.state = ContactRecord::BEGIN;
  contact.first = car->Handle();
  contact.second = other->Handle();
  car->OnCollision(contact, 0, 1);
  g_FrameTimer.gameTime += 0.05;
  car->OnCollision(contact, 0, 1);
  EXPECT_EQ(m_blasts.contactDamages, 1u);
  g_FrameTimer.gameTime += 0.1;
  car->OnCollision(contact, 0, 1);
  EXPECT_EQ(m_blasts.contactDamages, 2u);
  // The car on side 1 of two driving cars hands over nothing; the end of a contact does nothing.
  g_FrameTimer.gameTime += 0.2;
  other->OnCollision(contact, 1, 0);
  EXPECT_EQ(m_blasts.contactDamages, 2u);
  contact.state = ContactRecord::END;
  car->OnCollision(contact, 0, 1);
  EXPECT_EQ(m_blasts.contactDamages, 2u);
}

TEST_F(CarDamage, ContactsReachTheRulesWhenAskedAndThePerksOfBothCarAndParts) {
  StartYard();
  Car* car = MakeOf("HealthyCar", Vec3(0, 0.3f, 0));
  ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr)));
  const u32 parts = car->PartCount();
  ASSERT_GE(parts, 2u);
  Car* other = MakeOf("HealthyCar", Vec3(0, 0.3f, 8));
  EngineEntity* wall = Make("Decor", At(Vec3(0, 0.3f, -8)), nullptr);
  auto saved = Gameplay().rulesExist;
  Gameplay().rulesExist = [] { return true; };
  ContactEvent contact{};
  contact.first = car->Handle();
  contact.second = other->Handle();
  struct Row {
    bool notify;
    i32 state;
    bool otherIsCar;
    u32 begins, ends, carPerks;
  } rows[] = {
      {false, ContactRecord::BEGIN, true, 0, 0, 1},  // not asked: the rules hear nothing, the perks react
      {true, ContactRecord::BEGIN, true, 1, 0, 1},
      {true, ContactRecord::STAY, true, 0, 0, 1},    // a lasting contact keeps the perks reacting
      {true, ContactRecord::END, true, 0, 1, 0},     // an end reaches only the rules
      {true, ContactRecord::BEGIN, false, 1, 0, 0},  // no car on the other side: no perk reaction
  };
  for (const Row& r : rows) {
    m_death.contactBegins = m_death.contactEnds = m_death.carPerkContacts = m_death.partPerkContacts = 0;
    car->m_script.notifyContact = r.notify;
    contact.state = r.state;
    contact.second = r.otherIsCar ? other->Handle() : wall->Handle();
    car->OnCollision(contact, 0, 1);
    EXPECT_EQ(m_death.contactBegins, r.begins) << r.state;
    EXPECT_EQ(m_death.contactEnds, r.ends) << r.state;
    EXPECT_EQ(m_death.carPerkContacts, r.carPerks) << r.state;
    EXPECT_EQ(m_death.partPerkContacts, r.carPerks * parts) << r.state;
  }
  // A client's copy leaves both to the server; a removed other side stops everything but the rules.
  m_death.contactBegins = m_death.carPerkContacts = 0;
  contact.state = ContactRecord::BEGIN;
  contact.second = other->Handle();
  car->m_stateFlags |= ENTITY_REPLICA;
  car->OnCollision(contact, 0, 1);
  car->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_EQ(m_death.contactBegins, 0u);
  EXPECT_EQ(m_death.carPerkContacts, 0u);
  other->m_stateFlags |= ENTITY_REMOVED;
  car->OnCollision(contact, 0, 1);
  other->m_stateFlags &= ~ENTITY_REMOVED;
  EXPECT_EQ(m_death.contactBegins, 1u);
  EXPECT_EQ(m_death.carPerkContacts, 0u);
  Gameplay().rulesExist = saved;
}

TEST_F(CarDamage, TheDeathBlowEndsTheScriptViewEffectAndColourRemap) {
  StartYard();
  Car* car = MakeOf("PlainCar");
  car->m_script.viewEffectName = NameTable::Intern(StringView("fx_view"));
  car->m_script.viewCurrent = 0.3f;
  car->m_script.viewTarget = 0.8f;
  car->m_script.viewBlendTime = 2.0f;
  car->m_script.colorRemapTexture = NameTable::Intern(StringView("remap"));
  // A despawn shows no death blow: the effect stays until the car goes.
  Car* gone = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  gone->m_script.colorRemapTexture = car->m_script.colorRemapTexture;
  gone->Suicide(false, false, true);
  EXPECT_NE(gone->m_script.colorRemapTexture, 0u);
  car->Suicide(false, false, false);
  ASSERT_TRUE(car->IsKilled());
  EXPECT_EQ(car->m_script.viewEffectName, 0u);
  EXPECT_FLOAT_EQ(car->m_script.viewCurrent, -1.0f);
  EXPECT_FLOAT_EQ(car->m_script.viewTarget, -1.0f);
  EXPECT_FLOAT_EQ(car->m_script.viewBlendTime, 0.0f);
  EXPECT_EQ(car->m_script.colorRemapTexture, 0u);
}

TEST_F(CarDamage, TheSubPartsOfADetachedMultiPartLeaveCopiesWithTheirMass) {
  StartYard();
  Car* car = MakeOf("PlainCar");
  ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr)));
  CarPart* multi = car->PartAt(1);
  MultiPartComponent* list = MultiPartComponentType::GetOrAdd(multi);
  ASSERT_NE(list, nullptr);
  // A sub-part with its mass, one of the plain kind (mass 0), one that leaves no copy, and a stale one.
  for (const char* def : {"HeavySub", "Decor", "KeptSub"})
    ASSERT_TRUE(list->AddSubPart(Make(def, At(Vec3(0, 0.3f, 0)), nullptr)->Handle()));
  EngineEntity* stale = Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr);
  ASSERT_TRUE(list->AddSubPart(stale->Handle()));
  stale->Remove();
  CarPart* parts[] = {multi};
  car->DetachParts(nullptr, false, parts, 1, 0, -1, Car::DetachRecord());
  EXPECT_EQ(m_death.debris, 1u);
  ASSERT_EQ(m_death.subPartMasses.size(), 2u);
  EXPECT_FLOAT_EQ(m_death.subPartMasses[0], 35.0f);
  EXPECT_FLOAT_EQ(m_death.subPartMasses[1], 0.0f);
}

EngineEntity* s_viewer = nullptr;

TEST_F(CarDamage, TheStunReachesAViewerWhoseBoxIsWithinTheRadius) {
  StartYard();
  // The viewer's box reaches 2 m ahead of and behind its position; the stun radius is 3 m.
  EngineEntity* viewer = Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr);
  viewer->m_localBoundsMin = Vec3(-1, -1, -2);
  viewer->m_localBoundsMax = Vec3(1, 1, 2);
  s_viewer = viewer;
  auto savedSlot = Gameplay().localPlayerSlot;
  auto savedEntity = Gameplay().playerEntity;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_viewer; };
  struct Row {
    f32 z;
    u32 stuns;
  } rows[] = {{4.5f, 1}, {5.5f, 0}, {-4.5f, 1}};
  for (const Row& r : rows) {
    m_death.stuns = 0;
    Car* car = MakeOf("PlainCar", Vec3(0, 0.3f, r.z));
    const f32 along = car->GetWorldCenter().z;
    car->PlayDeathBlow(nullptr, car->GetTransform(), Vec3(), true, true, false, true);
    // Measured from the viewer's box end at 2 m, not from its position: within 3 m of it the viewer is stunned.
    EXPECT_EQ(m_death.stuns, r.stuns) << r.z << " centre " << along;
  }
  Gameplay().localPlayerSlot = savedSlot;
  Gameplay().playerEntity = savedEntity;
  s_viewer = nullptr;
}

// The player slots' entities for the death-view test: slot 0 a bystander, slot 1 the dying car.
EngineEntity* s_slotEntity[2] = {nullptr, nullptr};
i32 s_localSlot = -1, s_viewedSlot = -1;

TEST_F(CarDamage, TheDeathViewFollowsTheViewedPlayerAndFocusesTheKillerOnlyForTheOwnOne) {
  StartYard();
  auto savedLocal = Gameplay().localPlayerSlot;
  auto savedEntity = Gameplay().playerEntity;
  auto savedViewed = CarPresentation().viewedPlayerSlot;
  Gameplay().localPlayerSlot = [] { return s_localSlot; };
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 || slot == 1 ? s_slotEntity[slot] : nullptr; };
  CarPresentation().viewedPlayerSlot = [] { return s_viewedSlot; };
  Car* killer = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  s_slotEntity[0] = Make("Decor", At(Vec3(-20, 0.3f, 0)), nullptr);
  const struct {
    i32 local, viewed;
    bool view, focus, rumble;
  } rows[] = {
      {1, 1, true, true, true},     // the local player's own car
      {0, 1, true, false, false},   // a spectator watching that car: no killer focus, no pad
      {0, 0, false, false, false},  // the dying car is nobody's view here
  };
  f32 z = 0.0f;
  for (const auto& r : rows) {
    Car* car = MakeOf("PlainCar", Vec3(0, 0.3f, z += 10.0f));
    s_slotEntity[1] = car;
    s_localSlot = r.local;
    s_viewedSlot = r.viewed;
    m_death.deathViews = m_death.rumbles = 0;
    m_death.viewFocus = nullptr;
    car->PlayDeathBlow(killer, car->GetTransform(), Vec3(), true, true, false, true);
    const int row = static_cast<int>(&r - rows);
    EXPECT_EQ(m_death.deathViews, r.view ? 1u : 0u) << row;
    EXPECT_EQ(m_death.viewFocus, r.focus ? killer : nullptr) << row;
    EXPECT_EQ(m_death.rumbles, r.rumble ? 1u : 0u) << row;
  }
  Gameplay().localPlayerSlot = savedLocal;
  Gameplay().playerEntity = savedEntity;
  CarPresentation().viewedPlayerSlot = savedViewed;
  s_slotEntity[0] = s_slotEntity[1] = nullptr;
}

TEST_F(CarDamage, TheDeathBlowDetachesThePartsUnlessTheyStayOnTheWreck) {
  StartYard();
  // Default: the car leaves a wreck and keeps its parts.
  Car* car = MakeOf("PlainCar");
  ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr)));
  car->Suicide(false, false, false);
  EXPECT_TRUE(car->m_wreck);
  EXPECT_EQ(m_death.debris, 0u);
  // Without wrecks every part flies off, with its sound.
  CarDamageVariables::wreck.SetInt(0);
  Car* other = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  ASSERT_TRUE(other->AddPart(Make("Decor", At(Vec3(10, 0.3f, 0)), nullptr)));
  other->Suicide(false, false, false);
  CarDamageVariables::wreck.SetInt(1);
  EXPECT_EQ(m_death.debris, 2u);
  EXPECT_EQ(m_death.sounds, 2u);
  // The detach message: the root part, the flag, the list, the record; an empty list still goes out
  // and the root part still sounds.
  Car* third = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  third->m_networkId = 40;
  CarPart* root = third->PartAt(0);
  root->m_networkId = 41;
  Car::DetachRecord info;
  info.present = true;
  info.value = 300;
  info.flags[2] = true;
  m_sent.clear();
  m_death.sounds = 0;
  third->DetachParts(root, true, nullptr, 0, -1, kCarNotePartsDetached, info);
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0].number, static_cast<u32>(kCarNotePartsDetached));
  EXPECT_TRUE(m_sent[0].readable);
  EXPECT_EQ(m_sent[0].entity, 41);
  EXPECT_EQ(m_death.sounds, 1u);
  root->m_networkId = kNoNetworkId;
}

TEST_F(CarDamage, TheCabinPerkScalesTheSuicideDelay) {
  StartYard();
  CarPerkNumbers::Install();  // the game logic's start-up installs it too; a second call changes nothing
  const struct {
    const char* perk;
    f32 delay;
  } cases[] = {{nullptr, 10.0f}, {"SlowFuse", 15.0f}, {"QuickFuse", 5.0f}, {"NoSuchPerk", 10.0f}};
  f32 x = 0.0f;
  for (const auto& c : cases) {
    Car* car = MakeOf("HealthyCar", Vec3(x += 10.0f, 0.3f, 0));
    ASSERT_NE(car, nullptr);
    if (c.perk) {
      DamageItems::ItemRef item;
      item.name = NameTable::Intern("TestCabin");
      item.qualifier = NameTable::Intern(c.perk);
      SetEntityKepItem(car->PartAt(0), item);
    }
    EXPECT_FLOAT_EQ(car->GetSuicideDelay(), c.delay) << (c.perk ? c.perk : "none");
  }
  // The same table answers the modules' perk reads by name, and nothing for a key it lacks.
  f32 v = 0.0f;
  EXPECT_TRUE(CarPerkNumbers::PerkFloat(NameTable::Intern("SlowFuse"), "suicide_delay_mul", &v));
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FALSE(CarPerkNumbers::PerkFloat(NameTable::Intern("SlowFuse"), "health_mul", &v));
  EXPECT_FALSE(CarPerkNumbers::PerkFloat(0, "suicide_delay_mul", &v));
  CarPerkNumbers::Remove();
}

i32 s_rulesState = -1, s_rulesKind = 0;
TEST_F(CarDamage, UnderRulesTheDelayedSuicideWaitsForTheActiveBattle) {
  StartYard();
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.rulesExist = [] { return true; };
  g.rulesBattleState = [] { return s_rulesState; };
  g.rulesGameplayKind = [] { return s_rulesKind; };
  // A car in a repair sequence waits too, under rules only.
  const struct {
    bool rules;
    i32 state, kind, repair;
    bool accepted;
  } cases[] = {{true, 4, 3, 0, false}, {true, 6, 3, 0, false}, {true, -1, 7, 0, false}, {true, 5, 3, 0, true},
               {true, 2, 0, 0, true},  {true, 5, 3, 2, false}, {false, 5, 3, 2, true}};
  f32 x = 0.0f;
  for (const auto& c : cases) {
    s_rulesState = c.state;
    s_rulesKind = c.kind;
    g.rulesExist = c.rules ? +[] { return true; } : +[] { return false; };
    Car* car = MakeOf("PlainCar", Vec3(x += 10.0f, 0.3f, 0));
    car->m_repairState = c.repair;
    car->RequestDelayedSuicide();
    EXPECT_EQ(car->m_suicidePending, c.accepted) << c.rules << " " << c.state << " " << c.kind << " " << c.repair;
  }
  g = saved;
}

TEST_F(CarDamage, ACountdownOrAHitCutsARunningSpyCabinShort) {
  StartYard();
  PerkDef spy;
  spy.mechanics = PerkMechanic::SPY_CABIN;
  spy.perk_time = 4.0f;
  const f64 now = g_FrameTimer.gameTime;
  Car* counting = MakeOf("HealthyCar");
  Car* hit = MakeOf("HealthyCar", Vec3(10, 0.3f, 0));
  Car* spent = MakeOf("HealthyCar", Vec3(20, 0.3f, 0));
  for (Car* c : {counting, hit, spent}) {
    c->perk.def = &spy;
    c->perk.stack = 1;
    c->perk.timer = now + 10.0;
  }
  spent->perk.timer = now - 1.0;  // run out: left to the perk's own update
  counting->StartSuicideCountdown(3.0f);
  HealthComponent::ApplyDamageToEntity(hit, DamageInfo(counting, counting, 10.0f, DMG_DIRECT));
  spent->StartSuicideCountdown(3.0f);
  for (Car* c : {counting, hit}) {
    EXPECT_EQ(c->perk.stack, 0);
    EXPECT_DOUBLE_EQ(c->perk.timer, now + 4.0);
  }
  EXPECT_EQ(spent->perk.stack, 1);
  EXPECT_DOUBLE_EQ(spent->perk.timer, now - 1.0);
  for (Car* c : {counting, hit, spent}) c->perk.def = nullptr;
}

TEST_F(CarDamage, ADynamoAttackerScalesItsEnergyDamage) {
  StartYard();
  Car* victim = MakeOf("HealthyCar");
  Car* dynamo = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  CarHeroDef hero;
  hero.mechanics = CarHeroMechanics::Dynamo;
  hero.activation_threshold = 100.0f;
  dynamo->m_hero.def = &hero;
  const struct {
    bool active;
    f32 energy;
    bool manual;
    f32 mul;
    u32 flags;
    f32 taken;
  } cases[] = {
      {true, 0.0f, false, -0.5f, DMG_ENERGY, 100.0f / 1.5f},
      {false, 100.0f, false, -0.5f, DMG_ENERGY, 100.0f / 1.5f},  // ready without a manual trigger
      {false, 100.0f, true, -0.5f, DMG_ENERGY, 100.0f},
      {false, 50.0f, false, -0.5f, DMG_ENERGY, 100.0f},
      {true, 0.0f, false, -0.5f, DMG_DIRECT, 100.0f},
      {true, 0.0f, false, -0.5f, DMG_ENERGY | DMG_IGNORE_DAMAGE_SCALE, 100.0f},
      {true, 0.0f, false, 0.5f, DMG_ENERGY, 150.0f},
  };
  for (const auto& c : cases) {
    dynamo->m_hero.active = c.active;
    dynamo->m_hero.energy = c.energy;
    hero.manual_trigger = c.manual;
    hero.hero_damage_mul = c.mul;
    DamageInfo result;
    HealthComponentType::Get(victim)->ComputeDamage(DamageInfo(dynamo, dynamo, 100.0f, c.flags), result);
    EXPECT_NEAR(result.amount, c.taken, 1e-3f) << c.active << c.energy << c.manual << c.flags;
  }
  // Another hero gives nothing.
  hero.mechanics = CarHeroMechanics::Sniper;
  dynamo->m_hero.active = true;
  DamageInfo result;
  HealthComponentType::Get(victim)->ComputeDamage(DamageInfo(dynamo, dynamo, 100.0f, DMG_ENERGY), result);
  EXPECT_FLOAT_EQ(result.amount, 100.0f);
  dynamo->m_hero = CarHeroState();
}

TEST_F(CarDamage, HeroesAnswerTheHitsTheirCarTakesAndDeals) {
  StartYard();
  Car* victim = MakeOf("HealthyCar");
  Car* enemy = MakeOf("PlainCar", Vec3(10, 0.3f, 0));
  Car* ally = MakeOf("PlainCar", Vec3(-10, 0.3f, 0));
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  victim->SetRelationshipGroup(1);
  ally->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(2);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  using H = CarHeroMechanics;
  CarHeroDef hero;
  hero.activation_threshold = 100.0f;
  hero.progress_unit = 30.0f;
  hero.delay = 4.0f;
  hero.penalty = 20.0f;
  // The damaged car's hero: the energy after one hit, whether it is on, and whether its own handle
  // waits (the penalty the frame rules read).
  const struct {
    H mechanics;
    Car* by;
    f32 energy;
    bool active;
    f32 energyAfter;
    bool activeAfter;
    bool ownWaits;
  } taken[] = {
      {H::Armor, enemy, 10.0f, false, 40.0f, false, true},
      {H::Armor, enemy, 80.0f, false, 100.0f, true, true},  // charged to the threshold: on
      {H::Armor, ally, 10.0f, false, 10.0f, false, false},  // only an enemy car's hit counts
      {H::Pointer, enemy, 50.0f, false, 50.0f, false, true},
      {H::Pointer, ally, 50.0f, false, 50.0f, false, false},
      {H::Ninja, ally, 50.0f, false, 50.0f, false, true},
      {H::HawkEye, ally, 90.0f, true, 20.0f, false, false},  // below the threshold: off
      {H::Sniper, enemy, 50.0f, false, 50.0f, false, false},
  };
  for (const auto& c : taken) {
    hero.mechanics = c.mechanics;
    victim->m_hero = CarHeroState();
    victim->m_hero.def = &hero;
    victim->m_hero.energy = c.energy;
    victim->m_hero.active = c.active;
    HealthComponent::SetHealth(victim, 1000.0f);
    HealthComponent::ApplyDamageToEntity(victim, DamageInfo(c.by, c.by, 10.0f, DMG_DIRECT));
    const int row = static_cast<int>(&c - taken);
    EXPECT_FLOAT_EQ(victim->m_hero.energy, c.energyAfter) << row;
    EXPECT_EQ(victim->m_hero.active, c.activeAfter) << row;
    EXPECT_EQ(!victim->m_hero.IsTargetReady(victim->Handle(), g_FrameTimer.gameTime), c.ownWaits) << row;
  }
  victim->m_hero = CarHeroState();
  // The dealing car's hero: a Bomber charges once per victim and takes it as its target; a charged
  // Dynamo's energy hit turns it on.
  CarHeroDef bomber = hero;
  bomber.mechanics = H::Bomber;
  enemy->m_hero.def = &bomber;
  enemy->m_hero.energy = 0.0f;
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(enemy, enemy, 10.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(enemy->m_hero.energy, 30.0f);
  EXPECT_EQ(enemy->m_hero.GetTargetHandle(), victim->Handle());
  enemy->m_hero.SetTargetCooldown(victim->Handle(), 5.0f, -1, 0);
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(enemy, enemy, 10.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(enemy->m_hero.energy, 30.0f);
  CarHeroDef dynamo = hero;
  dynamo.mechanics = H::Dynamo;
  enemy->m_hero = CarHeroState();
  enemy->m_hero.def = &dynamo;
  enemy->m_hero.energy = 100.0f;
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(enemy, enemy, 10.0f, DMG_DIRECT));
  EXPECT_FALSE(enemy->m_hero.active);
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(enemy, enemy, 10.0f, DMG_ENERGY));
  EXPECT_TRUE(enemy->m_hero.active);
  enemy->m_hero = CarHeroState();
}

// The car spawning service as the nested car's spawn sees it: each spawn makes a plain car where it
// is asked for and records the call.
struct RecordingSpawning : CarSpawning {
  std::function<Car*(const Transform&)> make;
  std::vector<std::string> calls;
  bool LoadDesignFromFile(StringView path, u32& design) override {
    calls.push_back("load " + std::string(path.ptr, path.len));
    design = 42;
    return true;
  }
  EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& t, const PlayerCarOptions& options) override {
    calls.push_back("player " + std::to_string(slot) + " " + std::to_string(design) +
                    (options.storeDesign ? " stored" : "") + (options.handOver ? " handed over" : ""));
    return make(t);
  }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView path, StringView, const Transform& t, bool) override {
    calls.push_back("file " + std::string(path.ptr, path.len));
    return make(t);
  }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnMob(StringView, const Transform&, i32, bool) override { return nullptr; }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
};

// A carrier of a nested design keeps it from its spawn to its death: the frame's collection of unused
// designs leaves it, the death finds it without loading it again, and once the carrier is dead the
// design goes.
TEST_F(CarDamage, ACarrierKeepsItsNestedDesignFromItsSpawnToItsDeath) {
  Put("designs/pup.xml", "<CarDesign name='pup'><Part id='cabin'/></CarDesign>");
  StartYard();
  BattleScriptEvents::Install();
  RecordingSpawning spawning;
  spawning.make = [&](const Transform& t) { return MakeOf("PlainCar", t.position); };
  CarSpawning* savedSpawning = CarSpawning::Get();
  CarSpawning::Install(&spawning);
  const u32 loadsBefore = CarDesignAssetManager::LoadsStarted();
  Car* carrier = MakeOf("NestingCar", Vec3(20, 0.3f, 0));
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loadsBefore + 1) << "the spawn starts the load";
  {
    CarDesignAssetRef wait = CarDesignAssetManager::Acquire(SharedString("designs/pup.xml"), false);
    ASSERT_TRUE(wait && wait->Loaded());
  }
  CarDesignAssetManager::Collect();
  carrier->Suicide(false, false, false);
  EXPECT_EQ(spawning.calls, std::vector<std::string>{"file designs/pup.xml"});
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loadsBefore + 1) << "the death loaded the design again";
  CarSpawning::Install(savedSpawning);
  CarDesignAssetManager::Collect();
  CarDesignAssetRef again = CarDesignAssetManager::Acquire(SharedString("designs/pup.xml"), false);
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loadsBefore + 2) << "the dead carrier still kept the design";
}

TEST_F(CarDamage, AKilledCarGivesWayToTheNestedCarOfItsDesignFile) {
  Put("designs/pup.xml", "<CarDesign name='pup'><Part id='cabin'/></CarDesign>");
  StartYard();
  BattleScriptEvents::Install();  // the game's death services
  RecordingSpawning spawning;
  Car* made = nullptr;
  spawning.make = [&](const Transform& t) {
    made = MakeOf("PlainCar", t.position);
    return made;
  };
  CarSpawning* savedSpawning = CarSpawning::Get();
  CarSpawning::Install(&spawning);
  auto savedControl = Gameplay().controllingPlayer;
  // A design file that is not there gives no nested car: the car stays as a wreck.
  Car* first = MakeOf("LostNestingCar", Vec3(0, 0.3f, 0));
  first->Suicide(false, false, false);
  EXPECT_TRUE(spawning.calls.empty());
  EXPECT_TRUE(first->m_wreck);
  CarDesignAssetRef loaded = CarDesignAssetManager::Acquire(SharedString("designs/pup.xml"), false);
  ASSERT_TRUE(loaded && loaded->Loaded());
  // Loaded: a car of no player stands 1 m above the dead one, set up as its nested car; no wreck.
  Car* second = MakeOf("NestingCar", Vec3(20, 0.3f, 0));
  second->SetRelationshipGroup(4);
  second->Suicide(false, false, false);
  ASSERT_EQ(spawning.calls, std::vector<std::string>{"file designs/pup.xml"});
  ASSERT_NE(made, nullptr);
  EXPECT_NEAR((made->GetTransform().position - Vec3(20, 1.3f, 0)).Length(), 0.0f, 1e-4f);
  EXPECT_EQ(second->m_damage.nestedCar, made->Handle());
  EXPECT_EQ(made->RelationshipGroup(), 4);
  EXPECT_FALSE(second->m_wreck);
  // A player's car: the slot's new car, handed over by the dead one; the slot's stored design left alone.
  spawning.calls.clear();
  Gameplay().controllingPlayer = [](const EngineEntity*) { return 3; };
  Car* third = MakeOf("NestingCar", Vec3(40, 0.3f, 0));
  third->Suicide(false, false, false);
  Gameplay().controllingPlayer = savedControl;
  EXPECT_EQ(spawning.calls, (std::vector<std::string>{"load designs/pup.xml", "player 3 42 handed over"}));
  // A despawn never gives way to a nested car.
  spawning.calls.clear();
  Car* fourth = MakeOf("NestingCar", Vec3(60, 0.3f, 0));
  fourth->Suicide(false, false, true);
  EXPECT_TRUE(spawning.calls.empty());
  CarSpawning::Install(savedSpawning);
  // The kills hold no design after them: once its last holder lets go, the design is collected and a
  // new request loads it afresh.
  loaded = CarDesignAssetRef();
  CarDesignAssetManager::Collect();
  const u32 loadsBefore = CarDesignAssetManager::LoadsStarted();
  CarDesignAssetRef again = CarDesignAssetManager::Acquire(SharedString("designs/pup.xml"), false);
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loadsBefore + 1) << "the killed cars still held the design";
}

TEST_F(CarDamage, TheRiderDiesWithTheCarAndThePlayersSpreesEnd) {
  StartYard();
  BattleScriptEvents::Install();  // the game's death services
  const bool ownLog = CombatLog::Get() == nullptr;
  if (ownLog) CombatLog::Create();
  CombatLog* log = CombatLog::Get();
  Car* car = MakeOf("PlainCar");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  EngineEntity* rider = Make("Walker", At(Vec3(0, 0.3f, 0)), nullptr);
  ASSERT_NE(AsCharacter(rider), nullptr);
  rider->m_setupFlags &= static_cast<u8>(~kEntityDamageable);  // its suicide makes it damageable
  car->m_driver = Game::MakeEntityReference(rider);
  // A spree of slot 3 runs, and one of slot 4.
  EXPECT_EQ(log->CountSpree(0, 3), 1u);
  EXPECT_EQ(log->CountSpree(0, 3), 2u);
  EXPECT_EQ(log->CountSpree(0, 4), 1u);
  {
    LogCapture errors(LOG_ERROR);
    car->Suicide(false, false, false);
    EXPECT_TRUE(errors.Has(LOG_ERROR, "Character suicides but undamageable"));
  }
  EXPECT_TRUE(AsCharacter(rider)->IsDead());
  EXPECT_EQ(log->CountSpree(0, 3), 1u);  // started afresh
  EXPECT_EQ(log->CountSpree(0, 4), 2u);  // another player's goes on
  if (ownLog) CombatLog::Destroy();
}

TEST_F(CarDamage, TheSuicideExplosionSetsOffThePartsDeathBlowsOnce) {
  StartYard();
  Car* car = MakeOf("BlastCar", Vec3(0, 0.3f, 0), "BlastCabin");
  CarPart* charge = AsCarPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr));
  CarPart* inert = AsCarPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(charge));
  ASSERT_TRUE(car->AddPart(inert));
  charge->m_deathBlastDamage = 50.0f;
  charge->m_deathBlastRadius = 3.0f;
  car->Suicide(true, false, false);
  // The car's blast, then the charged part's own; the part without a blast adds none.
  ASSERT_EQ(m_blasts.blasts.size(), 2u);
  EXPECT_EQ(m_blasts.blasts[0].source, car);
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].damage, 200.0f);
  EXPECT_EQ(m_blasts.blasts[1].source, charge);
  EXPECT_FLOAT_EQ(m_blasts.blasts[1].damage, 50.0f);
  EXPECT_TRUE(charge->m_deathBlowEmitted);
  // A second explosion of the same car does nothing more.
  car->DoSuicideExplosion(DamageInfo(car, car, 0.0f, kDamageKillFlags));
  EXPECT_EQ(m_blasts.blasts.size(), 2u);
}

TEST_F(CarDamage, APetsExplosionTakesItsOwnersBroodmotherBonus) {
  StartYard();
  Car* owner = MakeOf("PlainCar", Vec3(0, 0.3f, 20));
  CarHeroDef hero;
  hero.mechanics = CarHeroMechanics::Broodmother;
  hero.hero_damage_mul = 0.5f;
  owner->m_hero.def = &hero;
  const struct {
    bool deployed, active;
    f32 damage;
  } cases[] = {{true, true, 300.0f}, {true, false, 200.0f}, {false, true, 200.0f}};
  f32 x = 0.0f;
  for (const auto& c : cases) {
    owner->m_hero.active = c.active;
    Car* pet = MakeOf("BlastCar", Vec3(x += 10.0f, 0.3f, 0), "BlastCabin");
    pet->m_deployedBySkill = c.deployed;
    pet->m_ownerCar = owner->Handle();
    m_blasts.blasts.clear();
    pet->Suicide(true, false, false);
    ASSERT_FALSE(m_blasts.blasts.empty());
    EXPECT_FLOAT_EQ(m_blasts.blasts[0].damage, c.damage) << c.deployed << c.active;
  }
  owner->m_hero = CarHeroState();
}

// What the blow effect player was handed last.
struct BlowSeen {
  u32 plays = 0;
  bool suicide = false, inAir = false;
  Vec3 velocity;
  f32 marker = 0.0f;  // the table's "marker", 0 without one
} s_blow;
void RecordBlow(const BlowEffectPlay& play) {
  ++s_blow.plays;
  s_blow.suicide = play.params.suicide;
  s_blow.inAir = play.params.inAir;
  s_blow.velocity = play.params.velocity;
  s_blow.marker = 0.0f;
  if (play.table) play.table->GetFloat("marker", s_blow.marker);
}

TEST_F(CarDamage, TheGamesDeathAnswersRumbleStunOutlineAndBlowForTheLocalViewer) {
  StartYard();
  BattleScriptEvents::Install();  // the game's answers in place of the recording ones
  const GameplayHooks savedGameplay = Gameplay();
  EngineEntity* viewer = Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr);
  viewer->m_localBoundsMin = Vec3(-1, -1, -2);
  viewer->m_localBoundsMax = Vec3(1, 1, 2);
  s_viewer = viewer;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_viewer; };
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem* rumble = RumbleSystem::Get();
  BlowEffects::SetPlayer(&RecordBlow);
  // The death rumble and "carOnDestroy" by the distance from the viewer: 1 - d/15, at least 0.1, none
  // past 15 m; "carOnStun" where the viewer's box is within the stun radius, by |3 - d| / 3.
  const f32 zs[] = {4.5f, 5.5f, 14.0f, 16.0f};
  for (f32 z : zs) {
    Car* car = MakeOf("PlainCar", Vec3(0, 0.3f, z));
    const Vec3 centre = car->GetWorldCenter();
    const f32 d = (centre - viewer->GetTransform().position).Length();
    rumble->EndFrame();
    car->PlayDeathBlow(nullptr, car->GetTransform(), Vec3(0, 0, 3), true, true, false, true);
    bool death = false;
    f32 destroy = -1.0f, stun = -1.0f;
    for (u32 i = 0; i < rumble->EventCount(); ++i) {
      const RumbleSystem::Event& e = rumble->EventAt(i);
      if (e.number == RUMBLE_DEATH) death = e.strength == 1.0f;
      if (e.number == RumbleSystem::kFeedbackBase + 6) destroy = rumble->FeedbackAt(i).strength;
      if (e.number == RumbleSystem::kFeedbackBase + 5) stun = rumble->FeedbackAt(i).strength;
    }
    EXPECT_EQ(death, d <= 15.0f) << z;
    if (d <= 15.0f) {
      EXPECT_NEAR(destroy, std::max(0.1f, (15.0f - d) / 15.0f), 1e-4f) << z;
    } else {
      EXPECT_LT(destroy, 0.0f) << z;
    }
    if (z < 5.0f) {
      EXPECT_NEAR(stun, std::fabs(3.0f - d) / 3.0f, 1e-4f) << z;
    } else {
      EXPECT_LT(stun, 0.0f) << z;
    }
    EXPECT_FLOAT_EQ(s_blow.velocity.z, 3.0f);
    EXPECT_FALSE(s_blow.suicide);
  }
  EXPECT_EQ(s_blow.plays, 4u);
  // The car's own outline goes with it; a wall-hacking cabin takes every other outline of the world.
  PerkDef wallHack;
  wallHack.mechanics = PerkMechanic::WALL_HACK;
  EngineEntity* marked = Make("Decor", At(Vec3(30, 0.3f, 0)), nullptr);
  for (bool hacking : {false, true}) {
    OutlineComponent* other = OutlineComponentType::GetOrAdd(marked);
    ASSERT_NE(other, nullptr);
    other->forcedOutline = true;
    Car* car = MakeOf("PlainCar", Vec3(40, 0.3f, hacking ? 10.0f : 0.0f));
    OutlineComponentType::GetOrAdd(car)->forcedOutline = true;
    if (hacking) car->perk.def = &wallHack;
    car->PlayDeathBlow(nullptr, car->GetTransform(), Vec3(), true, true, true, true);
    EXPECT_EQ(OutlineComponentType::Get(car), nullptr);
    EXPECT_EQ(OutlineComponentType::Get(marked)->forcedOutline, !hacking);
    car->perk.def = nullptr;
  }
  EXPECT_TRUE(s_blow.suicide);
  // The active effect overrides' blow table stands in for a plain car's, never for a pet's.
  ScriptTable table = ScriptTable::CreateTable(ScriptSystem::Get()->State());
  ScriptTable blow = ScriptTable::CreateTable(ScriptSystem::Get()->State());
  blow.SetNumber("marker", 7.0);
  table.SetTable("blow_effects", blow);
  OverrideEffectsDef festive;
  festive.table = table;
  const OverrideEffectsDef* savedOverride = ActiveOverrideEffects;
  ActiveOverrideEffects = &festive;
  for (bool pet : {false, true}) {
    Car* car = MakeOf("PlainCar", Vec3(60, 0.3f, pet ? 10.0f : 0.0f));
    car->m_deployedBySkill = pet;
    car->m_airborne = true;
    car->PlayDeathBlow(nullptr, car->GetTransform(), Vec3(), true, true, false, true);
    EXPECT_FLOAT_EQ(s_blow.marker, pet ? 0.0f : 7.0f);
    EXPECT_TRUE(s_blow.inAir);
  }
  ActiveOverrideEffects = savedOverride;
  BlowEffects::SetPlayer(&BlowEffects::Play);
  if (ownRumble) RumbleSystem::Destroy();
  Gameplay() = savedGameplay;
  s_viewer = nullptr;
}

TEST_F(CarDamage, WreckCopiesKeepToTheFramesBudgetAndAPlayersPadFeelsTheLoss) {
  StartYard();
  Car* car = MakeOf("PlainCar");
  std::vector<CarPart*> parts;
  for (int i = 0; i < 12; ++i) parts.push_back(AsCarPart(Make("Decor", At(Vec3(0.5f * i, 0.3f, 0)), nullptr)));
  // Quality 0: no copies (the sounds still play); 1: eight a frame; 2: up to 32; a new frame starts
  // a new count.
  const struct {
    i32 quality;
    u32 copies;
  } rows[] = {{0, 0}, {1, 8}, {2, 12}};
  const i32 savedQuality = cl_debrisQuality.Int();
  for (const auto& r : rows) {
    cl_debrisQuality.SetInt(r.quality);
    ++g_FrameTimer.frameCounter;
    m_death.debris = m_death.sounds = 0;
    car->DetachParts(nullptr, false, parts.data(), static_cast<u32>(parts.size()), -1, -1, Car::DetachRecord());
    EXPECT_EQ(m_death.debris, r.copies) << r.quality;
    EXPECT_EQ(m_death.sounds, 12u) << r.quality;
  }
  cl_debrisQuality.SetInt(1);
  car->DetachParts(nullptr, false, parts.data(), 1, -1, -1, Car::DetachRecord());
  EXPECT_EQ(m_death.debris, 12u);  // the frame's budget of 8 is spent
  ++g_FrameTimer.frameCounter;
  car->DetachParts(nullptr, false, parts.data(), 1, -1, -1, Car::DetachRecord());
  EXPECT_EQ(m_death.debris, 13u);
  cl_debrisQuality.SetInt(savedQuality);
  // "carOnPartDetach" for a player's car that loses parts to a root part: 0.2 a part, at most 2.
  const GameplayHooks saved = Gameplay();
  Gameplay().controllingPlayer = [](const EngineEntity*) { return 3; };
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem* rumble = RumbleSystem::Get();
  const struct {
    u32 count;
    bool root;
    f32 strength;  // negative: no feedback
  } cases[] = {{3, true, 0.6f}, {12, true, 2.0f}, {3, false, -1.0f}};
  for (const auto& c : cases) {
    rumble->EndFrame();
    car->DetachParts(c.root ? car->PartAt(0) : nullptr, false, parts.data(), c.count, -1, -1, Car::DetachRecord());
    f32 got = -1.0f;
    Vec3 at;
    for (u32 i = 0; i < rumble->EventCount(); ++i)
      if (rumble->EventAt(i).number == RumbleSystem::kFeedbackBase + 7) {
        got = rumble->FeedbackAt(i).strength;
        at = rumble->FeedbackAt(i).position;
      }
    EXPECT_NEAR(got, c.strength, 1e-5f) << c.count << c.root;
    if (c.strength > 0.0f) {
      EXPECT_NEAR(at.x, 0.25f * static_cast<f32>(c.count - 1), 1e-3f);
    }
  }
  if (ownRumble) RumbleSystem::Destroy();
  Gameplay() = saved;
}

f32 s_listenerSq = 0.0f, s_viewSq = 0.0f;

TEST_F(CarDamage, DetachSoundsNeedTheListenerNearAndCopiesNeedTheCarSeen) {
  StartYard();
  Car* car = MakeOf("PlainCar");
  std::vector<CarPart*> parts;
  for (int i = 0; i < 3; ++i) parts.push_back(AsCarPart(Make("Decor", At(Vec3(0.5f * i, 0.3f, 0)), nullptr)));
  const CarThinkHooks saved = CarThink();
  CarThink().listenerDistanceSq = [](const Vec3&) { return s_listenerSq; };
  CarThink().viewDistanceSq = [](const Vec3&) { return s_viewSq; };
  const struct {
    const char* what;
    bool hidden, drawn;
    f32 listenerSq, viewSq;
    bool sounds, copies;
  } rows[] = {
      {"near and shown", false, false, 100.0f, 100.0f, true, true},
      {"listener at 100 m", false, false, 10000.0f, 100.0f, true, true},
      {"listener beyond 100 m", false, false, 10001.0f, 100.0f, false, true},
      {"far and not drawn", false, false, 100.0f, 10001.0f, true, false},
      {"far but drawn", false, true, 100.0f, 10001.0f, true, true},
      {"hidden from this client", true, true, 0.0f, 0.0f, false, false},
  };
  const i32 savedQuality = cl_debrisQuality.Int();
  cl_debrisQuality.SetInt(2);
  for (const auto& r : rows) {
    ++g_FrameTimer.frameCounter;
    car->m_hiddenFromView = r.hidden;
    car->m_registrationVisible = r.drawn;
    s_listenerSq = r.listenerSq;
    s_viewSq = r.viewSq;
    m_death.debris = m_death.sounds = 0;
    car->DetachParts(nullptr, false, parts.data(), static_cast<u32>(parts.size()), -1, -1, Car::DetachRecord());
    EXPECT_EQ(m_death.sounds, r.sounds ? 3u : 0u) << r.what;
    EXPECT_EQ(m_death.debris, r.copies ? 3u : 0u) << r.what;
  }
  cl_debrisQuality.SetInt(savedQuality);
  car->m_hiddenFromView = false;
  CarThink() = saved;
}

// A script's detach sound override replaces each part's own detach sound; channel 13 first, then 14,
// and a third sound while both play is refused.
TEST_F(CarDamage, TheCarsDetachSoundOverrideReplacesThePartsOwn) {
  StartYard();
  FakeSoundSystem sound;
  struct Presentation final : GameCarDeathPresentation {} presentation;
  Car* car = MakeOf("PlainCar");
  CarPart* part = AsCarPart(Make("NoisyDecor", At(Vec3(3, 0.3f, 0)), nullptr));
  ASSERT_TRUE(car && part);
  const struct {
    const char* override;
    const char* cue;
  } rows[] = {{"", "snd_part_off"}, {"snd_script_off", "snd_script_off"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.override);
    car->StopAllSounds();
    for (FakeSoundSystem::Instance& i : sound.pool) i.state = CUE_INSTANCE_FREE;
    car->m_script.detachSoundOverride.Assign(StringView(row.override));
    EXPECT_TRUE(presentation.PlayPartDetachSound(*car, *part));
    EXPECT_TRUE(presentation.PlayPartDetachSound(*car, *part));
    EXPECT_FALSE(presentation.PlayPartDetachSound(*car, *part));
    const auto started = sound.Started();
    ASSERT_EQ(started.size(), 2u);
    for (const FakeSoundSystem::Instance* i : started) EXPECT_EQ(i->cue, NameTable::Intern(StringView(row.cue)));
  }
}

TEST_F(CarDamage, WreckCopiesTakeTheQualitysGroupAndTheirPartsDissolve) {
  const struct {
    i32 quality;
    u32 group;
  } groups[] = {{0, 5}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& g : groups) EXPECT_EQ(GameCarDeathPresentation::DebrisGroup(g.quality), g.group) << g.quality;
  StartYard();
  Car* car = MakeOf("PlainCar");
  CarPart* decor = AsCarPart(Make("Decor", At(Vec3(3, 0.3f, 0)), nullptr));
  CarPart* other = AsCarPart(Make("Decor", At(Vec3(4, 0.3f, 0)), nullptr));
  const struct {
    const char* what;
    EngineEntity* part;
    const CarPart* root;
    bool flag;
    u32 kind;
  } kinds[] = {
      {"a wheel", Make("TestWheel", At(Vec3(1, 0.3f, 0)), &m_wheel), nullptr, false, AutoRemoveList::FadeDissolveBurnWheel},
      {"a steering wheel", Make("TestSteering", At(Vec3(2, 0.3f, 0)), &m_wheel), nullptr, false,
       AutoRemoveList::FadeDissolveBurnWheel},
      {"a plain part", decor, nullptr, false, AutoRemoveList::FadeDissolveDefault},
      {"the root of a flagged loss", decor, decor, true, AutoRemoveList::FadeDissolveBurn},
      {"the root of an unflagged loss", decor, decor, false, AutoRemoveList::FadeDissolveDefault},
      {"another part of a flagged loss", other, decor, true, AutoRemoveList::FadeDissolveDefault},
      {"a part that burns", Make("BurningDecor", At(Vec3(5, 0.3f, 0)), nullptr), nullptr, false,
       AutoRemoveList::FadeDissolveBurn},
  };
  for (const auto& k : kinds) {
    ASSERT_NE(k.part, nullptr) << k.what;
    EXPECT_EQ(GameCarDeathPresentation::DebrisDissolveKind(*k.part, k.root, k.flag), k.kind) << k.what;
  }
  // The program's road: the detached part leaves a copy at its place, listed to fade as it dissolves.
  GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
  ASSERT_NE(services, nullptr);
  BattleScriptEvents::Install();
  const i32 savedQuality = cl_debrisQuality.Int();
  cl_debrisQuality.SetInt(2);
  ++g_FrameTimer.frameCounter;
  const u32 before = services->fades.Count();
  CarPart* const lost[] = {decor};
  car->DetachParts(decor, false, lost, 1, -1, -1, Car::DetachRecord());
  cl_debrisQuality.SetInt(savedQuality);
  CarDeathServices::Set(&m_death);
  ASSERT_EQ(services->fades.Count(), before + 1);
  const AutoRemoveList::Entry& entry = services->fades.At(before);
  EngineEntity* copy = EntityIdTable::Get(entry.entity);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, decor);
  EXPECT_NEAR((copy->GetTransform().position - decor->GetTransform().position).Length(), 0.0f, 1e-4f);
  EXPECT_EQ(entry.fadeType, static_cast<u32>(AutoRemoveList::FadeDissolveDefault));
}

// The copies a death leaves are plain entities of their own class, whose blocks the next death's
// copies take again, made anew at their own part's place.
TEST_F(CarDamage, ADeathsCopiesTakeTheBlocksOfCopiesGone) {
  StartYard();
  GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
  ASSERT_NE(services, nullptr);
  BattleScriptEvents::Install();
  const i32 savedQuality = cl_debrisQuality.Int();
  cl_debrisQuality.SetInt(2);
  Car* car = MakeOf("PlainCar");
  const auto copyOf = [&](CarPart* part) -> EngineEntity* {
    ++g_FrameTimer.frameCounter;
    const u32 before = services->fades.Count();
    CarPart* const lost[] = {part};
    car->DetachParts(part, false, lost, 1, -1, -1, Car::DetachRecord());
    return services->fades.Count() == before + 1 ? EntityIdTable::Get(services->fades.At(before).entity) : nullptr;
  };
  CarPart* first = AsCarPart(Make("Decor", At(Vec3(3, 0.3f, 0)), nullptr));
  CarPart* second = AsCarPart(Make("BurningDecor", At(Vec3(-6, 0.3f, 2)), nullptr));
  EngineEntity* copy = copyOf(first);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetClass(), &GameCarDeathPresentation::DebrisClass());
  EXPECT_EQ(Rtti::RoomMade(GameCarDeathPresentation::DebrisClass()), kMostDebrisCopiesAFrame);
  EXPECT_TRUE(copy->IsA(BaseEntity::s_class));
  const void* block = copy;
  const EntityHandle gone = copy->Handle();
  copy->Remove();
  GameLogic::MainWorld()->Container().SweepPendingDeletes();
  ASSERT_EQ(EntityIdTable::Get(gone), nullptr);
  EngineEntity* again = copyOf(second);
  cl_debrisQuality.SetInt(savedQuality);
  CarDeathServices::Set(&m_death);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<const void*>(again), block);
  EXPECT_FALSE(again->IsRemoved());
  EXPECT_NEAR((again->GetTransform().position - second->GetTransform().position).Length(), 0.0f, 1e-4f);
  EXPECT_NE(again->Handle(), gone);
  EXPECT_EQ(again->Parent(), nullptr);
}

// Once a level has loaded, its physics keeps room for the bodies of the most copies one frame makes on
// top of the bodies it holds, however few those are.
TEST_F(CarDamage, ALoadedLevelsPhysicsKeepsRoomForADeathsCopies) {
  StartYard();
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  ASSERT_NE(physics, nullptr);
  BattleScriptEvents::Install();
  BattleScriptEvents::Install();  // installed again, the level still tells it once
  LevelListeners::NotifyLoaded(LevelLoadRequest{});
  physics->Step(1.0f / 30.0f);
  u32 bodies = 0;
  const btCollisionObjectArray& objects = physics->Dynamics()->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) bodies += btRigidBody::upcast(objects[i]) ? 1u : 0u;
  EXPECT_LT(bodies, kMostDebrisCopiesAFrame);  // twice the yard's bodies would not hold the copies
  EXPECT_GE(physics->BodyRoom(), bodies + kMostDebrisCopiesAFrame);
}

// The precache reads every key a death reads later, on the server and on a client's replay, with the
// game's presentation: the first death of a battle makes no key string (none of these definitions has
// the keys a death asks for).
TEST_F(CarDamage, AfterThePrecacheADeathReadsNoKeyForTheFirstTime) {
  StartYard();
  BattleScriptEvents::Install();
  CarViewAnswers::Install();
  const i32 savedQuality = cl_debrisQuality.Int();
  cl_debrisQuality.SetInt(2);
  CarDamageVariables::wreck.SetInt(0);  // the parts fly off and leave copies
  Car* car = MakeOf("PlainCar");
  ASSERT_NE(car, nullptr);
  car->m_networkId = 5;
  ASSERT_TRUE(car->AddPart(Make("Decor", At(Vec3(0.5f, 0.3f, 0)), nullptr)));
  CarPart* multi = car->PartAt(car->PartCount() - 1);
  ASSERT_TRUE(MultiPartComponentType::GetOrAdd(multi)->AddSubPart(Make("Decor", At(Vec3(0.5f, 0.3f, 0)), nullptr)->Handle()));
  Car* replica = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  ASSERT_NE(replica, nullptr);
  lua_State* L = car->Def()->scriptTable->State();
  PreservedAssetSet set;
  for (const char* name : {"PlainCar", "TestCabin", "Decor"})
    PrecacheHandlerTable::Precache(set, *EntityDefTable::Get()->Find(NameTable::Intern(name)), nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  // The wall hack's walk over the parts.
  ASSERT_NE(CarBehaviour().alwaysHidden, nullptr);
  EXPECT_FALSE(CarBehaviour().alwaysHidden(*multi));
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << "wall hack";
  // A part's own death while its car lives (its death spells).
  CarPart* lost = AsCarPart(Make("Decor", At(Vec3(-0.5f, 0.3f, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(lost));
  const DamageInfo shot(replica, replica, 50.0f, DMG_DIRECT);
  car->RemovePart(lost, &shot, false);  // as the part's died listener does
  EXPECT_FALSE(car->HasPart(lost));
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << "a part's death";
  // The server's kill: scoring hooks, the death blow, the detach, the copies and their effects.
  ++g_FrameTimer.frameCounter;
  const u32 fades = FindGameEntityServices(GameLogic::MainWorld())->fades.Count();
  HealthComponent::ApplyDamageToEntity(car, DamageInfo(replica, replica, 500.0f, DMG_DIRECT));
  EXPECT_TRUE(car->IsKilled());
  EXPECT_GT(FindGameEntityServices(GameLogic::MainWorld())->fades.Count(), fades);  // copies were made
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << "kill";
  // A client's replay of the death blow and of both kinds of blast push.
  replica->m_stateFlags |= ENTITY_REPLICA;
  CarNotificationEvent e{};
  e.number = kCarNoteDeathBlow;
  e.entity = -1;
  e.transform = replica->GetTransform();
  e.bits[0] = e.bits[1] = true;
  BitStream blow;
  ASSERT_TRUE(WriteCarNotification(e, blow));
  replica->OnEntityNotification(kCarNoteDeathBlow, blow);
  for (u8 kind : {u8(0), u8(1)}) {
    e.number = kCarNoteBlastPush;
    e.byteValue = kind;
    BitStream push;
    ASSERT_TRUE(WriteCarNotification(e, push));
    replica->OnEntityNotification(kCarNoteBlastPush, push);
  }
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << "replay";
  replica->m_stateFlags &= ~ENTITY_REPLICA;
  CarDamageVariables::wreck.SetInt(1);
  cl_debrisQuality.SetInt(savedQuality);
  CarDeathServices::Set(&m_death);
}

TEST_F(CarDamage, TheRulesScoreThePartsThatLeaveWithAKilledCar) {
  StartYard();
  if (GameplayRules_Kep::Current()) GTEST_SKIP() << "the level runs its own rules";
  BattleScriptEvents::Install();
  const GameplayHooks saved = Gameplay();
  Gameplay().rulesExist = [] { return true; };
  auto rules = std::make_unique<GameplayRules_Kep>();
  // A mob car (no player) killed by player 0's car: its important parts with an item count, the
  // others count as not important.
  Car* killer = MakeOf("PlainCar", Vec3(20, 0.3f, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(killer, 0));
  PlayerTable::At(0).relationshipGroup = 1;
  Car* mob = MakeOf("PlainCar");
  mob->SetRelationshipGroup(2);
  CarPart* gun = AsCarPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr));
  CarPart* trim = AsCarPart(Make("Decor", At(Vec3(0, 0.3f, 0)), nullptr));
  ASSERT_TRUE(mob->AddPart(gun));
  ASSERT_TRUE(mob->AddPart(trim));
  gun->m_important = true;
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("TestGun");
  SetEntityKepItem(gun, item);
  mob->PartAt(0)->m_important = false;
  HealthComponent::ApplyDamageToEntity(mob, DamageInfo(killer, killer, 1000.0f, DMG_DIRECT));
  ASSERT_TRUE(mob->IsKilled());
  EXPECT_EQ(rules->m_playerStats[0].mobPartsDetached, 1);
  EXPECT_EQ(rules->m_playerStats[0].mobPartsDetachedNotImportant, 2);
  rules.reset();
  PlayerTable::Clear();
  Gameplay() = saved;
}

}  // namespace cardamage_test
}  // namespace Game_Car_CarDamage_test
