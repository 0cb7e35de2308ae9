// A team battle of the script rules in one process: a dedicated server with two players' cars on a
// domination point. The mission hears its callbacks in their order, a car death at the next flush; a
// car alone on the point captures it, the rules score the capture, the mission sees the score, writes
// it to a player column and ends the battle, and the clients get the capture as a named call. Then a
// client of slot 3 reads what the server sent: the rules records and the call, which reaches the
// point's handler there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Skills/Rope.h"
#include "Game/Control/CarController.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_TeamPvpBattle_test {
namespace {
using namespace Rules;

// Each callback once by name (the updates only on their first frame); the capture's score, when the
// mission first sees it, goes to column 0 of its player and ends the battle for team 2.
const char* kMission = R"(
seen = ''
local function note(name, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  seen = seen .. name .. '(' .. table.concat(parts, ',') .. ') '
end
Mission = { player_values_num = 1 }
for _, name in ipairs({'OnInit', 'CL_OnStart', 'SV_OnStart', 'OnCarDeath'}) do
  Mission[name] = function(self, ...) note(name, ...) end
end
local clFrames, svFrames = 0, 0
function Mission:CL_OnUpdate(dt, active)
  clFrames = clFrames + 1
  if clFrames == 1 then note('CL_OnUpdate') end
end
function Mission:SV_OnUpdate(dt, active)
  svFrames = svFrames + 1
  if svFrames == 1 then note('SV_OnUpdate') end
  local score = Gameplay:Script_GetPlayerScore(3)
  if score > 0 and not scored then
    scored = true
    note('scored', score)
    Gameplay:Script_SetPlayerValue(3, 0, score)
    Gameplay:Script_FinishGameplay(2, 'BEST_TEAM', 'timer')
  end
end
)";

std::string Seen() {
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "seen");
  const char* s = lua_tostring(L, -1);
  std::string out = s ? s : "";
  lua_pop(L, 1);
  return out;
}

EngineEntity* s_cars[32] = {};
std::vector<std::string>& Timeline() {
  static std::vector<std::string> events;
  return events;
}

