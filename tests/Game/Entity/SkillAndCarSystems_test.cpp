// The skill timer's arithmetic and wire form, and the car update system's queue and step passes.
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "Core/Threading/TaskGraph.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "DamageFixture.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/SkillTimer.h"

namespace {

std::map<const EngineEntity*, f32> g_carBonus;
bool IsCar(const EngineEntity* e) { return g_carBonus.count(e) != 0; }
f32 CarBonus(const EngineEntity* e) { return g_carBonus[e]; }

class SkillTimerTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    g_carBonus.clear();
    Gameplay().isCar = &IsCar;
    Gameplay().carCooldownBonus = &CarBonus;
  }
};

TEST_F(SkillTimerTest, CooldownBonusesScaleTheStartedCooldown) {
  BaseEntity* car = Fighter("car");
  BaseEntity* module = Fighter("module");
  ASSERT_TRUE(car->AttachChild(module));
  struct Case {
    f32 carBonus;
    f32 expected;
  };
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
  EXPECT_EQ(t.workEnd, 0.0);
  EXPECT_FLOAT_EQ(bonuses.oneShotCooldownBonus, 0.0f);
  EXPECT_FLOAT_EQ(bonuses.oneShotCooldownFactor, 1.0f);
  EXPECT_FLOAT_EQ(bonuses.oneShotWorkBonus, 0.0f);
  EXPECT_DOUBLE_EQ(t.StartCooldown(10.0f), 110.0);
}

TEST_F(SkillTimerTest, ComputeTakesTheTimingAndTheBonuses) {
  SkillTimer t;
  t.cooldown = 3;
  t.Compute(SkillTimingInputs{});  // an item missing from the table
  EXPECT_FLOAT_EQ(t.cooldown, 1.0f);
  EXPECT_FLOAT_EQ(t.workTime, 10.0f);
  SkillTimingDef timing{0, 0, 0, 20.0f, 5.0f};
  SkillTimingInputs in;
  in.itemKnown = true;
  in.timing = &timing;
  in.cooldownBonus = 0.5f;
  in.workTimeBonus = -1.0f;
  in.extra[3] = 2.0f;
  in.extra[1] = 1.0f;
  t.Compute(in);
  EXPECT_FLOAT_EQ(t.cooldown, 22.0f * 1.5f);
  EXPECT_FLOAT_EQ(t.workTime, 6.0f * 0.5f);
  timing.fixedCooldown = 1;
  t.Compute(in);
  EXPECT_FLOAT_EQ(t.cooldown, 1.0f);  // fixed: the computed value stays at its start
  EXPECT_TRUE(t.fixedCooldown);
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
  ASSERT_TRUE(copy.ReadNetState(reader, 490.0, 20.0));
  EXPECT_EQ(copy.workEnd, 0.0);
  EXPECT_DOUBLE_EQ(copy.cooldownEnd, 30.0);
  EXPECT_FLOAT_EQ(copy.lastCooldown, 7.0f);
  BitStream cut(out.data, 8);
  BitStreamDelta cutReader(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(copy.ReadNetState(cutReader, 0.0, 0.0));
  EXPECT_DOUBLE_EQ(copy.cooldownEnd, 30.0);
}

// ---- the car update system ----

std::vector<EngineEntity*> g_cars;
std::atomic<int> g_pre{0}, g_post{0}, g_queued{0};
std::atomic<bool> g_offMain{false};
std::thread::id g_main;

void EachCar(const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
  for (EngineEntity* c : g_cars)
    if (!visit(c, context)) return;
}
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
    g_cars.clear();
    g_pre = g_post = g_queued = 0;
    g_offMain = false;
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
  g_cars[1]->Remove();
  system.Update(WorldSystemContext{1, 0.0f});
  EXPECT_EQ(g_queued, 1);
  system.ProcessQueue();
  EXPECT_EQ(g_queued, 1);
}

TEST_F(CarSystemTest, PreStepGoesParallelAboveFourCars) {
  TaskGraphSettings settings;
  settings.workerCount = 3;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  Cars(4);
  g_cars.push_back(world.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                  Transform::Identity(), 0, nullptr, false));  // no physics
  system.PreStep(0.016);
  EXPECT_TRUE(system.LastPreStepParallel());
  EXPECT_EQ(g_pre, 4);
  g_cars.pop_back();
  g_pre = 0;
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

}  // namespace
