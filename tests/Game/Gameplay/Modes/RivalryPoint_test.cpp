// The rivalry point: sectors mined per team, a new team restarting the bar, two teams freezing it,
// the win and the closing, the rules' lists and round steps, and its replicated state with hostile
// records refused.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_RivalryPoint_test {
namespace {
// Drives a rivalry point by hand through UpdateCapture with fixed time steps, so progress, sectors
// and remaining time can be checked against worked numbers. The fixture builds points from Lua
// table text and puts cars into s_cars, which the replaced playerEntity hook reads; emptying a
// slot there makes a car leave although its entity still exists. Captured sectors are logged
// through a hook into a list shared by the tests. The later tests go through the rules services,
// the bit streams and the call handlers instead, and look at the same accessors afterwards.
EngineEntity* s_cars[32] = {};
struct Sector {
  std::vector<i32> slots;
  bool completed;
};
// The log is static, so it outlives a test; SetUp has to clear it or counts from an earlier test
// would leak in.
std::vector<Sector>& Sectors() {
  static std::vector<Sector> log;
  return log;
}

class RivalryPointTest : public car_test::CarFixture {
 protected:
  // The hooks are process-wide, so SetUp saves them before replacing them and TearDown puts them
  // back before the base fixture shuts down.
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", car_test::kDefs);
    StartYard();
    for (EngineEntity*& c : s_cars) c = nullptr;
    m_hooks = Gameplay().playerEntity;
    // The hook is a plain function pointer and cannot capture the fixture, which is why the cars
    // sit at namespace scope. An out-of-range slot gives null, like an empty one.
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_capture = CapturePoints();
    CapturePoints().rivalrySectorCaptured = [](EngineEntity*, const i32* slots, u32 n, bool completed) {
      // The slots come as a pointer and a count, so they are copied into the log entry to be
      // readable after the hook returns.
      Sectors().push_back({std::vector<i32>(slots, slots + n), completed});
    };
    Sectors().clear();
  }
  void TearDown() override {
    Gameplay().playerEntity = m_hooks;
    CapturePoints() = m_capture;
    CarFixture::TearDown();
  }
  // Runs the table text as a script that sets the global PointDef, takes the table off the Lua
  // stack and creates the entity from a definition pointing to it. A later call overwrites the
  // global, while earlier points keep their own entry in m_tables.
  RivalryPoint* Point(const char* table) {
    const std::string chunk = std::string("PointDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("point"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PointDef");
    m_tables.push_back(ScriptTable::FromStack(L));
    lua_pop(L, 1);
    EntityDef& def = m_defs.emplace_back();
    def.classRecord = &RivalryPoint::s_class;
    def.nameId = NameTable::Intern("TestRivalry");
    def.scriptTable = &m_tables.back();
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &def, RivalryPoint::s_class, Guid{}, NameTable::Intern("rivalry"), 3, nullptr, At(Vec3(0, 0, 0)),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    return static_cast<RivalryPoint*>(e);
  }
  // The default place is 2 units from the point at the origin, well inside the radius of 20 used
  // here. Reusing a slot replaces its car in the lookup but does not remove the old entity.
  Car* CarIn(u32 slot, i32 team, const Vec3& at = Vec3(2, 0, 0)) {
    Car* car = AsCar(Make("TestCar", At(at), nullptr));
    car->SetRelationshipGroup(team);
    PlayerIndexComponentType::GetOrAdd(car)->playerIndex = static_cast<i32>(slot);
    s_cars[slot] = car;
    return car;
  }
  // Steps of 0.125 s add exactly an eighth of a 1 s sector per step.
  static void Run(RivalryPoint& p, f32 seconds, f32 dt = 0.1f) {
    // The small tolerance keeps rounding in the summed t from adding an extra step when t lands
    // just short of the requested time.
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += dt) p.UpdateCapture(dt);
  }

  // Deques, because def.scriptTable holds the address of an element: growing a vector would move
  // the elements and leave that pointer dangling.
  std::deque<ScriptTable> m_tables;
  std::deque<EntityDef> m_defs;
  EngineEntity* (*m_hooks)(i32) = nullptr;
  CapturePointHooks m_capture;
};

