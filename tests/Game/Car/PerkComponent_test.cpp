// The perk stage machine on a fake clock: which perks get a component, stack levels from progress (2.5
// levels at once, the limit at max stack, infinite progress, negative progress), the stack delay, the
// jump rules (no index, first active wins, an index past the list, wrapping), the 25-call cap, shot
// timers, the 130 km/h speed limit, the modifiers and their NaN guards, and the net state (zero timers,
// a bad perk id or stage refused with the state kept).
#include <cmath>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/GameEntity/AnimatedFixture.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace Game_Car_PerkComponent_test {
namespace perkcomponent_test {

const char* const kPerks = R"(
Perk = {
  Trivial = { mechanics = "ELECTRO", perk_stages = { { stage_type = "DAMAGE_DEALT", max_stack = 1, max_value = 1 } } },
  Presented = { mechanics = "ELECTRO", perk_fx1 = "fx_one", perk_fx2 = "", perk_fx3 = "fx_three", perk_charge = "charge",
                perk_sound = "stack" },
  NoStages = { mechanics = "NONE" },
  BadStage = { perk_stages = { { stage_type = "NO_SUCH_STAGE", max_stack = 1 } } },
  Levels = { perk_stages = { { stage_type = "DAMAGE_DEALT", max_stack = 5, max_value = 10 } } },
  Infinite = { perk_stages = { { stage_type = "DAMAGE_DEALT", max_stack = 2, max_value = 10, infinite_progress = true } } },
  Misses = { perk_stages = { { stage_type = "ACCURATE_DAMAGE", max_stack = 5, max_value = 10, max_param = 10,
                               max_param2 = 15, max_param3 = 0.5 } } },
  Delay = { perk_delay_inc_progress_stack = 2,
            perk_stages = { { stage_type = "ACCURATE_HITS", max_stack = 5, max_value = 1, max_param = 1, max_param2 = 0.5 } } },
  Jumps = { perk_stages = {
    { stage_type = "WAIT_TIME", max_param = 100, triggers = {
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE" },
      { trigger_type = "TARGET_STACK", max_stack = 1, result_type = "JUMP_TO_STAGE", stage_idx = 2 },
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE", stage_idx = 3 },
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
    { stage_type = "WAIT_TIME", max_param = 100 },
    { stage_type = "WAIT_TIME", max_param = 100, triggers = {
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE", stage_idx = 9 } } } } },
  Bursts = { perk_stages = { { stage_type = "ACCURATE_BURST", max_stack = 5, max_value = 1, max_param = 1,
                               max_param2 = 0.5, max_param3 = 2 } } },
  Loop = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
    { trigger_type = "ALWAYS", result_type = "JUMP_TO_STAGE", stage_idx = 1 } } } } },
  Shots = { perk_stages = { { stage_type = "SHOT_COUNTER", max_stack = 10, max_value = 1, triggers = {
    { trigger_type = "WAIT_TIME_AFTER_SHOT", max_stack = 3, max_value = 5 } } } } },
  Charged = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
    { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "damage", mod_target = "self",
      mod_type = "multiply", mod_value = 0.5 } } } } },
  Speedy = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
    { trigger_type = "TARGET_CAR_SPEED_LIMIT_PERCENT", max_value = 0.5, result_type = "APPLY_MODIFIER",
      mod_value_type = "damage", mod_target = "self", mod_type = "add", mod_value = 2 },
    { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "engine_power", mod_target = "car",
      mod_type = "multiply", mod_value = 0.25 },
    { trigger_type = "TARGET_CAR_SPEED", max_value = 36, max_param = 72, result_type = "APPLY_MODIFIER",
      mod_value_type = "spread", mod_target = "self", mod_type = "coef", mod_formula = "trigger_car_movement_coef",
      max_param2 = -0.5, mod_value = 3 } } } } },
  FastEnough = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
    { trigger_type = "TARGET_CAR_SPEED", max_value = 36, flag = true } } } } },
  Moving = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
    { trigger_type = "TARGET_CAR_VELOCITY", max_value = 36 } } } } },
  Bars = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 10, ui_hud_type = "BUFF", ui_hud_text = "REMAINING_TIME",
    ui_hud_progress_bars = { { ui_hud_charge_progress_value = 0.3 },
                             { ui_hud_override_tigger_idx = 1, ui_hud_charge_progress_smooth_limit = 2 }, {} },
    triggers = { { trigger_type = "ALWAYS" } } } } },
  DelayBars = { perk_delay_inc_progress_stack = 2, perk_stages = { { stage_type = "ACCURATE_HITS", max_stack = 5,
    max_value = 1, max_param = 1, max_param2 = 0.5, ui_hud_progress_bars = { {} } } } },
  Shown = { perk_work_fx_name = "fx_work", perk_stages = {
    { stage_type = "WAIT_TIME", max_param = 100, has_work_effect = true, fx_name = "fx_first", stack_inc_fx_name = "fx_up",
      stack_dec_fx_name = "fx_down", triggers = {
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
    { stage_type = "WAIT_TIME", max_param = 100, fx_name = "fx_second" } } },
  Lit = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, light_entities = { true, false, 1, 0 } } } },
  Heard = { perk_work_sound_name = "snd_work", perk_activate_effect = "fx_on", perk_drone_fx = "fx_drone",
            perk_wheel_smoke_fx = "fx_smoke", perk_work_fx_name = "fx_work", perk_stages = {
    { stage_type = "WAIT_TIME", max_param = 100, has_work_sound = true, sound_name = "snd_first", fx_name = "fx_first",
      stack_inc_sound_name = "snd_up", stack_dec_fx_name = "fx_down", triggers = {
      { trigger_type = "WAIT_TIME", max_value = 1, flag = true, result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
    { stage_type = "WAIT_TIME", max_param = 100, sound_name = "snd_second", stack_inc_fx_name = "fx_up" } } },
  Dealt = { perk_stages = { { stage_type = "DAMAGE_DEALT", max_stack = 5, max_value = 10 } } },
  Taken = { perk_stages = { { stage_type = "DAMAGE_TAKEN", max_value = 100, flag = true } } },
  Activated = { perk_stages = {
    { stage_type = "WAIT_TIME", max_param = 100, triggers = {
      { trigger_type = "ACTIVATE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
    { stage_type = "WAIT_ACTIVE_PERK_TIME", max_param = 5, max_param2 = 8 } } },
}
)";

f32 s_speed = 0.0f;

class PerkComponentTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs += "Def.EffectEntity = { class = \"EffectEntity\" }\n";
    defs += "Def.AnimatedEntity = { class = \"AnimatedEntity\" }\n";
    defs += "Def.PerkLamp = { class = \"CarPart\", perk_light_model = \"models/light\" }\n";
    defs += "Def.HeardPart = { class = \"CarPart\", perk = \"Heard\" }\n";
    defs += "Def.LostPart = { class = \"CarPart\", perk = \"NoSuchPerk\" }\n";
    defs += kPerks;
    Put("gamedata/def/main.lua", defs);
    StartYard();
    m_now = g_FrameTimer.gameTime;
    g_FrameTimer.gameTime = 100.0;
    PerkComponentHooks().absoluteSpeed = [](const Car&) { return s_speed; };
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  }
  void TearDown() override {
    PerkComponentHooks() = PerkComponentServices{};
    g_FrameTimer.gameTime = m_now;
    CarFixture::TearDown();
  }
  static const PerkDef* Perk(const char* name) { return PerkDefTable::Get().Find(NameTable::Intern(name)); }
  // A component of `perk` on the car's first wheel, run once (stage 0 entered).
  PerkComponent* Start(const char* perk, u32 partIndex = 1) {
    const PerkDef* def = Perk(perk);
    EXPECT_NE(def, nullptr) << perk;
    CarPart* part = m_car ? m_car->PartAt(partIndex) : nullptr;
    if (!def || !part) return nullptr;
    PerkComponent* c = PerkComponent::CreateForPart(def, *part);
    EXPECT_NE(c, nullptr) << perk;
    if (c) c->Update(nullptr);
    return c;
  }
  static void Advance(PerkComponent& c, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    c.Update(nullptr);
  }
  f64 m_now = 0.0;
  Car* m_car = nullptr;
};

TEST_F(PerkComponentTest, OnlyStagedPerksWithoutMechanicsGetAComponent) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  EXPECT_EQ(PerkComponent::CreateForPart(Perk("Trivial"), *part), nullptr);
  EXPECT_EQ(PerkComponent::CreateForPart(Perk("NoStages"), *part), nullptr);
  // The unknown stage type was left out when the table loaded: no stages remain.
  ASSERT_NE(Perk("BadStage"), nullptr);
  EXPECT_TRUE(Perk("BadStage")->machine->stages.Empty());
  EXPECT_EQ(PerkComponent::CreateForPart(Perk("BadStage"), *part), nullptr);
  PerkComponent* c = PerkComponent::CreateForPart(Perk("Levels"), *part);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(PerkComponent::Find(part), c);
  EXPECT_EQ(c->stage, -1);
  c->Update(nullptr);
  EXPECT_EQ(c->stage, 0);
  // The part's own net state now knows the component and the perk table.
  EXPECT_TRUE(CarPartNetBlocks().hasPerkComponent(*part));
  EXPECT_EQ(CarPartNetBlocks().perkDefCount(), PerkDefTable::Get().Count());
}

// The victim-tag perks read their list of tags (names or numbers as text; a name that is no tag keeps
// the unknown-tag bit); other perks ignore the key.
// The owner's car is kept from the last lookup while the part still hangs on it; it follows the
// part off its car, onto another, onto a part of that car, and a car's own perk names the car.
TEST_F(PerkComponentTest, TheOwnerCarFollowsThePartBetweenCars) {
  ASSERT_NE(m_car, nullptr);
  Car* other = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_NE(other, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkComponent* c = Start("Levels");
  ASSERT_TRUE(c && part);
  EXPECT_EQ(c->OwnerCar(), m_car);
  EXPECT_EQ(c->OwnerCar(), m_car) << "the kept answer";
  ASSERT_TRUE(m_car->DetachChild(part));
  EXPECT_EQ(c->OwnerCar(), nullptr);
  ASSERT_TRUE(other->AttachChild(part));
  EXPECT_EQ(c->OwnerCar(), other);
  CarPart* holder = other->PartAt(2);
  ASSERT_TRUE(other->DetachChild(part));
  ASSERT_TRUE(holder->AttachChild(part));
  EXPECT_EQ(c->OwnerCar(), other) << "through the part it hangs on";
  ASSERT_TRUE(holder->DetachChild(part));
  ASSERT_TRUE(m_car->AttachChild(part));
  EXPECT_EQ(c->OwnerCar(), m_car);
  PerkComponent* own = PerkComponent::CreateForPart(Perk("Levels"), *other);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->OwnerCar(), other);
}

TEST_F(PerkComponentTest, VictimTagPerksReadTheirTagList) {
  ItemTagDef& reader = ItemTagDef::Reader();
  const ItemTagDef saved = reader;
  reader.tagMask = [](StringView name) -> u64 {
    if (name == StringView("armour")) return 0x2;
    if (name == StringView("7")) return 0x8;
    return 0x100;
  };
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "VictimPerks = { first = { mechanics = 'VICTIM_ITEM_TAG_FIRST_BULLET', victim_item_tags = { 'armour', 7, 'nosuch' } },"
      " any = { mechanics = 'VICTIM_ITEM_TAG', victim_item_tags = { 'armour' } },"
      " other = { mechanics = 'ELECTRO', victim_item_tags = { 'armour' } },"
      " flat = { mechanics = 'VICTIM_ITEM_TAG', victim_item_tags = 'armour' } }",
      "=test", false));
  ScriptTable perks;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("VictimPerks", perks));
  struct Case {
    const char* name;
    u64 mask;
  } cases[] = {{"first", 0x10a}, {"any", 0x2}, {"other", 0}, {"flat", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTable entry;
    ASSERT_TRUE(perks.GetTable(c.name, entry));
    PerkDef d;
    ASSERT_TRUE(LoadPerkDef(&entry, c.name, d));
    EXPECT_EQ(d.victim_item_tags, c.mask);
  }
  reader = saved;
}

