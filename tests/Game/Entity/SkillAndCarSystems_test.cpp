// The skill timer's arithmetic, its bonus sources and wire form, and the car update system's queue and step passes.
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "DamageFixture.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SkillTimer.h"

namespace Game_Entity_SkillAndCarSystems_test {
namespace {

// Serves as both the set of cars and their bonuses. It is global because the gameplay hooks are
// plain function pointers with no context argument.
std::map<const EngineEntity*, f32> g_carBonus;
bool IsCar(const EngineEntity* e) { return g_carBonus.count(e) != 0; }
// The lookup inserts a zero entry for an unknown entity, which would turn it into a car for IsCar
// from then on. Ask IsCar first.
f32 CarBonus(const EngineEntity* e) { return g_carBonus[e]; }

class SkillTimerTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // The keys are entity addresses from the previous test's world, and a new entity could be
    // given the same address.
    g_carBonus.clear();
    Gameplay().isCar = &IsCar;
    Gameplay().carCooldownBonus = &CarBonus;
  }
};

// The timer belongs to the module while the bonus is stored for its parent car, so the bonus has
// to be found through the attachment.
TEST_F(SkillTimerTest, CooldownBonusesScaleTheStartedCooldown) {
  BaseEntity* car = Fighter("car");
  BaseEntity* module = Fighter("module");
  ASSERT_TRUE(car->AttachChild(module));
  struct Case {
    f32 carBonus;
    f32 expected;
  };
  // A positive bonus divides and a negative one multiplies: 10 / 1.25 = 8 and 10 x 1.25 = 12.5.
  // The fixture's clock stands at 100, so the end times are 108 and 112.5.
  for (const Case& c : {Case{0.25f, 8.0f}, Case{-0.25f, 12.5f}, Case{0.0f, 10.0f}}) {
    g_carBonus[car] = c.carBonus;
    SkillTimer t;
    t.owner = module;
    EXPECT_DOUBLE_EQ(t.StartCooldown(10.0f), 100.0 + c.expected) << c.carBonus;
    EXPECT_FLOAT_EQ(t.lastCooldown, c.expected);
  }
  // A fixed cooldown ignores them.
  SkillTimer fixed;
  fixed.owner = module;
  fixed.fixedCooldown = true;
  EXPECT_DOUBLE_EQ(fixed.StartCooldown(10.0f), 110.0);
}

TEST_F(SkillTimerTest, StartingACooldownEndsWorkAndConsumesOneShotBonuses) {
  BaseEntity* skill = Fighter("skill");
  SkillBonuses bonuses{0.0f, 1.0f, 0.5f, 1.0f};
  SkillTimer t;
  t.owner = skill;
  t.skill = &bonuses;
  t.StartWork(4.0f, 1.0f);
  EXPECT_DOUBLE_EQ(t.workEnd, 108.0);  // the one-shot work bonus doubles it
  EXPECT_FLOAT_EQ(t.lastWork, 8.0f);
  // 10 x factor(1) x 0.5 = 10.
  EXPECT_DOUBLE_EQ(t.StartCooldown(10.0f), 110.0);
  // Work and cooldown do not overlap: starting the cooldown sets the work's end back to 0.
  EXPECT_EQ(t.workEnd, 0.0);
  EXPECT_FLOAT_EQ(bonuses.oneShotCooldownBonus, 0.0f);
  EXPECT_FLOAT_EQ(bonuses.oneShotCooldownFactor, 1.0f);
  EXPECT_FLOAT_EQ(bonuses.oneShotWorkBonus, 0.0f);
  // The one-shot values are neutral now, so this is the plain 10 s. Both starts end at 110, which
  // is why the resets are checked field by field above.
  EXPECT_DOUBLE_EQ(t.StartCooldown(10.0f), 110.0);
}

// ---- Compute through its sources ----