TEST_F(RivalryPointTest, ASectorEveryCaptureTimeAndTheThirdWins) {
  RivalryPoint& p = *Point("{ capture_time = {10}, capture_sectors = 3, capture_radius = 20 }");
  EXPECT_TRUE(p.IsThinkEnabled());
  // Counts from 0 to 3 must fit, which takes 2 bits.
  EXPECT_EQ(p.SectorBits(), 2u);
  CarIn(0, 2);
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.CapturingTeam(), 2);
  EXPECT_EQ(p.Count(), 1);
  // Three sectors of 10 s make 30 s, less the 0.1 s just mined.
  EXPECT_NEAR(p.Remaining(), 29.9f, 1e-3f);
  // Together with the first step this is 10.1 s, one step past a full sector, as a sector is not
  // counted in the step that only just fills it.
  Run(p, 10.0f);
  EXPECT_EQ(p.Sectors(2), 1);
  EXPECT_EQ(Sectors().size(), 1u);
  EXPECT_FALSE(Sectors()[0].completed);
  Run(p, 20.0f);
  EXPECT_EQ(p.Sectors(2), 3);
  EXPECT_TRUE(p.Closed());
  EXPECT_EQ(p.Remaining(), 0.0f);
  ASSERT_EQ(Sectors().size(), 3u);
  EXPECT_EQ(Sectors()[2].slots, std::vector<i32>{0});
  EXPECT_TRUE(Sectors()[2].completed);
  // Closed: nothing moves any more.
  Run(p, 15.0f);
  EXPECT_EQ(p.Sectors(2), 3);
  EXPECT_EQ(Sectors().size(), 3u);
}

// Both 0 and 1 for capture_sectors give a single sector to win. Eight steps of 0.125 s bring
// progress to exactly 1 with no sector counted; the ninth counts it and closes the point.
TEST_F(RivalryPointTest, AProgressOfExactlyOneWaitsAFrameAndFewSectorsWinAtOnce) {
  for (const char* sectors : {"0", "1"}) {
    RivalryPoint& p = *Point((std::string("{ capture_time = {1}, capture_radius = 20, capture_sectors = ") + sectors +
                              " }").c_str());
    EXPECT_EQ(p.sectorsToWin, 1);
    CarIn(0, 1);
    Run(p, 1.0f, 0.125f);
    EXPECT_FLOAT_EQ(p.Progress(), 1.0f);
    EXPECT_EQ(p.Sectors(1), 0);
    p.UpdateCapture(0.125f);
    EXPECT_EQ(p.Sectors(1), 1);
    EXPECT_TRUE(p.Closed()) << sectors;
    p.Remove();
    s_cars[0] = nullptr;
  }
}

TEST_F(RivalryPointTest, ANewTeamRestartsTheBarTwoTeamsFreezeItAndNoRegenKeepsIt) {
  RivalryPoint& p = *Point("{ capture_time = {10}, capture_sectors = 3, capture_radius = 20 }");
  Car* a = CarIn(0, 1);
  // 16 s at 10 s a sector is one sector and 0.6 of the next.
  Run(p, 16.0f);
  EXPECT_EQ(p.Sectors(1), 1);
  EXPECT_NEAR(p.Progress(), 0.6f, 0.02f);
  // Alone again without regen_time: the bar stays.
  s_cars[0] = nullptr;
  Run(p, 5.0f);
  EXPECT_NEAR(p.Progress(), 0.6f, 0.02f);
  EXPECT_EQ(p.CapturingTeam(), 1);
  // Both teams inside: count, progress and team stay as they were.
  s_cars[0] = a;
  p.UpdateCapture(0.1f);
  // Taken after the step in which the car came back, as that step still adds progress; only the
  // contested time must add nothing.
  const f32 before = p.Progress();
  CarIn(1, 2, Vec3(-2, 0, 0));
  Run(p, 3.0f);
  EXPECT_TRUE(p.Contested());
  EXPECT_FLOAT_EQ(p.Progress(), before);
  EXPECT_EQ(p.CapturingTeam(), 1);
  EXPECT_EQ(p.Count(), 1);
  // Team 1 leaves: team 2 starts from nothing, team 1 keeps its sector.
  s_cars[0] = nullptr;
  p.UpdateCapture(0.1f);
  EXPECT_FALSE(p.Contested());
  EXPECT_EQ(p.CapturingTeam(), 2);
  // One step of 0.1 s out of 10 s is 0.01, so nothing of team 1's bar of about 0.6 was carried
  // over.
  EXPECT_NEAR(p.Progress(), 0.01f, 1e-4f);
  EXPECT_EQ(p.Sectors(1), 1);
}