// The presentation names: the effect list keeps the non-empty "perk_fx1".."perk_fx5" in order.
TEST_F(PerkComponentTest, PresentationNamesLoad) {
  const PerkDef* d = Perk("Presented");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->effectCount, 2u);
  EXPECT_EQ(d->effects[0], NameTable::Intern("fx_one"));
  EXPECT_EQ(d->effects[1], NameTable::Intern("fx_three"));
  EXPECT_EQ(d->chargeSound, NameTable::Intern("charge"));
  EXPECT_EQ(d->perkSound, NameTable::Intern("stack"));
  EXPECT_EQ(d->activateSound, 0u);
}

TEST_F(PerkComponentTest, ProgressTurnsIntoStackLevels) {
  struct Case {
    const char* perk;
    i32 stacks;
    f32 amount;
    bool keepStacks;
    i32 wantStacks;
    f32 wantProgress;
  } cases[] = {
      {"Levels", 0, 25.0f, true, 2, 5.0f},     // 2.5 levels at once: 2 stacks, 5 left
      {"Levels", 4, 25.0f, true, 5, 5.0f},     // the extra level is lost
      {"Levels", 5, 1e30f, true, 5, 10.0f},    // a huge gain: no overflow, clamped to the limit
      {"Infinite", 1, 25.0f, true, 2, 0.0f},   // at max stack with infinite progress: 0
      {"Levels", 2, -15.0f, false, 0, 5.0f},   // ceil(15 / 10) = 2 stacks consumed
      {"Levels", 2, -15.0f, true, 2, 0.0f},    // kept stacks: clamped at 0
      {"Levels", 1, -35.0f, false, 0, 5.0f},   // never below 0 stacks
  };
  for (const Case& k : cases) {
    PerkComponent* c = Start(k.perk);
    ASSERT_NE(c, nullptr);
    c->stacks = k.stacks;
    c->progress = 0.0f;
    c->AddProgress(k.amount, k.keepStacks);
    EXPECT_EQ(c->stacks, k.wantStacks) << k.perk << " " << k.amount;
    EXPECT_FLOAT_EQ(c->progress, k.wantProgress) << k.perk << " " << k.amount;
    c->AddProgress(std::nanf(""), true);  // refused
    EXPECT_FLOAT_EQ(c->progress, k.wantProgress);
    PerkComponentType::Remove(c->entity);
  }
}

