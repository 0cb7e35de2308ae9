// The skill module base on a car in a running game logic: the cooldown and work lengths under the perk
// and pending modifiers, the queries, the AI hint gate and autonomous use, the fire group's road to
// RequestActivation, the snapshot record between two copies and the four event notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/CarParts/Hooks/ItemSubtypes.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/SkillTimer.h"
#include "GameShared/CarHeroDef.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

extern CVar car_leviathanWeaponGroups;

namespace Game_Skills_CarSkill_test {

// A module that answers its activation by a work period and counts the requests, with a hint that the
// test switches.
class ProbeSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  ProbeSkill() { SetClass(&s_class); }
  bool RequestActivation(bool pressed) override {
    ++requests;
    lastPressed = pressed;
    StartWork(4.0f, 0.0f);
    return true;
  }
  i32 GetAiActivationHint(const Car&) const override { return hint; }
  f32 GetAiHintDelay() const override { return delay; }
  i32 hint = kAiHintDamage;
  f32 delay = 0.0f;
  u32 requests = 0;
  bool lastPressed = false;
};
DURN_RTTI_CLASS(ProbeSkill, CarSkill);

namespace {

const char* const kSkillDefs = R"(
Def.Skill = { class = "CarSkill", explosive_when_active = true, disable_stealth = true,
              activate_sound = "act", deactivate_sound = "deact" }
Def.Probe = { class = "ProbeSkill" }
Def.TimedSkill = { class = "CarSkill", item_type = "major_car_part", subtype = "Wheel", cooldown = 4, work_time = 2,
                   score_damage_coef = 0.5 }
Def.FixedSkill = { class = "CarSkill", item_type = "major_car_part", cooldown = 6, fixed_cooldown = true }
Def.BadSkill = { class = "CarSkill", item_type = "major_car_part", cooldown = -1, work_time = 3 }
Def.UntimedSkill = { class = "CarSkill", item_type = "major_car_part" }
CarHero = { Tuner = { cooldown_mul = 1, work_time_mul = 3 }, Slacker = { work_time_mul = -1 } }
)";

bool g_hintHolds = false;

class CarSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Rtti::RegisterClass(&CarSkill::s_class);
    Rtti::RegisterClass(&ProbeSkill::s_class);
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSkillDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    g_hintHolds = false;
    GetCarSkillServices().evaluateAiHint = [](Car&, const EngineEntity&, i32, f32, i32) { return g_hintHolds; };
  }
  void TearDown() override {
    GetCarSkillServices() = CarSkillServices{};
    car_leviathanWeaponGroups.SetInt(0);
    CarFixture::TearDown();
  }
  CarSkill* Skill(const char* def, Car* car = nullptr) {
    CarSkill* s = AsCarSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr) << def;
    if (s && car) {
      EXPECT_TRUE(car->AddPart(s));
    }
    return s;
  }
};

TEST_F(CarSkillTest, SpawnSetsModuleGroupAndInitialTimer) {
  CarSkill* s = Skill("Skill");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(s), 5u);
  EXPECT_EQ(s->timer.cooldownEnd, 0.0);
  EXPECT_EQ(s->timer.workEnd, 0.0);
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(s->DisablesStealth());
}

// Base cooldown 10 s: the perk bonus divides, the pending add multiplies, both are consumed once.
TEST_F(CarSkillTest, CooldownUnderPerkAndPendingModifiers) {
  CarSkill* s = Skill("Skill");
  ASSERT_NE(s, nullptr);
  s->timer.cooldown = 10.0f;
  s->perkCooldownMul = 0.25f;
  s->perk.value = 2.0f;
  s->m_perkDefIndex = 0;
  s->m_perkMechanics = 118;  // value perk: bonus = 2 * 0.25
  s->UpdatePerk();
  s->StartCooldown();
  EXPECT_NEAR(s->GetCooldownLeft(), 10.0f / 1.5f, 1e-3f);
  EXPECT_NEAR(s->GetCooldownTime(), 6.667f, 1e-3f);

  s->PendingPerkTotals() = CarSkillPerkTotals{-1.0f, 1.0f, 0.0f};
  s->m_perkMechanics = 0;
  s->UpdatePerk();
  s->StartCooldown();
  EXPECT_NEAR(s->GetCooldownLeft(), 5.0f, 1e-4f);
  EXPECT_EQ(s->PendingPerkTotals().first, 0.0f);
  EXPECT_EQ(s->PendingPerkTotals().product, 1.0f);
  s->StartCooldown();  // neutral pending values again
  EXPECT_NEAR(s->GetCooldownLeft(), 10.0f, 1e-4f);

  // A fixed cooldown ignores every modifier and leaves the pending values alone.
  s->timer.fixedCooldown = true;
  s->PendingPerkTotals() = CarSkillPerkTotals{-1.0f, 0.5f, 2.0f};
  s->StartCooldown();
  EXPECT_NEAR(s->GetCooldownLeft(), 10.0f, 1e-4f);
  EXPECT_EQ(s->PendingPerkTotals().first, -1.0f);
  EXPECT_EQ(s->PendingPerkTotals().second, 2.0f);
}

