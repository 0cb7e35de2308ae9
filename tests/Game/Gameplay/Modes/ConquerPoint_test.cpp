// The conquer point: shares filled by one team's cars, leavers losing theirs, mixed teams freezing it,
// the credit by shares, its calls, and its replicated state with hostile records refused.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_ConquerPoint_test {
namespace {
// Steps a ConquerPoint by hand in a small test world, so the expected times follow from its script
// table. CarIn enters a car in s_cars, the replaced playerEntity hook hands it to the point, and
// Run feeds the point steps of 0.1 s; a completed capture calls conquerCaptured, which files the
// slots and shares in Credits(). The car table and the log are statics that outlive a test, so
// SetUp empties both. Tests that install the objective services also empty Rules::RulesExternal()
// at their end, because TearDown does not touch it.
EngineEntity* s_cars[32] = {};
// One completed capture: slots[i] earned shares[i]. The vectors copy the call's arrays, so the log
// does not depend on how long those live.
struct Credit {
  std::vector<i32> slots;
  std::vector<f32> shares;
};
std::vector<Credit>& Credits() {
  static std::vector<Credit> log;
  return log;
}

class ConquerPointTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", car_test::kDefs);
    StartYard();
    // Pointers left by an earlier test would name cars of a world that is gone.
    for (EngineEntity*& c : s_cars) c = nullptr;
    m_hooks = Gameplay().playerEntity;
    // The hook is a plain function pointer, so the lambda can capture nothing and has to read the
    // static table. Slots outside 0 to 31 give null.
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_capture = CapturePoints();
    CapturePoints().conquerCaptured = [](EngineEntity*, const i32* slots, const f32* shares, u32 n) {
      Credits().push_back({std::vector<i32>(slots, slots + n), std::vector<f32>(shares, shares + n)});
    };
    Credits().clear();
  }
  // The hooks are global: both are put back before the fixture below takes its world down.
  void TearDown() override {
    Gameplay().playerEntity = m_hooks;
    CapturePoints() = m_capture;
    CarFixture::TearDown();
  }
  // Runs the table text as a script chunk and builds a definition around it. The global PointDef
  // is overwritten by the next call, but each point keeps its own entry in m_tables. Failures are
  // EXPECTs because ASSERT cannot be used in a function that returns a value.
  ConquerPoint* Point(const char* table) {
    const std::string chunk = std::string("PointDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("point"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PointDef");
    m_tables.push_back(ScriptTable::FromStack(L));
    lua_pop(L, 1);
    EntityDef& def = m_defs.emplace_back();
    def.classRecord = &ConquerPoint::s_class;
    def.nameId = NameTable::Intern("TestConquer");
    def.scriptTable = &m_tables.back();
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &def, ConquerPoint::s_class, Guid{}, NameTable::Intern("conquer"), 3, nullptr, At(Vec3(0, 0, 0)),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    return static_cast<ConquerPoint*>(e);
  }
  // The default place is 2 units from a point at the origin, inside its volume. A car "leaves"
  // when its s_cars entry is set to null; the entity itself stays in the world.
  Car* CarIn(u32 slot, i32 team, const Vec3& at = Vec3(2, 0, 0)) {
    Car* car = AsCar(Make("TestCar", At(at), nullptr));
    car->SetRelationshipGroup(team);
    PlayerIndexComponentType::GetOrAdd(car)->playerIndex = static_cast<i32>(slot);
    s_cars[slot] = car;
    return car;
  }
  static void Run(ConquerPoint& p, f32 seconds) {
    // The 1e-4 margin absorbs the rounding of the summed 0.1f steps: 3.0 s gives 30 steps, not a
    // 31st when the sum ends just under 3.
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.1f) p.UpdateCapture(0.1f);
  }

  // Deques, since each definition holds a pointer to its table and each entity is created from a
  // pointer to its definition: push_back on a deque leaves earlier elements in place, where a
  // growing vector would move them.
  std::deque<ScriptTable> m_tables;
  std::deque<EntityDef> m_defs;
  EngineEntity* (*m_hooks)(i32) = nullptr;
  CapturePointHooks m_capture;
};