TEST_F(PerkComponentTest, AMissWithTheStageFlagClearConsumesStacks) {
  PerkComponent* c = Start("Misses");
  ASSERT_NE(c, nullptr);
  c->stacks = 2;
  c->OnHitResult(true, 0.4f, false);  // below max param 3: nothing
  EXPECT_EQ(c->stacks, 2);
  EXPECT_FLOAT_EQ(c->progress, 0.0f);
  c->OnHitResult(true, 0.6f, false);  // progress + 10: a level
  EXPECT_EQ(c->stacks, 3);
  c->OnHitResult(false, 0.0f, false);  // -15 with keep stacks = flag (false): ceil(1.5) = 2 stacks
  EXPECT_EQ(c->stacks, 1);
  EXPECT_FLOAT_EQ(c->progress, 5.0f);
}

TEST_F(PerkComponentTest, TheStackDelayHoldsGainsButNotLosses) {
  PerkComponent* c = Start("Delay");
  ASSERT_NE(c, nullptr);
  c->OnHitResult(true, 0.6f, false);
  EXPECT_EQ(c->stacks, 1);
  EXPECT_DOUBLE_EQ(c->stackDelayEnd, 102.0);
  c->OnHitResult(true, 0.6f, false);  // held by the delay
  EXPECT_EQ(c->stacks, 1);
  c->OnHitResult(false, 0.0f, false);  // a loss goes through
  EXPECT_EQ(c->stacks, 0);
  Advance(*c, 2.0);
  c->OnHitResult(true, 0.6f, false);
  EXPECT_EQ(c->stacks, 1);
}

TEST_F(PerkComponentTest, JumpRulesAndWrapping) {
  PerkComponent* c = Start("Jumps");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->stage, 0);
  Advance(*c, 0.5);
  EXPECT_EQ(c->stage, 0);  // the wait triggers are not due
  // Due: the jump without an index requests nothing, the inactive one is passed over, the first
  // active one with an index wins over the later one.
  Advance(*c, 0.5);
  EXPECT_EQ(c->stage, 2);
  // An index past the list falls back to the next stage, which wraps to 0.
  Advance(*c, 1.0);
  EXPECT_EQ(c->stage, 0);
  // Completion wraps too: a single-stage perk re-enters stage 0 with its stacks cleared.
  PerkComponent* levels = Start("Levels", 2);
  ASSERT_NE(levels, nullptr);
  levels->stacks = 5;
  levels->Update(nullptr);
  EXPECT_EQ(levels->stage, 0);
  EXPECT_EQ(levels->stacks, 0);
}