// Stand-ins for the records of the subsystems that install the sources; the hooks cast them back.
struct TestEquipment {
  f32 cooldownMul, workTimeMul;
};
struct TestPerks {
  f32 cooldownMul;
};
struct TestPve {
  u32 category;  // the items whose bases it changes
  f32 cooldownScale, workTimeAdd;
};
struct TestModifier {
  // Maps a key to its value along with the category restriction; a key not in the map is reported
  // as absent by the hook.
  std::map<std::string, SkillModifierValue> keys;
};
// Passes the record's own address under the opaque type without copying it. The record must
// outlive the Compute call, and only a hook that casts back to the same T may read it.
template <class Opaque, class T>
const Opaque* AsOpaque(const T& record) {
  return reinterpret_cast<const Opaque*>(&record);
}

struct TimingTables {
  std::map<u32, SkillTimingItem> items;
  std::map<u32, std::pair<f32, f32>> stats;
  std::vector<u32> asked;  // the item names looked up
};
// Shared by FindItem and Stats, which have no context argument either. SetUp replaces it whole, so
// nothing carries over between tests.
TimingTables g_tables;

bool FindItem(u32 name, SkillTimingItem* out) {
  // Logged before the search, so a failed lookup also leaves a trace of the name that was asked
  // for.
  g_tables.asked.push_back(name);
  auto it = g_tables.items.find(name);
  if (it == g_tables.items.end()) return false;
  *out = it->second;
  return true;
}
// On an unknown name it returns false and leaves both outputs untouched, so the caller must not
// read them then.
bool Stats(u32 name, f32* c, f32* w) {
  auto it = g_tables.stats.find(name);
  if (it == g_tables.stats.end()) return false;
  *c = it->second.first;
  *w = it->second.second;
  return true;
}
bool Equipment(const EquipmentRecord& r, f32* c, f32* w) {
  const auto& e = reinterpret_cast<const TestEquipment&>(r);
  *c = e.cooldownMul;
  *w = e.workTimeMul;
  return true;
}
f32 Perks(const PerkList& p) { return reinterpret_cast<const TestPerks&>(p).cooldownMul; }
// The outputs come in holding the bases and are edited in place. For the gun with scale 2 and add
// 1, 10 becomes 20 and 4 becomes 5.
void Pve(const PveModifierSet& set, i32, u32 category, f32* c, f32* w) {
  const auto& pve = reinterpret_cast<const TestPve&>(set);
  if (pve.category != category) return;
  *c *= pve.cooldownScale;
  *w += pve.workTimeAdd;
}
// Hands the restriction back with the value and does not apply it; comparing it with the item's
// category is left to Compute.
bool Modifier(const ModifierDefinition& def, const char* key, SkillModifierValue* out) {
  const auto& keys = reinterpret_cast<const TestModifier&>(def).keys;
  auto it = keys.find(key);
  if (it == keys.end()) return false;
  *out = it->second;
  return true;
}

// Used in two ways: Pve compares it for equality, while the modifier cases combine it with 8 into
// a mask. It must therefore remain a single bit different from 8.
constexpr u32 kGunCategory = 2;

class SkillTimingTest : public SkillTimerTest {
 protected:
  void SetUp() override {
    SkillTimerTest::SetUp();
    g_tables = TimingTables{};
    // Filled by position, so the order must match the members of SkillTimingSources.
    SkillTimingHooks() = SkillTimingSources{&FindItem, &Stats, &Equipment, &Perks, &Pve, &Modifier};
    // The script state has to exist before a table can be created in it.
    ASSERT_TRUE(ScriptSystem::Create());
    script = ScriptTable::CreateTable(ScriptSystem::GetState());
    gun = NameTable::Intern(StringView("gun"));
    gunMark = NameTable::Intern(StringView("gun_mark2"));
    // The entry points at the fixture's own `timing`, so a case that edits that member changes the
    // definition without touching the table.
    g_tables.items[gun] = SkillTimingItem{&timing, kGunCategory};
    owner = Fighter("module");
    SetEntityKepItem(owner, DamageItems::ItemRef{gun, gunMark, 0, false});
  }
  void TearDown() override {
    // The table lives in the script state, so it is released before that state is shut down.
    script.Release();
    ScriptSystem::Shutdown();
    // The hooks are process-wide; clearing them keeps these functions from serving tests that
    // expect no sources.
    SkillTimingHooks() = SkillTimingSources{};
    SkillTimerTest::TearDown();
  }