TEST_F(ConquerPointTest, OneCarConquersInItsTimeAndTheRemainingTimeFalls) {
  ConquerPoint& p = *Point("{ capture_time = {40} }");
  CarIn(0, 2);
  p.UpdateCapture(0.1f);
  EXPECT_TRUE(p.Occupied());
  EXPECT_EQ(p.Team(), 2);
  // One car uses the first time of the table: 40 - 0.1 = 39.9 s. After 20 s more, 19.9 s are left.
  EXPECT_NEAR(p.Remaining(), 39.9f, 1e-3f);
  Run(p, 20.0f);
  EXPECT_NEAR(p.Remaining(), 19.9f, 0.05f);
  Run(p, 20.0f);
  EXPECT_TRUE(p.Conquered());
  ASSERT_EQ(Credits().size(), 1u);
  EXPECT_EQ(Credits()[0].slots, std::vector<i32>{0});
  EXPECT_NEAR(Credits()[0].shares[0], 1.0f, 1e-3f);
  // Conquered: the step does nothing more.
  Run(p, 5.0f);
  EXPECT_EQ(Credits().size(), 1u);
}

TEST_F(ConquerPointTest, TwoCarsShareTheCreditAndALeaverLosesHisShare) {
  ConquerPoint& p = *Point("{ capture_time = {40, 30} }");
  CarIn(0, 1);
  CarIn(1, 1, Vec3(-2, 0, 0));
  Run(p, 15.0f);  // each 1/60 a second
  EXPECT_NEAR(p.Progress(), 0.5f, 2e-3f);
  ASSERT_EQ(p.Contributors().Size(), 2u);
  EXPECT_NEAR(p.Contributors()[0].share, 0.25f, 1e-3f);
  // The second leaves at half: the point falls back to the first car's share.
  s_cars[1] = nullptr;
  // A step of zero seconds looks at the cars again without adding progress, so the fall from 0.5
  // to 0.25 is the leaver's share alone.
  p.UpdateCapture(0.0f);
  EXPECT_NEAR(p.Progress(), 0.25f, 2e-3f);
  EXPECT_EQ(p.ContributorCount(), 1);
  // The same slot comes back with nothing: its earlier 0.25 is not restored.
  s_cars[1] = CarIn(1, 1, Vec3(-2, 0, 0));
  Run(p, 30.0f);
  ASSERT_TRUE(p.Conquered());
  ASSERT_EQ(Credits().size(), 1u);
  ASSERT_EQ(Credits()[0].slots.size(), 2u);
  // The missing 0.75 takes 22.5 s at 1/30, half to each: 0.625 for the first, 0.375 for the newcomer.
  EXPECT_NEAR(Credits()[0].shares[0], 0.625f, 5e-3f);
  EXPECT_NEAR(Credits()[0].shares[1], 0.375f, 5e-3f);
}

TEST_F(ConquerPointTest, MixedTeamsFreezeAndAnEmptyPointForgetsAtOnce) {
  ConquerPoint& p = *Point("{ capture_time = {10} }");
  CarIn(0, 1);
  Run(p, 3.0f);
  const f32 held = p.Progress();
  CarIn(1, 2, Vec3(-2, 0, 0));
  Run(p, 3.0f);
  // Compared exactly: a frozen point must neither gain nor drain. It is not occupied, yet still
  // belongs to team 1, whose share stands.
  EXPECT_EQ(p.Progress(), held);
  EXPECT_FALSE(p.Occupied());
  EXPECT_EQ(p.Team(), 1);
  s_cars[0] = s_cars[1] = nullptr;
  // One step is enough to lose everything, the team included; there is no gradual drain.
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Progress(), 0.0f);
  EXPECT_EQ(p.Team(), 0);
  EXPECT_TRUE(p.Contributors().Empty());
}

TEST_F(ConquerPointTest, TheStateTravelsAndAClientNeverShowsItConqueredEarly) {
  ConquerPoint& p = *Point("{ capture_time = {10} }");
  CarIn(3, 2);
  Run(p, 9.99f);  // 0.999 rounds to 255 steps
  ASSERT_FALSE(p.Conquered());
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  p.WriteNetState(SnapshotContext{}, w);
  ConquerPoint& q = *Point("{ capture_time = {10} }");
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(q.ReadNetState(SnapshotContext{}, r));
  EXPECT_EQ(q.Team(), 2);
  EXPECT_FALSE(q.Conquered());
  // A byte of 255 read back as 255 / 255 would be 1.0, so a client holds the value at 0.999 until
  // the point is conquered.
  EXPECT_FLOAT_EQ(q.Progress(), 0.999f);
  EXPECT_EQ(q.SlotMask(), 1u << 3);
  EXPECT_EQ(q.ContributorCount(), 1);

  struct Case {
    i8 team, contributors;
  } hostile[] = {{-1, 1}, {65, 1}, {100, 0}, {2, 33}, {2, -1}};
  for (const Case& c : hostile) {
    LogLines log;
    BitStream bad;
    BitStreamDelta b(nullptr, nullptr, &bad, nullptr);
    // The base entity's state comes first, and the fields follow in the order the reader takes
    // them; another order would test a different record.
    q.BaseEntity::WriteNetState(SnapshotContext{}, b);
    b.WriteU8(static_cast<u8>(c.team));
    b.WriteBool(true);
    b.WriteU8(255);
    b.WriteU8(static_cast<u8>(c.contributors));
    b.WriteUInt32(0xFFFFFFFFu);
    b.WriteBool(false);
    b.WriteBool(false);
    b.WriteFloat(0.0f);
    BitStream badIn(bad.data, bad.BytesUsed());
    BitStreamDelta br(nullptr, nullptr, nullptr, &badIn);
    // The read still succeeds: the record is consumed and dropped, with the error logged, and q
    // keeps the team 2 it got from the good record.
    EXPECT_TRUE(q.ReadNetState(SnapshotContext{}, br));
    EXPECT_TRUE(log.Has("ConquerPoint: net state with team", LOG_ERROR)) << int(c.team) << " " << int(c.contributors);
    EXPECT_EQ(q.Team(), 2);
    EXPECT_FALSE(q.Conquered());
  }
}