// The battle's log names each perk's first action once: the first trigger that comes on, not the
// later ones, until the next level's start clears the log.
TEST_F(PerkComponentTest, APerksFirstActionIsLoggedOnceABattle) {
  ResetPerkActionLog();
  LogCapture log;
  auto acted = [&] {
    u32 n = 0;
    for (auto& l : log.lines) n += l.second.find("perk 'Jumps' acted: stage 1 WAIT_TIME, trigger WAIT_TIME") == 0;
    return n;
  };
  PerkComponent* c = Start("Jumps");
  ASSERT_NE(c, nullptr);
  Advance(*c, 1.0);  // the wait triggers come on: the jump to stage 3
  EXPECT_EQ(c->stage, 2);
  EXPECT_EQ(acted(), 1u);
  Advance(*c, 1.0);
  Advance(*c, 1.0);
  EXPECT_EQ(acted(), 1u) << "later actions of the same perk are not logged";
  ResetPerkActionLog();
  PerkComponent* again = Start("Jumps");
  ASSERT_NE(again, nullptr);
  Advance(*again, 1.0);
  EXPECT_EQ(acted(), 2u) << "a new battle logs it again";
}

TEST_F(PerkComponentTest, AMachineThatNeverWaitsStopsAfter25Calls) {
  LogCapture log;
  PerkComponent* c = Start("Loop");
  ASSERT_NE(c, nullptr);
  u32 depthLines = 0;
  for (auto& l : log.lines)
    if (l.second.find("StateMachine. call depth") != std::string::npos) ++depthLines;
  EXPECT_EQ(depthLines, 6u);  // calls 20 to 25
  EXPECT_TRUE(c->machine.Idle());
}

// A burst cut short counts its unfired shots as results and as misses: with its hits in, the burst is
// won; short of them and out of misses, lost; with results still to come, not judged yet.
TEST_F(PerkComponentTest, ACutBurstCountsItsUnfiredShots) {
  PerkComponent* c = Start("Bursts");
  ASSERT_NE(c, nullptr);
  // A burst of 4 that needs 2 good hits and allows 2 misses.
  const auto arm = [&] { c->OnShot(4, 3, 1); };
  arm();
  c->OnHitResult(true, 0.6f, false);
  c->OnHitResult(true, 0.6f, false);
  c->OnUnfiredShots(2);
  EXPECT_EQ(c->stacks, 1) << "won with two shots never fired";
  arm();
  c->OnHitResult(true, 0.6f, false);
  c->OnUnfiredShots(1);
  EXPECT_EQ(c->stacks, 1) << "two results still to come";
  c->OnUnfiredShots(2);
  EXPECT_EQ(c->stacks, 0) << "one hit short and past the misses allowed";
  arm();
  c->OnHitResult(false, 0.0f, false);
  c->OnUnfiredShots(0);
  EXPECT_EQ(c->counter, 3.0f) << "nothing unfired: nothing counted";
}

TEST_F(PerkComponentTest, ShotTimersArmAtMostMaxStackTimes) {
  PerkComponent* c = Start("Shots");
  ASSERT_NE(c, nullptr);
  for (u32 i = 0; i < 5; ++i) {
    c->ArmShotTimers();
    c->OnShot(1, 0, i + 1);
  }
  EXPECT_EQ(c->triggers[0].count, 3);
  EXPECT_DOUBLE_EQ(c->triggers[0].time, 105.0);
  EXPECT_EQ(c->stacks, 5);
  EXPECT_EQ(c->lastShotNumber, 5u);
}

// A working gun arms the after-shot wait once and then only keeps restarting it; a shot after the
// work counts as usual.
TEST_F(PerkComponentTest, WorkRestartsTheAfterShotWaitWithoutCounting) {
  PerkComponent* c = Start("Shots");
  ASSERT_NE(c, nullptr);
  const f64 start = g_FrameTimer.gameTime;
  for (u32 i = 0; i < 4; ++i) {
    c->NotifyWork();
    g_FrameTimer.gameTime += 1.0;
  }
  EXPECT_EQ(c->triggers[0].count, 1);
  EXPECT_DOUBLE_EQ(c->triggers[0].time, start + 3.0 + 5.0) << "the wait runs from the last working frame";
  g_FrameTimer.gameTime = start;
}

// The stage's own damage value: the multiply part of its damage modifiers on the owner (an added
// amount is no factor).
TEST_F(PerkComponentTest, StageValueIsTheOwnDamageModifier) {
  PerkComponent* c = Start("Charged");
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->GetStageValue(), 0.5f);
  s_speed = 18.1f;
  PerkComponent* adding = Start("Speedy", 2);
  ASSERT_NE(adding, nullptr);
  ASSERT_FLOAT_EQ(adding->GetModifiers(PerkModValueType::damage).add, 2.0f);
  EXPECT_FLOAT_EQ(adding->GetStageValue(), 0.0f);
}

// A speed trigger with its flag scales its threshold by the car's threshold-speed factor.
TEST_F(PerkComponentTest, AFlaggedSpeedThresholdFollowsTheCarsThresholdFactor) {
  PerkComponent* c = Start("FastEnough");
  ASSERT_NE(c, nullptr);
  s_speed = 15.0f;  // over 36 km/h (10 m/s), under twice that
  c->Update(nullptr);
  EXPECT_TRUE(c->triggers[0].active);
  m_car->m_thresholdSpeedModifier = 1.0f;
  c->Update(nullptr);
  EXPECT_FALSE(c->triggers[0].active);
  m_car->m_thresholdSpeedModifier = 0.0f;
}