// The item table the start-up installs gives a skill its lengths from its item's definition; the
// bonuses act on them unless the definition fixes them. A name that is no item keeps the defaults.
TEST_F(CarSkillTest, TheItemsDefinitionGivesTheTimersLengths) {
  CarPerkNumbers::Install();
  const struct {
    const char* def;
    f32 cooldown, workTime;  // with a cooldown bonus of 1 (factor 2) and 1 s more work
  } cases[] = {{"TimedSkill", 8.0f, 3.0f},  {"FixedSkill", 6.0f, 11.0f}, {"BadSkill", 2.0f, 4.0f},
               {"UntimedSkill", 2.0f, 11.0f}, {"Skill", 1.0f, 10.0f}};
  for (const auto& c : cases) {
    CarSkill* s = Skill(c.def);
    ASSERT_NE(s, nullptr) << c.def;
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(c.def);
    SetEntityKepItem(s, item);
    SkillTimingArgs args;
    args.extra[1] = 1.0f;
    args.extra[2] = 1.0f;
    s->ReadPartParams(args);
    EXPECT_FLOAT_EQ(s->timer.cooldown, c.cooldown) << c.def;
    EXPECT_FLOAT_EQ(s->timer.workTime, c.workTime) << c.def;
    EXPECT_EQ(s->timer.fixedCooldown, std::string(c.def) == "FixedSkill") << c.def;
  }
  SkillTimingItem wheel;
  ASSERT_TRUE(CarPerkNumbers::SkillTimingItemOf(NameTable::Intern("TimedSkill"), &wheel));
  const i32 subtype = ItemSubtypes::OfItem("TimedSkill");
  ASSERT_GE(subtype, 0);
  EXPECT_EQ(wheel.category, 1u << subtype);
  EXPECT_FALSE(CarPerkNumbers::SkillTimingItemOf(NameTable::Intern("NoSuchItem"), &wheel));

  // The same definitions weight the damage an item deals in the assist bookkeeping.
  DamageItems::ItemRef timed, untimed;
  timed.name = NameTable::Intern("TimedSkill");
  untimed.name = NameTable::Intern("UntimedSkill");
  ASSERT_NE(Gameplay().itemScoreCoef, nullptr);
  // The weight's key is read with the definitions' precache: an item without one, first dealing damage
  // mid-battle, reads no key for the first time (which would make its string then).
  const EntityDef* untimedDef = EntityDefTable::Get()->Find(untimed.name);
  ASSERT_NE(untimedDef, nullptr);
  PrecacheKeyReads::Run(*untimedDef);
  lua_State* L = ScriptSystem::Get()->State();
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_FLOAT_EQ(Gameplay().itemScoreCoef(untimed), 1.0f);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
  EXPECT_FLOAT_EQ(Gameplay().itemScoreCoef(timed), 0.5f);
  EXPECT_FLOAT_EQ(Gameplay().itemScoreCoef(untimed), 1.0f);
  CarPerkNumbers::Remove();
  EXPECT_EQ(SkillTimingHooks().itemDefinition, nullptr);
}