TEST_F(RivalryPointTest, RegenDrainsAnEmptyPointAndABadVolumeOrNoTimesIsInert) {
  RivalryPoint& p = *Point("{ capture_time = {10}, regen_time = 5, capture_radius = 20, capture_sectors = 2 }");
  CarIn(0, 1);
  Run(p, 5.0f);
  s_cars[0] = nullptr;
  Run(p, 1.0f);
  // 5 s of mining gives 0.5, and 1 s of draining at 1/5 per second takes 0.2 off. The next 5 s
  // would take more than is left, so progress must stop at 0 and not go negative.
  EXPECT_NEAR(p.Progress(), 0.3f, 0.02f);
  Run(p, 5.0f);
  EXPECT_EQ(p.Progress(), 0.0f);
  // In turn: no radius, a negative radius, no capture times, and an empty list of times.
  for (const char* def : {"{ capture_time = {10} }", "{ capture_time = {10}, capture_radius = -3 }",
                          "{ capture_radius = 20 }", "{ capture_radius = 20, capture_time = {} }"}) {
    EXPECT_FALSE(Point(def)->IsThinkEnabled()) << def;
  }
  // A time that is not positive mines nothing.
  RivalryPoint& zero = *Point("{ capture_time = {0}, capture_radius = 20 }");
  CarIn(0, 1);
  Run(zero, 3.0f);
  EXPECT_EQ(zero.Progress(), 0.0f);
  EXPECT_EQ(zero.Remaining(), 0.0f);
}