// A velocity trigger reads the length of the car's velocity, not its movement speed.
TEST_F(PerkComponentTest, AVelocityTriggerReadsTheCarsVelocity) {
  InitPhysics(m_car);
  PerkComponent* c = Start("Moving");
  ASSERT_NE(c, nullptr);
  s_speed = 0.0f;  // the wheels report nothing
  m_car->SetLinearVelocity(Vec3(0, 0, 15));
  c->Update(nullptr);
  EXPECT_TRUE(c->triggers[0].active) << "15 m/s is past 36 km/h";
  m_car->SetLinearVelocity(Vec3(0, 0, 5));
  c->Update(nullptr);
  EXPECT_FALSE(c->triggers[0].active);
}

TEST_F(PerkComponentTest, SpeedLimitTriggerModifiersAndTheirGuards) {
  PerkComponent* c = Start("Speedy");
  ASSERT_NE(c, nullptr);
  // No engine data: 130 km/h, half of it is 18.0556 m/s.
  s_speed = 18.0f;
  c->Update(nullptr);
  EXPECT_FALSE(c->triggers[0].active);
  EXPECT_FLOAT_EQ(c->GetModifiers(PerkModValueType::damage).add, 0.0f);
  s_speed = 18.1f;
  c->Update(nullptr);
  EXPECT_TRUE(c->triggers[0].active);
  EXPECT_FLOAT_EQ(c->GetModifiers(PerkModValueType::damage).add, 2.0f);
  // An engine limit of 20 m/s: the threshold is 10.
  PerkComponentHooks().speedLimit = [](const Car&, f32* limit) {
    *limit = 20.0f;
    return true;
  };
  s_speed = 10.5f;
  c->Update(nullptr);
  EXPECT_TRUE(c->triggers[0].active);
  // The car's table: engine_power sits in the eighth slot.
  PerkCarModifierTable table;
  c->AddCarModifiers(table);
  EXPECT_FLOAT_EQ(table.values[7].multiply, 0.25f);
  EXPECT_FLOAT_EQ(table.values[PerkCarModifierSlot(PerkModValueType::burst_size)].multiply, 0.0f);
  EXPECT_EQ(PerkCarModifierSlot(PerkModValueType::burst_size), 8u);
  // At the ramp's start with a negative exponent: pow(0, -0.5) is guarded to 0, never NaN or inf.
  s_speed = 36.0f * 0.2777778f;
  c->Update(nullptr);
  const PerkModifierTriple spread = c->GetModifiers(PerkModValueType::spread);
  ASSERT_TRUE(c->triggers[2].active);
  EXPECT_TRUE(std::isfinite(spread.coef));
  EXPECT_FLOAT_EQ(spread.coef, 0.0f);
}

TEST_F(PerkComponentTest, ActivationJumpsAndStartsTheCooldown) {
  PerkComponent* c = Start("Activated");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->def->machine->buttonActivated);
  EXPECT_TRUE(c->CanActivate());
  EXPECT_TRUE(c->Activate());
  c->Update(nullptr);
  EXPECT_EQ(c->stage, 1);
  EXPECT_FLOAT_EQ(c->GetStageTimeLeftRatio(), 1.0f);
  Advance(*c, 5.0);  // the active time ends: the cooldown of max param 2 starts, back to stage 0
  EXPECT_EQ(c->stage, 0);
  EXPECT_DOUBLE_EQ(c->cooldownEnd, 113.0);
  EXPECT_FALSE(c->CanActivate());
  g_FrameTimer.gameTime = 109.0;
  EXPECT_FLOAT_EQ(c->GetCooldownProgress(), 0.5f);
  g_FrameTimer.gameTime = 113.0;
  EXPECT_TRUE(c->CanActivate());
}

TEST_F(PerkComponentTest, TheDamageRoadFeedsTheMachines) {
  PerkComponent* dealt = Start("Dealt", 1);
  ASSERT_NE(dealt, nullptr);
  PerkComponent* taken = PerkComponent::CreateForPart(Perk("Taken"), *m_car);
  ASSERT_NE(taken, nullptr);
  taken->Update(nullptr);
  CarPart* gun = m_car->PartAt(1);
  // Dealt by the part (the attacker deals when no dealer is named): its own component gains.
  m_car->OnCarDealtDamage(nullptr, DamageInfo(gun, gun, 25.0f, DMG_DIRECT), 25.0f);
  EXPECT_EQ(dealt->stacks, 2);
  EXPECT_FLOAT_EQ(dealt->progress, 5.0f);
  // Damage with the flags 0x800 or 0x80000 is not counted.
  DamageInfo skipped(gun, gun, 25.0f, DMG_DIRECT);
  skipped.flags |= 0x800;
  m_car->OnCarDealtDamage(nullptr, skipped, 25.0f);
  skipped.flags = DMG_DIRECT | 0x80000;
  m_car->OnCarDealtDamage(nullptr, skipped, 25.0f);
  EXPECT_EQ(dealt->stacks, 2);
  // Taken by a part: the car's own component (flag set: any damaged entity) counts it.
  PerkComponentsOnDamageTaken(*m_car, DamageInfo(gun, gun, 30.0f, DMG_DIRECT), 30.0f, m_car->PartAt(2));
  EXPECT_FLOAT_EQ(taken->progress, 30.0f);
  // A shot: the weapon's component arms its timers and counts the shot.
  PerkComponent* shots = Start("Shots", 3);
  ASSERT_NE(shots, nullptr);
  PerkComponentsOnPartUsed(*m_car->PartAt(3), 1.0f, 0.0f, std::nanf(""));
  EXPECT_EQ(shots->stacks, 1);
  EXPECT_EQ(shots->triggers[0].count, 1);
  EXPECT_EQ(shots->lastShotNumber, 0u);  // a shot number that is not finite reads as 0
}