// The car's hero is the skill timer's modifier definition: a parts refresh reads its "cooldown_mul" and
// "work_time_mul" into every module's lengths, a key restricted to item subtypes only for their items.
TEST_F(CarSkillTest, ThePartsRefreshTakesTheCarsHeroIntoTheTimer) {
  CarPerkNumbers::Install();
  const i32 wheelSubtype = ItemSubtypes::OfItem("TimedSkill");
  ASSERT_GE(wheelSubtype, 0);
  ASSERT_LT(wheelSubtype, 32);
  ScriptTable heroes;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("CarHero", heroes));
  // The same table restricted to the items' subtype and to another one.
  CarHeroDef matching, elsewhere, slacker;
  ASSERT_TRUE(heroes.GetTable("Tuner", matching.params));
  ASSERT_TRUE(heroes.GetTable("Tuner", elsewhere.params));
  ASSERT_TRUE(heroes.GetTable("Slacker", slacker.params));
  matching.restrictions.PushBack({NameTable::Intern("cooldown_mul"), u64{1} << wheelSubtype});
  elsewhere.restrictions.PushBack({NameTable::Intern("cooldown_mul"), u64{1} << (wheelSubtype + 1)});
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarSkill* wheel = Skill("TimedSkill", car);    // cooldown 4 s, work 2 s
  CarSkill* plain = Skill("UntimedSkill", car);  // 1 s, 10 s
  ASSERT_NE(wheel, nullptr);
  ASSERT_NE(plain, nullptr);
  for (CarSkill* s : {wheel, plain}) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(s == wheel ? "TimedSkill" : "UntimedSkill");
    SetEntityKepItem(s, item);
  }
  const struct {
    const CarHeroDef* hero;
    const char* label;
    f32 wheelCooldown, wheelWork, plainCooldown, plainWork;
  } cases[] = {{&matching, "restricted to their subtype", 8.0f, 8.0f, 2.0f, 40.0f},
               {&elsewhere, "restricted to another subtype", 4.0f, 8.0f, 1.0f, 40.0f},
               {&slacker, "a negative work modifier", 4.0f, 1.0f, 1.0f, 5.0f},
               {nullptr, "(none)", 4.0f, 2.0f, 1.0f, 10.0f}};
  for (const auto& c : cases) {
    car->m_hero.def = c.hero;
    car->RefreshParts(false);
    EXPECT_FLOAT_EQ(wheel->timer.cooldown, c.wheelCooldown) << c.label;
    EXPECT_FLOAT_EQ(wheel->timer.workTime, c.wheelWork) << c.label;
    EXPECT_FLOAT_EQ(plain->timer.cooldown, c.plainCooldown) << c.label;
    EXPECT_FLOAT_EQ(plain->timer.workTime, c.plainWork) << c.label;
  }
  car->m_hero.def = nullptr;
  CarPerkNumbers::Remove();
  EXPECT_EQ(GetCarSkillServices().carTimingArgs, nullptr);
  EXPECT_EQ(SkillTimingHooks().modifierValue, nullptr);
}

// A skill's deactivation effect takes the level's active effect override's value; 0.5 stands without one.
TEST_F(CarSkillTest, TheDeactivationEffectValueIsTheActiveOverrides) {
  CarPerkNumbers::Install();
  const auto answer = GetCarSkillServices().overrideEffectValue;
  ASSERT_NE(answer, nullptr);
  const OverrideEffectsDef* saved = ActiveOverrideEffects;
  OverrideEffectsDef festive;
  festive.shieldWorkEffectUserParam = 0.25f;
  ActiveOverrideEffects = &festive;
  f32 v = -1.0f;
  EXPECT_TRUE(answer(&v));
  EXPECT_FLOAT_EQ(v, 0.25f);
  ActiveOverrideEffects = nullptr;
  v = -1.0f;
  EXPECT_FALSE(answer(&v));
  EXPECT_FLOAT_EQ(v, -1.0f);
  ActiveOverrideEffects = saved;
  CarPerkNumbers::Remove();
}