TEST_F(ConquerPointTest, TheRulesResetAndSwitchThePoint) {
  ConquerPoint& p = *Point("{ capture_time = {10}, tiebreaker = true }");
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  ASSERT_EQ(s.objectivePoints()->conquerPoints.size(), 1u);
  EXPECT_TRUE(s.objectivePoints()->conquerPoints[0].tiebreaker);
  CarIn(0, 1);
  Run(p, 3.0f);
  s.resetConquerPoint(0);
  EXPECT_EQ(p.Progress(), 0.0f);
  EXPECT_TRUE(p.Disabled());
  EXPECT_TRUE(p.m_sceneFlags & ENTITY_SCENE_HIDDEN);
  // The car never left, so only the disabled state can keep these 3 s from counting.
  Run(p, 3.0f);
  EXPECT_EQ(p.Progress(), 0.0f);
  s.setObjectivePointEnabled(Rules::POINT_CONQUER, 0, true);
  EXPECT_FALSE(p.Disabled());
  EXPECT_FALSE(p.m_sceneFlags & ENTITY_SCENE_HIDDEN);
  // Progress starts at zero when the point opens again: 1 s of 10 gives 0.1.
  Run(p, 1.0f);
  EXPECT_NEAR(p.Progress(), 0.1f, 1e-3f);
  // Empties the global services, which would otherwise stay installed for the next test.
  Rules::RulesExternal() = Rules::RulesServices();
}

// The sudden death: every conquer point starts over, the ordinary one closed and hidden, the tiebreak
// point open; when the tiebreak's point delay is over its point starts over once more, still open.
TEST_F(ConquerPointTest, TheTiebreakClosesThePointsButItsOwn) {
  ConquerPoint& tiebreak = *Point("{ capture_time = {10}, tiebreaker = true }");
  ConquerPoint& ordinary = *Point("{ capture_time = {10} }");
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  ASSERT_NE(s.resetPointsForTiebreak, nullptr);
  ASSERT_NE(s.resetDelayedTiebreakPoints, nullptr);
  // Both points stand at the origin, so this one car fills both of them.
  CarIn(0, 1);
  Run(tiebreak, 3.0f);
  Run(ordinary, 3.0f);
  ASSERT_GT(tiebreak.Progress(), 0.0f);
  ASSERT_GT(ordinary.Progress(), 0.0f);
  s.resetPointsForTiebreak();
  const struct {
    ConquerPoint* point;
    bool open;
  } cases[] = {{&tiebreak, true}, {&ordinary, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.point->Progress(), 0.0f) << c.open;
    EXPECT_EQ(c.point->Team(), 0) << c.open;
    EXPECT_EQ(c.point->Disabled(), !c.open);
    EXPECT_EQ((c.point->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0, !c.open);
  }
  // The car is still inside both: the open point gains 1 / 10, the closed one nothing.
  Run(tiebreak, 1.0f);
  Run(ordinary, 1.0f);
  EXPECT_NEAR(tiebreak.Progress(), 0.1f, 1e-3f);
  EXPECT_EQ(ordinary.Progress(), 0.0f);
  s.resetDelayedTiebreakPoints();
  EXPECT_EQ(tiebreak.Progress(), 0.0f);
  EXPECT_FALSE(tiebreak.Disabled());
  EXPECT_TRUE(ordinary.Disabled()) << "only the tiebreak point reopens";
  Rules::RulesExternal() = Rules::RulesServices();
}
}  // namespace
}  // namespace Game_Gameplay_Modes_ConquerPoint_test