TEST_F(PerkComponentTest, HudBarsFromTheStageAndTheirTriggers) {
  PerkComponent* none = Start("Levels", 1);
  ASSERT_NE(none, nullptr);
  none->UpdatePresentation();
  EXPECT_FALSE(none->bars[0].visible);  // a stage without bar entries shows no bar
  PerkComponent* c = Start("Bars", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCurrentStage()->barCount, 2u);  // the third entry is ignored
  g_FrameTimer.gameDelta = 0.1f;
  c->UpdatePresentation();
  EXPECT_FLOAT_EQ(c->bars[0].progress, 0.3f);  // the fixed value, whatever the stage does
  EXPECT_EQ(c->bars[0].type, PerkHudType::BUFF);
  EXPECT_STREQ(c->bars[0].text.c_str(), "10.0");  // the stage's remaining time
  // From its trigger (always active: 1), smoothed at 2 per second: 0.2 a frame, 1 after half a second.
  EXPECT_NEAR(c->bars[1].progress, 0.2f, 1e-5f);
  for (u32 i = 0; i < 4; ++i) c->UpdatePresentation();
  EXPECT_NEAR(c->bars[1].progress, 1.0f, 1e-5f);
  // While the stack delay runs, the bar shows the cooldown with the delay's progress.
  PerkComponent* d = Start("DelayBars", 3);
  ASSERT_NE(d, nullptr);
  d->OnHitResult(true, 0.6f, false);
  g_FrameTimer.gameTime += 1.0;
  d->UpdatePresentation();
  EXPECT_EQ(d->bars[0].state, PerkHudType::COOLDOWN);
  EXPECT_NEAR(d->bars[0].progress, 0.5f, 1e-5f);
}

// What the stages show on the part: the work effect made stopped at the bone (bone 0 without a model),
// playing only while its stage works; a stage's start effect once when the machine enters it (never
// the first stage's on the first frame); the stack change's effect by its direction.
u32 EffectsOn(const EngineEntity& owner, const char* name, bool* playing = nullptr) {
  u32 n = 0;
  for (EngineEntity* e = owner.FirstChild(); e; e = e->NextSibling())
    if (const EffectEntity* fx = EffectEntity::FromEntity(e); fx && fx->RequestedEffect() == NameTable::Intern(name)) {
      ++n;
      if (playing) *playing = fx->IsPlaying();
    }
  return n;
}
class PerkPresentationTest : public PerkComponentTest {
 protected:
  void SetUp() override {
    for (const char* fx : {"fx_work", "fx_first", "fx_second", "fx_up", "fx_down"}) m_particles.Add(fx, false);
    PerkComponentTest::SetUp();
  }
  particletest::FakeParticles m_particles;  // loading: the effects wait, so each one can be seen
};
TEST_F(PerkPresentationTest, StagesShowTheirEffectsOnThePart) {
  PerkComponent* c = Start("Shown", 1);
  ASSERT_NE(c, nullptr);
  const EngineEntity& part = *m_car->PartAt(1);
  ASSERT_EQ(c->effectBoneCount, 1u);
  EXPECT_EQ(c->effectBones[0], 0);
  ASSERT_EQ(c->workEffectCount, 1u);
  EXPECT_EQ(EffectsOn(part, "fx_work"), 1u);
  c->UpdatePresentation();
  bool playing = false;
  EXPECT_EQ(EffectsOn(part, "fx_work", &playing), 1u);
  EXPECT_TRUE(playing) << "the first stage works";
  EXPECT_EQ(EffectsOn(part, "fx_first"), 0u);
  struct Change {
    bool increment;
    const char* shown;
    const char* notShown;
  } changes[] = {{true, "fx_up", "fx_down"}, {false, "fx_down", "fx_up"}};
  for (const Change& k : changes) {
    const u32 before = EffectsOn(part, k.notShown);
    PerkComponentHooks().playStackChange(*c, k.increment);
    EXPECT_EQ(EffectsOn(part, k.shown), 1u) << k.shown;
    EXPECT_EQ(EffectsOn(part, k.notShown), before) << k.shown;
  }
  Advance(*c, 1.5);  // the wait ends: the second stage
  ASSERT_EQ(c->stage, 1);
  c->UpdatePresentation();
  c->UpdatePresentation();
  EXPECT_EQ(EffectsOn(part, "fx_second"), 1u) << "once per start";
  EXPECT_EQ(EffectsOn(part, "fx_work", &playing), 1u);
  EXPECT_FALSE(playing) << "the second stage has no work effect";
}

// The stage lights the perk lights it flags and keeps the others dark.
TEST_F(PerkComponentTest, TheStageLightsTheLightsItFlags) {
  EngineEntity* lamp = Make("PerkLamp", At(Vec3()), nullptr);
  ASSERT_NE(lamp, nullptr);
  const SubEntitiesComponent* sub = SubEntitiesComponentType::Get(lamp);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->perkLightCount, 4u);
  PerkComponent* c = PerkComponent::CreateForPart(Perk("Lit"), *lamp);
  ASSERT_NE(c, nullptr);
  c->Update(nullptr);
  c->UpdateLights(0.1f);
  const bool lit[] = {true, false, true, false};
  for (u32 i = 0; i < 4; ++i) {
    const EngineEntity* light = EntityIdTable::Get(sub->perkLights[i].entity);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ((light->m_sceneFlags & ENTITY_SCENE_HIDDEN) == 0, lit[i]) << "light " << i;
  }
}