TEST_F(CarSkillTest, WorkAndCooldownQueries) {
  CarSkill* s = Skill("Skill");
  ASSERT_NE(s, nullptr);
  s->timer.cooldown = 3.0f;
  s->timer.workTime = 7.0f;
  s->PendingPerkTotals().second = 1.0f;
  s->StartWork(4.0f, 0.0f);
  EXPECT_DOUBLE_EQ(s->timer.workEnd, 108.0);
  EXPECT_EQ(s->GetWorkTime(), 8.0f);
  EXPECT_TRUE(s->IsActive());
  EXPECT_TRUE(s->DisablesStealth());
  s->StartCooldown();  // ends the work and clears the work modifier
  EXPECT_EQ(s->timer.workEnd, 0.0);
  EXPECT_EQ(s->GetWorkTime(), 7.0f);
  EXPECT_EQ(s->GetWorkLeft(), 0.0f);
  EXPECT_EQ(s->PendingPerkTotals().second, 0.0f);
  EXPECT_TRUE(s->IsCoolingDown());
  g_FrameTimer.gameTime += 5.0;
  EXPECT_FALSE(s->IsCoolingDown());
  EXPECT_EQ(s->GetCooldownLeft(), 0.0f);  // never negative
  EXPECT_EQ(s->GetCooldownTime(), 3.0f);  // the base once none runs
  s->StartCooldown();
  s->ResetCooldown();
  EXPECT_FALSE(s->IsCoolingDown());
}

TEST_F(CarSkillTest, DeathBlowOfAnExplosiveModuleOnlyWhileActive) {
  CarSkill* s = Skill("Skill");
  ASSERT_NE(s, nullptr);
  s->m_deathBlastDamage = 10.0f;
  s->m_deathBlastRadius = 2.0f;
  EXPECT_FALSE(s->CanEmitDeathBlow());
  s->StartWork(2.0f, 0.0f);
  EXPECT_TRUE(s->CanEmitDeathBlow());
}

TEST_F(CarSkillTest, HintNames) {
  struct Case {
    const char* name;
    i32 kind;
  } cases[] = {{"enemy_visible", 1}, {"enemy_close", 2}, {"damage", 3},       {"defend", 4},  {"buff_ally", 5},
               {"heal_ally", 6},     {"reload_weapon", 7}, {"Damage", 0},     {"", 0},        {"damage ", 0}};
  for (const Case& c : cases) EXPECT_EQ(CarSkill::ParseAiActivationHint(c.name), c.kind) << c.name;
  EXPECT_EQ(CarSkill::ParseAiActivationHint(nullptr), 0);
}

// Delay 0 fires in the first think the hint holds; delay 2 needs it held throughout, a break restarts.
TEST_F(CarSkillTest, HintGateDelay) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ProbeSkill* p = static_cast<ProbeSkill*>(Skill("Probe", car));
  ASSERT_NE(p, nullptr);
  g_hintHolds = true;
  EXPECT_TRUE(p->AiHintHolds(*car));
  EXPECT_EQ(p->aiHintSince, 0.0);

  p->delay = 2.0f;
  EXPECT_FALSE(p->AiHintHolds(*car));
  EXPECT_DOUBLE_EQ(p->aiHintSince, 102.0);
  g_FrameTimer.gameTime = 101.0;
  EXPECT_FALSE(p->AiHintHolds(*car));
  g_hintHolds = false;
  EXPECT_FALSE(p->AiHintHolds(*car));
  EXPECT_EQ(p->aiHintSince, 0.0);
  g_hintHolds = true;
  EXPECT_FALSE(p->AiHintHolds(*car));  // the wait starts again at 101
  g_FrameTimer.gameTime = 102.5;
  EXPECT_FALSE(p->AiHintHolds(*car));
  g_FrameTimer.gameTime = 103.0;
  EXPECT_TRUE(p->AiHintHolds(*car));

  p->hint = kAiHintNone;
  EXPECT_FALSE(p->AiHintHolds(*car));
}

// Autonomous use needs the switch, a leviathan and the group's bit; a replica never activates itself.
TEST_F(CarSkillTest, AutonomousUseInLeviathanGroups) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ProbeSkill* p = static_cast<ProbeSkill*>(Skill("Probe", car));
  ASSERT_NE(p, nullptr);
  g_hintHolds = true;
  car->m_carClass = 1;
  car->m_autonomousMask = 1u << 5;
  p->Think();
  EXPECT_EQ(p->requests, 0u);  // switch off
  car_leviathanWeaponGroups.SetInt(1);
  EXPECT_TRUE(p->IsAutonomousGroup());
  p->Think();
  EXPECT_EQ(p->requests, 1u);
  EXPECT_FALSE(p->lastPressed);
  car->m_autonomousMask = 1u << 4;
  EXPECT_FALSE(p->IsAutonomousGroup());
  car->m_autonomousMask = 1u << 5;
  car->m_carClass = 0;
  EXPECT_FALSE(p->IsAutonomousGroup());
  car->m_carClass = 1;
  car->m_wreck = true;
  EXPECT_FALSE(p->TryAutoActivate());
  car->m_wreck = false;
  p->m_stateFlags |= ENTITY_REPLICA;
  p->Think();
  EXPECT_EQ(p->requests, 1u);
  p->m_stateFlags &= ~ENTITY_REPLICA;
}