  SkillTimingDef timing{0, 0, 0, 10.0f, 4.0f};
  ScriptTable script;
  u32 gun = 0, gunMark = 0;
  BaseEntity* owner = nullptr;
};

TEST_F(SkillTimingTest, EverySourceAddsToItsSum) {
  // The gun's bases are 10 s and 4 s; a sum S or T multiplies by 1 + S, or divides by 1 - S below 0.
  TestEquipment plus{0.25f, 0.5f}, minus{-1.25f, 0.5f};
  TestPerks perks{0.5f};
  TestPve pveGun{kGunCategory, 2.0f, 1.0f}, pveOther{8, 2.0f, 1.0f};
  TestModifier mod;
  struct Case {
    const char* what;
    // Runs after the loop's resets and just before Compute. It may change the arguments, the
    // global tables, `timing` or the script table.
    std::function<void(SkillTimingArgs&)> setUp;
    f32 cooldown, workTime;
  };
  const Case cases[] = {
      {"no bonus at all", [&](SkillTimingArgs&) {}, 10.0f, 4.0f},
      {"statistics of the definition: +0.25 and -0.25",
       [&](SkillTimingArgs&) { g_tables.stats[gun] = {0.25f, -0.25f}; }, 12.5f, 3.2f},
      {"statistics of the second name add to the definition's",
       [&](SkillTimingArgs&) {
         // The two names add up before they are applied: S = 0.5 gives 10 x 1.5 = 15, and T = 1
         // gives 4 x 2 = 8.
         g_tables.stats[gun] = {0.25f, 0.0f};
         g_tables.stats[gunMark] = {0.25f, 1.0f};
       },
       15.0f, 8.0f},
      {"both equipment records", [&](SkillTimingArgs& a) {
         // S = 0.25 - 1.25 = -1, so the cooldown is 10 / 2 = 5. T = 0.5 + 0.5 = 1 doubles the work
         // time to 8.
         a.equipment[0] = AsOpaque<EquipmentRecord>(plus);
         a.equipment[1] = AsOpaque<EquipmentRecord>(minus);
       },
       5.0f, 8.0f},
      {"perks add to the cooldown only",
       [&](SkillTimingArgs& a) { a.perks = AsOpaque<PerkList>(perks); }, 15.0f, 4.0f},
      {"skill script keys add to the other sources",
       [&](SkillTimingArgs& a) {
         // 0.25 from the statistics and 0.25 from the script make S = 0.5. The work time key is a
         // string that reads as a number, and it counts: 4 x 1.5 = 6.
         g_tables.stats[gun] = {0.25f, 0.0f};
         script.SetNumber("skill_cooldown_mul", 0.25);
         script.SetString("skill_work_time_mul", "0.5");
         a.skillScript = &script;
       },
       15.0f, 6.0f},
      {"a skill script value that is no finite number counts nothing",
       [&](SkillTimingArgs& a) {
         script.SetString("skill_cooldown_mul", "fast");
         script.SetNumber("skill_work_time_mul", HUGE_VAL);
         a.skillScript = &script;
       },
       10.0f, 4.0f},
      {"modifier keys, one restricted to the gun's category",
       [&](SkillTimingArgs& a) {
         // The mask 2 | 8 contains the gun's category, so the restricted key counts: 4 x 2 = 8.
         // The unrestricted key's mask of 0 is ignored.
         mod.keys = {{"cooldown_mul", {0.5f, false, 0}}, {"work_time_mul", {1.0f, true, kGunCategory | 8}}};
         a.modifier = AsOpaque<ModifierDefinition>(mod);
       },
       15.0f, 8.0f},
      {"a modifier key restricted to other categories counts 0",
       [&](SkillTimingArgs& a) {
         // Neither mask contains category 2. A restricted key with an empty mask matches no
         // category, unlike an unrestricted one.
         mod.keys = {{"cooldown_mul", {0.5f, true, 8}}, {"work_time_mul", {1.0f, true, 0}}};
         a.modifier = AsOpaque<ModifierDefinition>(mod);
       },
       10.0f, 4.0f},
      {"extras: e0 to T, e1 to w, e2 to S, e3 to c",
       [&](SkillTimingArgs& a) {
         // The flat extras join the bases before the sums apply: (10 + 5) / 1.25 = 12 and (4 + 2)
         // x 2 = 12.
         a.extra[0] = 1.0f;
         a.extra[1] = 2.0f;
         a.extra[2] = -0.25f;
         a.extra[3] = 5.0f;
       },
       12.0f, 12.0f},
      {"a PvE set below tier 3 changes the bases before the bonuses",
       [&](SkillTimingArgs& a) {
         // The order shows in the result: (10 x 2 + 1) x 2 = 42, whereas adding the extra before
         // the scale would give 44. The work time is 4 + 1 = 5.
         a.pveTier = 2;
         a.pve = AsOpaque<PveModifierSet>(pveGun);
         a.extra[3] = 1.0f;
         a.extra[2] = 1.0f;
       },
       42.0f, 5.0f},
      {"a PvE set of tier 3 changes nothing",
       [&](SkillTimingArgs& a) {
         a.pve = AsOpaque<PveModifierSet>(pveGun);
         a.pveTier = 3;
       },
       10.0f, 4.0f},
      {"a PvE set for another category changes nothing",
       [&](SkillTimingArgs& a) { a.pve = AsOpaque<PveModifierSet>(pveOther); }, 10.0f, 4.0f},
      {"a fixed cooldown keeps the definition's length; the work time still takes bonuses",
       [&](SkillTimingArgs& a) {
         // The flat extra and the statistics are both ignored for the cooldown, while the work
         // time becomes (4 + 1) x 2 = 10.
         timing.fixedCooldown = 1;
         g_tables.stats[gun] = {1.0f, 1.0f};
         a.extra[3] = 5.0f;
         a.extra[1] = 1.0f;
       },
       10.0f, 10.0f},
      {"both fixed: no bonus counts",
       [&](SkillTimingArgs& a) {
         timing.fixedCooldown = timing.fixedWorkTime = 1;
         g_tables.stats[gun] = {1.0f, 1.0f};
         a.extra[1] = a.extra[3] = 5.0f;
       },
       10.0f, 4.0f},
      {"a definition without timing starts from 1 s and 10 s",
       [&](SkillTimingArgs&) {
         // The item is still found, so its bonuses apply to the fallback bases: 1 x 1.25 = 1.25
         // and 10 / 1.25 = 8.
         g_tables.items[gun].timing = nullptr;
         g_tables.stats[gun] = {0.25f, -0.25f};
       },
       1.25f, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tables, `timing` and the script keys outlive a case, so all are reset before the next
    // one. Without this a fixed flag or a script key would leak into later rows.
    g_tables.stats.clear();
    g_tables.items[gun] = SkillTimingItem{&timing, kGunCategory};
    timing = SkillTimingDef{0, 0, 0, 10.0f, 4.0f};
    script.SetNil("skill_cooldown_mul");
    script.SetNil("skill_work_time_mul");
    SkillTimingArgs args;
    c.setUp(args);
    SkillTimer t;
    t.Compute(owner, args);
    EXPECT_FLOAT_EQ(t.cooldown, c.cooldown);
    EXPECT_FLOAT_EQ(t.workTime, c.workTime);
    // The flag comes from the definition, so it is expected to be false when the item has no
    // timing.
    EXPECT_EQ(t.fixedCooldown, timing.fixedCooldown != 0 && g_tables.items[gun].timing);
  }
}

TEST_F(SkillTimingTest, AnItemTheTableDoesNotKnowLeavesTheDefaultsAndTheFlags) {
  g_tables.stats[gun] = {1.0f, 1.0f};
  SkillTimingArgs args;
  // With the statistics above, any bonus that got applied would show: the cooldown would not stay
  // at 1.
  args.extra[3] = 5.0f;
  struct Case {
    const char* what;
    const EngineEntity* owner;
    bool installed;  // the item table installed its lookup
    u32 asked;       // the name looked up
  };
  BaseEntity* bare = Fighter("bare");
  g_tables.items.erase(gun);
  for (const Case& c : {Case{"an item missing from the table", owner, true, gun},
                        Case{"an owner without an item asks for the empty item", bare, true, 0},
                        Case{"a null owner likewise", nullptr, true, 0},
                        Case{"no item table installed", owner, false, 0}}) {
    SCOPED_TRACE(c.what);
    g_tables.asked.clear();
    SkillTimingHooks().itemDefinition = c.installed ? &FindItem : nullptr;
    SkillTimer t;
    t.cooldown = 3.0f;
    t.workTime = 3.0f;
    // Set beforehand to values Compute could overwrite. It must replace the two times with 1 and
    // 10 but leave both flags as they were.
    t.fixedCooldown = t.noWorkBonus = true;
    t.Compute(c.owner, args);
    EXPECT_FLOAT_EQ(t.cooldown, 1.0f);
    EXPECT_FLOAT_EQ(t.workTime, 10.0f);
    EXPECT_TRUE(t.fixedCooldown && t.noWorkBonus);
    // Without a lookup installed nothing may be asked; otherwise exactly one lookup is made, with
    // name 0 for an owner that has no item.
    EXPECT_EQ(g_tables.asked, c.installed ? std::vector<u32>{c.asked} : std::vector<u32>{});
  }
}

TEST_F(SkillTimingTest, SourcesNotInstalledCountNothing) {
  // Only the item table is there: every other source is absent, the script keys and extras still count.
  SkillTimingHooks() = SkillTimingSources{};
  SkillTimingHooks().itemDefinition = &FindItem;
  g_tables.stats[gun] = {1.0f, 1.0f};
  TestEquipment e{1.0f, 1.0f};
  TestPerks p{1.0f};
  TestPve pve{kGunCategory, 2.0f, 1.0f};
  TestModifier mod{{{"cooldown_mul", {1.0f, false, 0}}}};
  script.SetNumber("skill_cooldown_mul", 1.0);
  SkillTimingArgs args;
  args.equipment[0] = AsOpaque<EquipmentRecord>(e);
  args.perks = AsOpaque<PerkList>(p);
  args.pve = AsOpaque<PveModifierSet>(pve);
  args.modifier = AsOpaque<ModifierDefinition>(mod);
  args.skillScript = &script;
  args.extra[0] = 0.5f;
  SkillTimer t;
  t.Compute(owner, args);
  // Just the script key counts, S = 1, so 10 x 2 = 20. The statistics, equipment, perks, PvE set
  // or modifier would each push it higher. The work time gets T = 0.5: 4 x 1.5 = 6.
  EXPECT_FLOAT_EQ(t.cooldown, 20.0f);
  EXPECT_FLOAT_EQ(t.workTime, 6.0f);
}

TEST_F(SkillTimerTest, TheWireFormMovesEndTimesToTheLocalClock) {
  SkillTimer t;
  t.workEnd = 0.0;
  t.cooldownEnd = 500.0;
  t.lastCooldown = 7.0f;
  t.lastWork = 2.0f;
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  t.WriteNetState(writer);
  EXPECT_EQ(out.bitsUsed, 128u);
  SkillTimer copy;
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  // An end time keeps its distance from the sender's clock: 500 - 490 = 10 s left, and 20 + 10 =
  // 30 locally. An end of 0 means nothing is running and stays 0 instead of becoming -470.
  ASSERT_TRUE(copy.ReadNetState(reader, 490.0, 20.0));
  EXPECT_EQ(copy.workEnd, 0.0);
  EXPECT_DOUBLE_EQ(copy.cooldownEnd, 30.0);
  EXPECT_FLOAT_EQ(copy.lastCooldown, 7.0f);
  // Holds 8 of the 16 bytes. The read has to fail and must leave the earlier cooldown end in
  // place, not a half-applied state.
  BitStream cut(out.data, 8);
  BitStreamDelta cutReader(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(copy.ReadNetState(cutReader, 0.0, 0.0));
  EXPECT_DOUBLE_EQ(copy.cooldownEnd, 30.0);
}

// ---- the car update system ----

std::vector<EngineEntity*> g_cars;
// Atomic because PreStep may call Pre from several workers at once.
std::atomic<int> g_pre{0}, g_post{0}, g_queued{0};
std::atomic<bool> g_offMain{false};
std::thread::id g_main;

// Ends the walk as soon as the visitor returns false, so a visitor can stop early.
void EachCar(const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
  for (EngineEntity* c : g_cars)
    if (!visit(c, context)) return;
}
// A car whose name is 0 plays the part of one without vehicle physics.
bool HasPhysics(EngineEntity* car) { return car->m_name != 0; }
void Pre(EngineEntity*, f64) {
  ++g_pre;
  if (std::this_thread::get_id() != g_main) g_offMain = true;
}
void Post(EngineEntity*, f32) { ++g_post; }
void Queued(EngineEntity*) { ++g_queued; }
bool IsListedCar(const EngineEntity* e) {
  for (EngineEntity* c : g_cars)
    if (c == e) return true;
  return false;
}

class CarSystemTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // Holds raw pointers into the previous test's world, so it is emptied before new cars are
    // made.
    g_cars.clear();
    g_pre = g_post = g_queued = 0;
    g_offMain = false;
    // Taken on the thread that runs the test, so Pre can tell a worker from the caller.
    g_main = std::this_thread::get_id();
    GameplayHooks& h = Gameplay();
    h.forEachCar = &EachCar;
    h.isCar = &IsListedCar;
    h.carHasVehiclePhysics = &HasPhysics;
    h.carPrePhysicsUpdate = &Pre;
    h.carPostPhysicsUpdate = &Post;
    h.carProcessQueuedUpdate = &Queued;
    system.Initialize(world);
  }
  void Cars(int n) {
    for (int i = 0; i < n; ++i) g_cars.push_back(Fighter("car"));
  }
  CarUpdateSystem system;
};