// A light with an ACTIVE sequence is lit only while it plays it; one in a transition stays dark.
TEST_F(PerkComponentTest, ALightIsLitOnlyWhenItsOwnAnimationAllowsIt) {
  EngineEntity* lamp = Make("PerkLamp", At(Vec3()), nullptr);
  ASSERT_NE(lamp, nullptr);
  const SubEntitiesComponent* sub = SubEntitiesComponentType::Get(lamp);
  ASSERT_TRUE(sub && sub->perkLightCount == 4u);
  animtest::Rig rig;  // its model has no ACTIVE sequence
  AnimSequence active = animtest::Sequence(2, 1.0f);
  AnimModel withActive{rig.skeleton};
  for (const AnimSequence* q : {&rig.idle, &active}) withActive.AddSequence(q);
  auto light = [&](u32 i) { return static_cast<AnimatedEntity*>(EntityIdTable::Get(sub->perkLights[i].entity)); };
  auto hidden = [&](u32 i) { return (light(i)->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; };
  for (u32 i : {0u, 2u}) {
    ASSERT_TRUE(light(i) && light(i)->IsA(AnimatedEntity::s_class));
    light(i)->SetAnimationModel(i == 0 ? &withActive : &rig.model);
  }
  PerkComponent* c = PerkComponent::CreateForPart(Perk("Lit"), *lamp);
  ASSERT_NE(c, nullptr);
  c->Update(nullptr);
  light(0)->StartActivity(kActivityIdle, true);
  light(2)->StartActivity(kActivityClose, true);
  c->UpdateLights(0.1f);
  EXPECT_TRUE(hidden(0)) << "it has an ACTIVE sequence and plays another";
  EXPECT_FALSE(hidden(2));
  light(0)->StartActivity(2, true);
  light(2)->StartActivity(kActivityOpen, true);  // from CLOSE: through the transition
  ASSERT_TRUE(light(2)->Controller() && light(2)->Controller()->InTransition());
  c->UpdateLights(0.1f);
  EXPECT_FALSE(hidden(0));
  EXPECT_TRUE(hidden(2)) << "in its transition";
  EXPECT_TRUE(hidden(1)) << "not flagged by the stage";
}

// The stage's sounds: none for the first stage on the first frame, the next stage's once at its start
// (in the local player's "_p" form when the player drives the car), the work sound on channel 51 with
// its parameters while its stage works and stopped after, and the stack gain's sound.
EngineEntity* s_localPlayer = nullptr;
TEST_F(PerkComponentTest, StagesPlayTheirSoundsOnTheOwner) {
  FakeSoundSystem sounds;
  const GameplayHooks saved = Gameplay();
  Gameplay().localPlayerSlot = [] { return s_localPlayer ? 0 : -1; };
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_localPlayer : nullptr; };
  auto count = [&](const char* cue) {
    u32 n = 0;
    for (const FakeSoundSystem::Instance* i : sounds.Started()) n += i->cue == NameTable::Intern(cue);
    return n;
  };
  auto param = [&](const char* cue, const char* name) {
    for (const FakeSoundSystem::Instance* i : sounds.Started())
      if (i->cue == NameTable::Intern(cue)) {
        const auto it = i->params.find(NameTable::Intern(name));
        return it == i->params.end() ? -1.0f : it->second;
      }
    return -2.0f;
  };
  PerkComponent* c = Start("Heard", 1);
  ASSERT_NE(c, nullptr);
  CarPart& part = *m_car->PartAt(1);
  c->UpdatePresentation();
  EXPECT_EQ(count("snd_first"), 0u) << "the first stage's sound waits for a change";
  ASSERT_EQ(count("snd_work"), 1u);
  EXPECT_TRUE(part.IsSoundEventPlaying(PerkComponent::kWorkSoundChannel));
  EXPECT_FLOAT_EQ(param("snd_work", "stage_idx"), 1.0f);
  EXPECT_FLOAT_EQ(param("snd_work", "zoom"), 1.0f);  // not the viewed car
  c->UpdatePresentation();
  EXPECT_EQ(count("snd_work"), 1u) << "started once";
  PerkComponentHooks().playStackChange(*c, true);
  EXPECT_EQ(count("snd_up"), 1u);
  PerkComponentHooks().playStackChange(*c, false);  // no loss sound in this stage
  EXPECT_EQ(sounds.Started().size(), 2u);
  s_localPlayer = m_car;
  Advance(*c, 1.5);
  ASSERT_EQ(c->stage, 1);
  c->UpdatePresentation();
  c->UpdatePresentation();
  EXPECT_EQ(count("snd_second_p"), 1u) << "once, in the driver's form";
  EXPECT_EQ(count("snd_second"), 0u);
  EXPECT_FALSE(part.IsSoundEventPlaying(PerkComponent::kWorkSoundChannel)) << "no work sound in this stage";
  s_localPlayer = nullptr;
  Gameplay() = saved;
}

// Precaching a part takes its perk's effects: activation, drone and smoke, each stage's start and stack
// effects and the work effect; a part whose perk is unknown adds no perk effect.
TEST_F(PerkComponentTest, APartsPrecacheTakesItsPerksEffects) {
  auto effects = [](const char* defName) {
    PreservedAssetSet set;
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(defName));
    EXPECT_NE(def, nullptr) << defName;
    if (def) PrecacheHandlerTable::Precache(set, *def, nullptr);
    return set.effects;
  };
  const std::vector<u32> heard = effects("HeardPart");
  std::vector<u32> expected;
  for (const char* fx : {"fx_on", "fx_drone", "fx_smoke", "fx_first", "fx_down", "fx_up", "fx_work"})
    expected.push_back(NameTable::Intern(fx));
  EXPECT_EQ(heard, expected);
  EXPECT_TRUE(effects("LostPart").empty());
}