// The car's fire-group command reaches the module's activation with the pressed state.
TEST_F(CarSkillTest, FireGroupActivatesTheModule) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ProbeSkill* p = static_cast<ProbeSkill*>(Skill("Probe", car));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(CarWeapons().fire, nullptr);
  CarWeapons().fire(*car, *p, true);
  EXPECT_EQ(p->requests, 1u);
  EXPECT_TRUE(p->lastPressed);
  EXPECT_TRUE(p->IsActive());
}

TEST_F(CarSkillTest, NetStateMovesTimesToTheLocalClock) {
  CarSkill* server = Skill("Skill");
  CarSkill* client = Skill("Skill");
  ASSERT_TRUE(server && client);
  server->StartWork(4.0f, 0.0f);  // work end 104
  WeaponGroupComponentType::GetOrAdd(server)->SetGroup(3);
  SnapshotContext write;
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  server->WriteNetState(write, out);

  SnapshotContext read;
  read.serverTime = 100.0;
  g_FrameTimer.gameTime = 40.0;
  BitStreamDelta in;
  in.inStream = &bytes;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_NEAR(client->timer.workEnd, 44.0, 1e-4);
  EXPECT_EQ(client->timer.cooldownEnd, 0.0);  // 0 stays 0 whatever the offset
  EXPECT_EQ(client->timer.lastWork, 4.0f);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(client), 3u);
}

TEST_F(CarSkillTest, DeactivationDetailOnTheWire) {
  DeactivateInfo info;
  info.value = 0.75f;
  info.transform.position = Vec3(1.0f, 2.0f, -3.0f);
  info.transform.scale = Vec3(2.0f, 1.0f, 0.5f);
  BitStream bytes;
  CarSkill::WriteDeactivateInfo(bytes, &info);
  EXPECT_EQ(bytes.bitsUsed, 1u + 32u + 64u + 32u + 96u);
  bool has = false;
  DeactivateInfo back;
  ASSERT_TRUE(CarSkill::ReadDeactivateInfo(bytes, &has, &back));
  EXPECT_TRUE(has);
  EXPECT_EQ(back.value, 0.75f);
  EXPECT_NEAR(back.transform.position.z, -3.0f, 1e-3f);
  EXPECT_EQ(back.transform.scale.x, 2.0f);

  BitStream none;
  CarSkill::WriteDeactivateInfo(none, nullptr);
  EXPECT_EQ(none.bitsUsed, 1u);
  ASSERT_TRUE(CarSkill::ReadDeactivateInfo(none, &has, &back));
  EXPECT_FALSE(has);

  // Cut short: the read fails.
  BitStream cut;
  cut.WriteBool(true);
  cut.WriteFloat(1.0f);
  EXPECT_FALSE(CarSkill::ReadDeactivateInfo(cut, &has, &back));
}

TEST_F(CarSkillTest, NotificationsFromTheServer) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  CarSkill* s = Skill("Skill", car);
  ASSERT_NE(s, nullptr);
  LogCapture log;
  BitStream empty;
  s->OnEntityNotification(0, empty);
  s->OnEntityNotification(2, empty);
  // A detail with a NaN is dropped, the event still plays, an error says so.
  BitStream bad;
  DeactivateInfo info;
  info.value = std::numeric_limits<f32>::quiet_NaN();
  CarSkill::WriteDeactivateInfo(bad, &info);
  s->OnEntityNotification(1, bad);
  EXPECT_TRUE(log.Has(LOG_ERROR, "not finite"));
  BitStream deploy;
  deploy.Write64(ShortVec3::Pack(Vec3(3, 0, 4)));
  s->OnEntityNotification(3, deploy);
  BitStream shortDeploy;
  s->OnEntityNotification(3, shortDeploy);
  EXPECT_TRUE(log.Has(LOG_ERROR, "deploy notification cut short"));
  s->OnEntityNotification(9, empty);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unknown entity notification 9 for 'Skill'."));
}

}  // namespace
}  // namespace Game_Skills_CarSkill_test