class TeamPvpBattle : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    for (EngineEntity*& c : s_cars) c = nullptr;
    m_playerEntity = Gameplay().playerEntity;
    m_localSlot = Gameplay().localPlayerSlot;
    m_dedicated = Gameplay().dedicatedServer;
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_capture = CapturePoints();
    m_services = Rules::RulesExternal();
    // The players' cars are the test's own: the rules' start spawns none.
    Rules::RulesExternal().spawnPlayerCar = nullptr;
    m_relationsBefore = RelationshipTable::Get();
    m_relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Install(&m_relations);
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    Timeline().clear();
    m_timer = g_FrameTimer;
    // The battle's definitions replace the script state's own for this test only.
    ScriptSystem::Get()->RunScriptChunk("saved_gameplay_defs = GameplayDef", StringView("save"), false);
    PlayerTable::Clear();
  }
  void TearDown() override {
    DestroyGameplayRules();
    ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = saved_gameplay_defs; saved_gameplay_defs = nil; Mission = nil; PointDef = nil; seen = nil",
        StringView("restore"), false);
    // The start-up's services come back as they were (the objective services replaced some).
    Rules::RulesExternal() = m_services;
    CapturePoints() = m_capture;
    Gameplay().playerEntity = m_playerEntity;
    Gameplay().localPlayerSlot = m_localSlot;
    Gameplay().dedicatedServer = m_dedicated;
    RelationshipTable::Install(m_relationsBefore);
    RemoveGameplayDefHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_timer;
    CarFixture::TearDown();
  }
  GameplayRules_KepScript& MakeRules() {
    Put("scripts/battle.lua", kMission);
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = { T = { gamemode = 'TeamPvp', mission_script = 'scripts/battle.lua', "
        "score_reward_capture = 7 } }",
        StringView("defs"), true));
    EXPECT_TRUE(CreateGameplayRules(StringView("yard"), LevelRequest("levels/maps/yard", "T")));
    GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
    EXPECT_NE(rules, nullptr);
    return *rules;
  }
  DominationPoint* MakePoint() {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk("PointDef = { capture_time = { 2 }, capture_radius = 10 }",
                                                    StringView("point"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PointDef");
    m_pointTable = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    m_pointDef.classRecord = &DominationPoint::s_class;
    m_pointDef.nameId = NameTable::Intern("BattlePoint");
    m_pointDef.scriptTable = &m_pointTable;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &m_pointDef, DominationPoint::s_class, Guid{}, NameTable::Intern("PointA"), 3, nullptr, At(Vec3(0, 0, 0)),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    // The server hands the point a network id, as a level's replicated entity gets one.
    if (e) EntityList::AddForceId(e, EntityList::kNone, 0);
    return static_cast<DominationPoint*>(e);
  }
  Car* CarAt(u32 slot, i32 team, const Vec3& at) {
    Car* car = AsCar(Make("TestCar", At(at), nullptr));
    car->SetRelationshipGroup(team);
    s_cars[slot] = car;
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.name = "player";
    return car;
  }

  RelationshipTable m_relations;
  RelationshipTable* m_relationsBefore = nullptr;
  CapturePointHooks m_capture;
  Rules::RulesServices m_services;
  EngineEntity* (*m_playerEntity)(i32) = nullptr;
  i32 (*m_localSlot)() = nullptr;
  bool (*m_dedicated)() = nullptr;
  FrameTimer m_timer;
  ScriptTable m_pointTable;
  EntityDef m_pointDef;
};

struct Record {
  std::vector<u8> bytes, copy;
};

Record WriteRecord(GameplayRules_Kep& rules, u32 slot, const Record* last) {
  BitStream out, copy;
  std::unique_ptr<BitStream> base;
  if (last) base = std::make_unique<BitStream>(last->copy.data(), static_cast<u32>(last->copy.size()));
  BitStreamDelta delta(base.get(), &copy, &out, nullptr);
  rules.WriteNetState(slot, delta);
  EXPECT_FALSE(delta.failed);
  return Record{std::vector<u8>(out.data, out.data + out.BytesUsed()),
                std::vector<u8>(copy.data, copy.data + copy.BytesUsed())};
}

TEST_F(TeamPvpBattle, ACaptureScoresReachesTheMissionAndGoesToTheClients) {
  constexpr u32 kSlot = 3;
  Gameplay().dedicatedServer = +[] { return true; };
  Gameplay().localPlayerSlot = +[] { return -1; };
  FakeNetworkSystem net;
  net.active = true;
  net.clients[kSlot] = net.clients[4] = true;
  net.loaded[kSlot] = net.loaded[4] = true;
  ObjectiveServices::Install();
  CapturePoints().timelineEvent = [](const char* name) { Timeline().push_back(name); };

  GameplayRules_KepScript& server = MakeRules();
  DominationPoint& point = *MakePoint();
  ASSERT_NE(point.NetworkId(), kNoNetworkId);
  // Slot 3 (team 2) waits beside the point, slot 4 (team 1) is far away.
  Car* capturer = CarAt(kSlot, 2, Vec3(30, 0, 0));
  Car* other = CarAt(4, 1, Vec3(200, 0, 0));
  ASSERT_TRUE(capturer && other);
  // The server's start runs the common start first.
  server.OnServerBattleStart();
  EXPECT_EQ(Seen(), "OnInit() CL_OnStart() SV_OnStart() ");

  // A frame: the common update, then the server's; the death of slot 4's car reaches the mission at
  // the next flush, not from inside the kill.
  ScriptSystem::Get()->RunScriptChunk("seen = ''", StringView("t"), false);
  g_FrameTimer.gameDelta = 0.1;
  g_FrameTimer.gameTime += 0.1;
  server.Update(0.1f);
  server.SV_OnCarKilled(other, DamageInfo(), false);
  EXPECT_EQ(Seen(), "CL_OnUpdate() SV_OnUpdate() ");
  server.Update(0.1f);
  EXPECT_EQ(Seen().rfind("CL_OnUpdate() SV_OnUpdate() OnCarDeath(" + std::to_string(other->Handle()) + ",", 0), 0u)
      << Seen();
  s_cars[4] = nullptr;

  // Slot 3 drives onto the point and stays: two seconds later the point is team 2's.
  ASSERT_TRUE(capturer->SetTransform(At(Vec3(3, 0, 0))));
  std::vector<Record> records;
  for (u32 frame = 0; frame < 30; ++frame) {
    g_FrameTimer.gameTime += 0.1;
    point.Think();
    server.Update(0.1f);
    records.push_back(WriteRecord(server, kSlot, records.empty() ? nullptr : &records.back()));
    if (server.winnerTeam == 2) break;
  }
  ASSERT_EQ(point.GetOwner(), 2);
  EXPECT_EQ(server.m_playerStats[kSlot].scoreByReason[SCORE_POINT_CAPTURE], 7);
  EXPECT_EQ(server.m_playerStats[kSlot].capturesCompleted, 1);
  EXPECT_EQ(server.GetPlayerValue(kSlot, 0), 7);
  EXPECT_EQ(server.winnerTeam, 2);
  EXPECT_TRUE(Seen().ends_with("scored(7) "));
  EXPECT_TRUE(Timeline().empty());  // a dedicated server has no local car

  // What went to the clients about the point: the alert, then the capture, each as 164 with the hash
  // of its name, the point's network id and the team.
  const char* names[] = {"DominationPointEmitAlertSound", "OnDominationPointCapture"};
  const u32 hashes[] = {GameRpcManager::RpcHash(StringView(names[0])), GameRpcManager::RpcHash(StringView(names[1]))};
  std::vector<FakeNetworkSystem::Sent> calls;
  for (const FakeNetworkSystem::Sent& s : net.sent) {
    if (s.bytes.size() < 9 || s.bytes[0] != NamedCallSend::kMessageId) continue;
    BitStream m(s.bytes.data(), static_cast<u32>(s.bytes.size()));
    m.ReadU8Value();
    const u32 hash = m.ReadUInt32Value();
    if (hash == hashes[0] || hash == hashes[1]) calls.push_back(s);
  }
  ASSERT_EQ(calls.size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    BitStream m(calls[i].bytes.data(), static_cast<u32>(calls[i].bytes.size()));
    EXPECT_EQ(m.ReadU8Value(), NamedCallSend::kMessageId);
    EXPECT_EQ(m.ReadUInt32Value(), hashes[i]) << names[i];
    EXPECT_EQ(m.ReadUInt32Value(), point.NetworkId());
    EXPECT_EQ(m.ReadUInt32Value(), 2u);
    EXPECT_TRUE(m.m_allReadOk);
  }
  RulesNetRecord serverFinal;
  server.CaptureNetState(kSlot, serverFinal);
  const i32 serverScore = server.m_playerStats[kSlot].score;
  DestroyGameplayRules();

  // The client of slot 3: the records in order, then the capture call, whose handler gives the local
  // car that took part its timeline event.
  Gameplay().dedicatedServer = +[] { return false; };
  Gameplay().localPlayerSlot = +[] { return static_cast<i32>(kSlot); };
  FakeNetworkSystem clientNet(false);
  clientNet.active = true;
  GameplayRules_KepScript& client = MakeRules();
  client.MarkClientSide();
  std::vector<u8> baseline;
  for (size_t i = 0; i < records.size(); ++i) {
    BitStream in(records[i].bytes.data(), static_cast<u32>(records[i].bytes.size())), copy;
    std::unique_ptr<BitStream> base;
    if (i > 0) base = std::make_unique<BitStream>(baseline.data(), static_cast<u32>(baseline.size()));
    BitStreamDelta delta(base.get(), &copy, nullptr, &in);
    client.ReadNetState(delta, g_FrameTimer.realTime, g_FrameTimer.realTime);
    ASSERT_FALSE(delta.failed) << i;
    baseline.assign(copy.data, copy.data + copy.BytesUsed());
  }
  EXPECT_EQ(client.GetPlayerValue(kSlot, 0), 7);
  EXPECT_EQ(client.winnerTeam, 2);
  EXPECT_EQ(client.m_playerStats[kSlot].score, serverScore);
  RulesNetRecord clientFinal;
  client.CaptureNetState(kSlot, clientFinal);
  EXPECT_TRUE(clientFinal == serverFinal);
  BitStream capture(calls[1].bytes.data(), static_cast<u32>(calls[1].bytes.size()));
  capture.ReadU8Value();
  EXPECT_TRUE(GameRpcManager::ClientReceive(capture));
  EXPECT_EQ(Timeline(), (std::vector<std::string>{"point_capture"}));
}

// A rope's hold and release, as the rope reports them through what the start-up installed, reach the
// mission with both ends, their players and their owner cars; a pure client's rope tells nothing.
TEST_F(TeamPvpBattle, ARopesHoldAndReleaseReachTheMissionWithBothEnds) {
  Put("scripts/rope.lua",
      "seen = '' Mission = {} "
      "for _, name in ipairs({'SV_OnAttachedRope', 'SV_OnDetachedRope'}) do "
      "  Mission[name] = function(self, ...) seen = seen .. name .. '(' .. table.concat({...}, ',') .. ') ' end "
      "end");
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "GameplayDef = { T = { gamemode = 'TeamPvp', mission_script = 'scripts/rope.lua' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("yard"), LevelRequest("levels/maps/yard", "T")));
  GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
  ASSERT_NE(rules, nullptr);
  ASSERT_NE(Rope::s_hooks.attached, nullptr);
  ASSERT_NE(Rope::s_hooks.detached, nullptr);
  Car* shooter = CarAt(2, 1, Vec3(0, 0, 0));
  EngineEntity* gun = Make("TestCabin", At(Vec3(0, 0, 0)), nullptr);
  ASSERT_TRUE(shooter->AddPart(gun));
  Car* held = CarAt(6, 2, Vec3(10, 0, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 2));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(held, 6));
  const std::string g = std::to_string(gun->Handle()), s = std::to_string(shooter->Handle()),
                    h = std::to_string(held->Handle());
  Rope::s_hooks.attached(gun, held);
  Rope::s_hooks.detached(gun, nullptr);
  EXPECT_EQ(Seen(), "SV_OnAttachedRope(" + g + "," + h + ",2,6," + s + "," + h + ") SV_OnDetachedRope(" + g +
                        ",-1,2,-1," + s + ",-1) ");
  const auto remoteView = Gameplay().remoteView;
  Gameplay().remoteView = +[] { return true; };
  Rope::s_hooks.attached(gun, held);
  Gameplay().remoteView = remoteView;
  EXPECT_EQ(Seen(), "SV_OnAttachedRope(" + g + "," + h + ",2,6," + s + "," + h + ") SV_OnDetachedRope(" + g +
                        ",-1,2,-1," + s + ",-1) ");
}