TEST_F(RivalryPointTest, TheRulesListItCloseItAndOverrideItsTimes) {
  RivalryPoint& p = *Point("{ capture_time = {10}, capture_sectors = 3, capture_radius = 20 }");
  CarIn(0, 2);
  Run(p, 11.0f);
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  const Rules::ObjectivePointLists* lists = s.objectivePoints();
  ASSERT_EQ(lists->rivalryPoints.size(), 1u);
  const Rules::ObjectivePoint& o = lists->rivalryPoints[0];
  EXPECT_EQ(o.team, 2);
  EXPECT_FALSE(o.decided);
  // Indexed by team number, with 65 entries for teams 0 to 64.
  ASSERT_EQ(o.capturedSectors.size(), 65u);
  EXPECT_EQ(o.capturedSectors[2], 1);
  // Closed and hidden by the round step, then open and shown again with nothing collected.
  s.setObjectivePointEnabled(Rules::POINT_RIVALRY, 0, false);
  EXPECT_TRUE(p.Closed());
  EXPECT_TRUE((p.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0);
  EXPECT_EQ(p.Sectors(2), 0);
  EXPECT_EQ(p.CapturingTeam(), -1);
  s.setObjectivePointEnabled(Rules::POINT_RIVALRY, 0, true);
  EXPECT_FALSE(p.Closed());
  EXPECT_FALSE((p.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0);
  const f32 times[] = {2.0f};
  s.setPointCaptureTimes(Rules::POINT_RIVALRY, 0, times, 1);
  // At the overriding 2 s per sector, 2.1 s is one step past a full sector; at the definition's 10
  // s it would be only 0.21 of one.
  Run(p, 2.1f);
  EXPECT_EQ(p.Sectors(2), 1);
}

TEST_F(RivalryPointTest, TheStateTravelsAndHostileRecordsAreRefused) {
  RivalryPoint& p = *Point("{ capture_time = {10}, capture_sectors = 5, capture_radius = 20 }");
  CarIn(3, 7);
  // Team 7 gets two sectors and half of a third, so the record holds a team, a sector row and a
  // partly filled bar.
  Run(p, 25.0f);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  p.WriteNetState(SnapshotContext{}, w);
  ASSERT_FALSE(w.failed);
  RivalryPoint& q = *Point("{ capture_time = {10}, capture_sectors = 5, capture_radius = 20 }");
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(q.ReadNetState(SnapshotContext{}, r));
  EXPECT_EQ(q.CapturingTeam(), 7);
  EXPECT_EQ(q.Sectors(7), 2);
  EXPECT_EQ(q.Count(), 1);
  // Progress travels as one byte, so the reader gets the nearest 1/255 step, while the remaining
  // time arrives at full float precision.
  EXPECT_NEAR(q.Progress(), std::floor(p.Progress() * 255.0f + 0.5f) / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(q.Remaining(), p.Remaining());

  struct Case {
    u32 teamPlusOne, rows, group;
  } hostile[] = {{66, 1, 3}, {127, 0, 0}, {8, 1, 65}, {8, 1, 127}, {8, 66, 1}, {8, 255, 1}};
  for (const Case& c : hostile) {
    LogLines log;
    BitStream bad;
    BitStreamDelta b(nullptr, nullptr, &bad, nullptr);
    // The base entity's state comes first in the record; without it the reader would take the
    // point's fields from the wrong bits.
    q.BaseEntity::WriteNetState(SnapshotContext{}, b);
    b.WriteBits(1, 6);
    b.WriteBool(false);
    b.WriteBool(true);
    b.WriteU8(100);
    b.WriteBits(c.teamPlusOne, 7);
    b.WriteBool(true);
    b.WriteFloat(1.0f);
    b.WriteU8Sticky(static_cast<u8>(c.rows));
    for (u32 i = 0; i < c.rows; ++i) {
      b.WriteBits(c.group, 7);
      // 4 is below the 5 sectors to win, so the sector count is not what makes the record bad.
      b.WriteBits(4, q.SectorBits());
    }
    BitStream badIn(bad.data, bad.BytesUsed());
    BitStreamDelta br(nullptr, nullptr, nullptr, &badIn);
    // The read still returns true: the refusal shows in the error log and in the team, sectors and
    // flags staying as the good record left them.
    EXPECT_TRUE(q.ReadNetState(SnapshotContext{}, br)) << c.teamPlusOne << " " << c.rows << " " << c.group;
    EXPECT_TRUE(log.Has("RivalryPoint: net state with", LOG_ERROR));
    EXPECT_EQ(q.CapturingTeam(), 7);
    EXPECT_EQ(q.Sectors(7), 2);
    EXPECT_FALSE(q.Closed());
    EXPECT_FALSE(q.Disabled());
  }
}

TEST_F(RivalryPointTest, AClientCopyFillsTheBarAtTheReplicatedCountsRate) {
  RivalryPoint& server = *Point("{ capture_time = {10, 5}, regen_time = 20, capture_sectors = 3, capture_radius = 20 }");
  CarIn(0, 4);
  CarIn(1, 4, Vec3(-2, 0, 0));
  Run(server, 1.0f);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  server.WriteNetState(SnapshotContext{}, w);
  // With the slots emptied the copy finds no cars itself, so the rate can only come from the count
  // of 2 it has read.
  s_cars[0] = s_cars[1] = nullptr;
  RivalryPoint& copy = *Point("{ capture_time = {10, 5}, regen_time = 20, capture_sectors = 3, capture_radius = 20 }");
  copy.m_stateFlags |= ENTITY_REPLICA;
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(copy.ReadNetState(SnapshotContext{}, r));
  ASSERT_EQ(copy.Count(), 2);
  const f32 start = copy.Progress();
  // Two cars: the second entry's rate, whoever the copy itself sees.
  copy.UpdateCapture(1.0f);
  // Two cars use the 5 s entry, so 1 s adds 0.2. One car's rate would add 0.1, and treating the
  // point as empty would drain 0.05 by regen_time.
  EXPECT_NEAR(copy.Progress(), start + 0.2f, 1e-5f);
  EXPECT_EQ(copy.Sectors(4), 0);
  copy.m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(RivalryPointTest, APeerCallNamingATeamAbove64IsRefused) {
  RivalryPoint& p = *Point("{ capture_time = {10}, capture_sectors = 5, capture_radius = 20 }");
  const GameRpcNode* sector =
      GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash(StringView("OnRivlaryPointSectorCaptured")));
  const GameRpcNode* start =
      GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash(StringView("OnRivlaryPointCaptureStart")));
  ASSERT_TRUE(sector && sector->cell->handler && start && start->cell->handler);
  RpcCall call;
  call.target = &p;
  // The first value is the team and the second its sector count; 64 is the highest team accepted,
  // and the call also makes it the capturing team.
  call.u32s[0] = 64;
  call.u32s[1] = 3;
  sector->cell->handler(call);
  EXPECT_EQ(p.Sectors(64), 3);
  EXPECT_EQ(p.CapturingTeam(), 64);
  // 65 is the first team out of range; 0xFFFFFFFF would turn into -1, the value for no team, if it
  // were cast to a signed number before the check.
  for (const u32 team : {65u, 0xFFFFFFFFu}) {
    LogLines log;
    call.u32s[0] = team;
    sector->cell->handler(call);
    start->cell->handler(call);
    EXPECT_TRUE(log.Has("OnRivlaryPointSectorCaptured", LOG_ERROR)) << team;
    EXPECT_TRUE(log.Has("OnRivlaryPointCaptureStart", LOG_ERROR)) << team;
    EXPECT_EQ(p.CapturingTeam(), 64);
    EXPECT_EQ(p.Sectors(64), 3);
  }
}
}  // namespace
}  // namespace Game_Gameplay_Modes_RivalryPoint_test