struct Wire {
  std::vector<u8> bytes;
  u32 bits = 0;
};
Wire WriteState(const PerkComponent& c) {
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  c.WriteNetState(w);
  Wire wire;
  wire.bits = out.bitsUsed;
  wire.bytes.assign(out.data, out.data + out.BytesUsed());
  return wire;
}
// A record of the "Activated" perk's layout (button-activated, no stack delay) written field by field.
Wire WriteRecord(u16 perkId, u32 stage, u32 triggerCount) {
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  w.WriteU16(perkId);
  w.WriteUInt32(stage);
  w.WriteBool(false);
  w.WriteUInt32(0);
  for (u32 i = 0; i < 4; ++i) w.WriteFloat(0.0f);
  w.WriteU8Sticky(static_cast<u8>(triggerCount));
  for (u32 i = 0; i < triggerCount; ++i) {
    w.WriteBool(true);
    w.WriteUInt32(1);
    w.WriteFloat(0.0f);
    w.WriteFloat(0.0f);
  }
  w.WriteUInt32(0);
  w.WriteFloat(0.0f);
  w.WriteVarUInt32(0);
  w.WriteFloat(0.0f);
  w.WriteFloat(0.0f);
  Wire wire;
  wire.bits = out.bitsUsed;
  wire.bytes.assign(out.data, out.data + out.BytesUsed());
  return wire;
}
bool ReadState(PerkComponent& c, const Wire& wire, f64 serverTime, f64 now) {
  BitStream in(wire.bytes.data(), static_cast<u32>(wire.bytes.size())), copy;
  in.bitsUsed = wire.bits;
  BitStreamDelta r(nullptr, &copy, nullptr, &in);
  return c.ReadNetState(r, serverTime, now) && !r.failed;
}

// The program's snapshots carry a part's perk machine in the entity's component record: the part's own
// state, the component's id, the machine's state, then the end marker; the machine's part of it reads
// into another part's component.
TEST_F(PerkComponentTest, TheSnapshotsCarryThePerkMachineInTheComponentRecord) {
  SnapshotManager* snapshots = SnapshotManager::Get();
  ASSERT_NE(snapshots, nullptr);
  ASSERT_LT(PerkComponent::s_typeId, 128u);
  PerkComponent* server = Start("Activated", 1);
  PerkComponent* client = Start("Levels", 2);
  ASSERT_TRUE(server && client);
  server->Activate();
  server->Update(nullptr);
  ASSERT_EQ(server->stage, 1);
  CarPart& part = *m_car->PartAt(1);
  SnapshotContext context;
  context.channel = 0;
  BitStream record, recordCopy;
  BitStreamDelta w(nullptr, &recordCopy, &record, nullptr);
  snapshots->WriteEntityRecord(part, context, w);
  // The same layout written by hand.
  BitStream expected, expectedCopy;
  BitStreamDelta e(nullptr, &expectedCopy, &expected, nullptr);
  part.WriteNetState(context, e);
  const u32 stateBits = expected.bitsUsed;
  e.WriteU8Sticky(static_cast<u8>(PerkComponent::s_typeId));
  const u32 machineStart = expected.bitsUsed;
  server->WriteNetState(e);
  e.WriteU8Sticky(255);
  ASSERT_EQ(record.bitsUsed, expected.bitsUsed);
  EXPECT_TRUE(std::equal(record.data, record.data + record.BytesUsed(), expected.data));
  EXPECT_GT(machineStart, stateBits);
  // The machine's bits read into the other part's component.
  BitStream in(record.data, record.BytesUsed()), inCopy;
  in.bitsUsed = record.bitsUsed;
  std::vector<u8> skipped((machineStart + 7) / 8 + 1);
  ASSERT_TRUE(in.ReadBits(skipped.data(), machineStart));
  BitStreamDelta r(nullptr, &inCopy, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(r, g_FrameTimer.gameTime, g_FrameTimer.gameTime));
  EXPECT_EQ(r.ReadU8Sticky(), 255u);
  EXPECT_EQ(client->def, server->def);
  EXPECT_EQ(client->stage, 1);
}

TEST_F(PerkComponentTest, NetStateConvertsTimesAndRefusesBadRecords) {
  PerkComponent* server = Start("Activated", 1);
  PerkComponent* client = Start("Levels", 2);
  ASSERT_TRUE(server && client);
  server->Activate();
  server->Update(nullptr);
  ASSERT_EQ(server->stage, 1);
  server->savedStacks = 3;
  const Wire wire = WriteState(*server);
  // The receiver's clock: server time 100 is local 50.
  ASSERT_TRUE(ReadState(*client, wire, 100.0, 50.0));
  EXPECT_EQ(client->def, server->def);
  EXPECT_EQ(client->stage, 1);
  EXPECT_EQ(client->savedStacks, 3);
  EXPECT_NEAR(client->stageTimer, 55.0, 1e-3);  // 105 on the server
  EXPECT_EQ(client->cooldownEnd, 0.0);          // a zero time stays zero
  ASSERT_EQ(client->triggers.Size(), server->triggers.Size());

  // A perk id past the table, a stage outside the perk's list or more trigger states than the perk has
  // fail the stream and keep what the component held; the record's own layout reads.
  const u16 id = static_cast<u16>(PerkDefTable::Get().IndexOf(Perk("Activated")));
  ASSERT_TRUE(ReadState(*client, WriteRecord(id, 0, 1), 100.0, 50.0));
  EXPECT_EQ(client->stage, 0);
  client->savedStacks = 7;
  client->stage = 1;
  const Wire bad[] = {WriteRecord(static_cast<u16>(PerkDefTable::Get().Count() + 5), 0, 1), WriteRecord(id, 9, 1),
                      WriteRecord(id, 0, 40)};
  for (const Wire& w : bad) {
    EXPECT_FALSE(ReadState(*client, w, 100.0, 50.0));
    EXPECT_EQ(client->savedStacks, 7);
    EXPECT_EQ(client->stage, 1);
    EXPECT_EQ(client->def, server->def);
  }
}

}  // namespace perkcomponent_test
}  // namespace Game_Car_PerkComponent_test