// The script takes a player's look back away and gives it back: the rules keep the player's flag, his
// car blocks the controller's reverse vision and, replicated, goes out again; a slot without a car
// keeps only the flag, and a bad index changes nothing.
TEST_F(TeamPvpBattle, TheScriptTakesAPlayersLookBackAwayAndGivesItBack) {
  GameplayRules_KepScript& rules = MakeRules();
  Car* car = CarAt(5, 1, Vec3(0, 0, 0));
  ASSERT_NE(car, nullptr);
  PlayerTable::At(5).entity = car->Handle();
  EntityList::AddForceId(car, EntityList::kNone, 0);
  ASSERT_NE(car->NetworkId(), kNoNetworkId);
  const auto blocked = CarControlServices().reverseVisionBlocked;
  ASSERT_NE(blocked, nullptr);
  const auto run = [](const char* chunk) {
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk, StringView("vision"), false));
  };
  for (const bool allowed : {false, true}) {
    car->m_netDirty = 0;
    run(allowed ? "Gameplay:Script_SetReverseVisionModeAllowed(5, true) Gameplay:Script_SetReverseVisionModeAllowed(6, true)"
                : "Gameplay:Script_SetReverseVisionModeAllowed(5, false) Gameplay:Script_SetReverseVisionModeAllowed(6, false)");
    EXPECT_EQ(rules.reverseVisionForbidden[5], !allowed);
    EXPECT_EQ(rules.reverseVisionForbidden[6], !allowed);
    EXPECT_EQ(car->m_reverseVisionBlocked, !allowed);
    EXPECT_EQ(blocked(*car), !allowed);
    EXPECT_EQ(car->m_netDirty, 1u) << allowed;
  }
  run("Gameplay:Script_SetReverseVisionModeAllowed(40, false) Gameplay:Script_SetReverseVisionModeAllowed(-1, false)");
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot) EXPECT_FALSE(rules.reverseVisionForbidden[slot]) << slot;
  EXPECT_FALSE(car->m_reverseVisionBlocked);
}

}  // namespace
}  // namespace Game_Gameplay_Modes_TeamPvpBattle_test