TEST_F(CarSystemTest, AQueuedCarIsProcessedOnceAndARemovedOneNot) {
  Cars(2);
  system.QueueUpdate(g_cars[0]->Handle());
  system.QueueUpdate(g_cars[0]->Handle());
  system.QueueUpdate(g_cars[1]->Handle());
  // The handle is queued before the removal, so the queue holds a dead one. g_cars still lists
  // this car, so the skip has to come from the handle and not from the isCar hook.
  g_cars[1]->Remove();
  system.Update(WorldSystemContext{1, 0.0f});
  EXPECT_EQ(g_queued, 1);
  // Update has already drained the queue, so a second pass finds nothing.
  system.ProcessQueue();
  EXPECT_EQ(g_queued, 1);
}

TEST_F(CarSystemTest, PreStepGoesParallelAboveFourCars) {
  TaskGraphSettings settings;
  settings.workerCount = 3;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  Cars(4);
  // The fifth listed car makes the step parallel although just four have physics: the limit counts
  // listed cars, and the one without physics is skipped later.
  g_cars.push_back(world.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                  Transform::Identity(), 0, nullptr, false));  // no physics
  system.PreStep(0.016);
  EXPECT_TRUE(system.LastPreStepParallel());
  EXPECT_EQ(g_pre, 4);
  g_cars.pop_back();
  g_pre = 0;
  // The parallel step may have set this, so it is cleared before the check that four cars stay on
  // the calling thread.
  g_offMain = false;
  system.PreStep(0.016);
  EXPECT_FALSE(system.LastPreStepParallel());
  EXPECT_EQ(g_pre, 4);
  EXPECT_FALSE(g_offMain);
  Cars(20);
  g_pre = 0;
  system.PreStep(0.016);
  EXPECT_EQ(g_pre, 24);
  system.PostStep(0.016f);
  EXPECT_EQ(g_post, 24);
  TaskGraph::Destroy();
  // Without a graph everything runs on the calling thread.
  g_pre = 0;
  system.PreStep(0.016);
  EXPECT_FALSE(system.LastPreStepParallel());
  EXPECT_EQ(g_pre, 24);
}

// The queue and the list of cars keep room from the entities' id slots: a new high of cars after the
// first frame takes no heap block, and every car is still reached once.
TEST_F(CarSystemTest, ANewHighOfCarsTakesNoHeapBlockInTheQueueOrTheSteps) {
  // The steps alone give the queue its room: the first car queued may come long after the start.
  Cars(1);
  system.PreStep(0.016);
  system.PostStep(0.016f);
  Cars(40);
  g_queued = g_pre = g_post = 0;
  // Read after the cars are made, since creating entities may allocate. The counter covers this
  // thread alone, and with no task graph created here the steps run on it.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (EngineEntity* car : g_cars) {
    system.QueueUpdate(car->Handle());
    // Queued twice on purpose: 82 requests for 41 cars must still give 41 calls.
    system.QueueUpdate(car->Handle());
  }
  system.ProcessQueue();
  system.PreStep(0.016);
  system.PostStep(0.016f);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(g_queued, 41);
  EXPECT_EQ(g_pre, 41);
  EXPECT_EQ(g_post, 41);
}

// Shots that come and go fill the id table with freed slots before it hands any out again: the steps'
// lists had their room for that from the first step, so the table's new pages take no block there.
TEST_F(CarSystemTest, TheIdTableFillingWithShotsThatCameAndWentTakesNoBlockInTheSteps) {
  Cars(3);
  system.PreStep(0.016);
  system.PostStep(0.016f);
  const u32 pages = EntityIdTable::PageCount();
  // Each round's handles are freed at once, as short-lived shots are, until the table has grown pages.
  alignas(16) static unsigned char stand[64];
  // Just an address to fill the slots with. No entity is ever constructed there, so nothing may
  // use it as one while its handles exist.
  EngineEntity* shot = reinterpret_cast<EngineEntity*>(stand);
  std::vector<EntityHandle> round;
  for (u32 made = 0; made < EntityIdTable::kReuseThreshold + 3 * EntityIdTable::kPageSlots; made += 256) {
    round.clear();
    for (u32 i = 0; i < 256; ++i) round.push_back(EntityIdTable::Allocate(shot));
    for (EntityHandle h : round) EntityIdTable::Free(EntityHandleIndex(h));
  }
  // Without growth the allocation check below would prove nothing.
  ASSERT_GT(EntityIdTable::PageCount(), pages) << "the table grew";
  g_pre = g_post = 0;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  system.QueueUpdate(g_cars[0]->Handle());
  system.ProcessQueue();
  system.PreStep(0.016);
  system.PostStep(0.016f);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(g_pre, 3);
  EXPECT_EQ(g_post, 3);
}

}  // namespace
}  // namespace Game_Entity_SkillAndCarSystems_test
