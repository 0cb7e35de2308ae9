// The mission-script rules: "mission.lua" of the level folder, its callbacks once each where they
// belong, and the rules state with "net_sync" from server to client.
#include <gtest/gtest.h>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_MissionScript_test {
namespace {
// Drives the mission-script rules through creation, start, update, player changes and state
// replication, and watches them from two sides. Scripts report through the global string "calls",
// while this counter records how often the rules announce a changed state. Server and client rules
// are made one after the other in the same process and share one Lua state, so a test must destroy
// the first and clear what it left before making the second. Replicated data passes between them
// only as bytes in a bit stream.
int& StateChanges() {
  static int n = 0;
  return n;
}

class MissionScript : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    // Set after the hook table was replaced as a whole, since that assignment would drop it. The
    // lambda captures nothing, so it counts through the function's static.
    RulesHooks().stateChanged = [](u32) { ++StateChanges(); };
    StateChanges() = 0;
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = { M = { gamemode = 'Mission_Script' } } calls = ''", StringView("defs"), true));
  }
  void TearDown() override {
    // The rules go before the script system because they hold the mission's table, which lives in
    // the Lua state.
    DestroyGameplayRules();
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // Returns null when the rules are missing or of another class. The checks here do not stop the
  // test, so callers must assert on the result before using it.
  GameplayRules_MissionScript* Make(const char* level, i32 kind = LevelLoadRequest::KIND_SINGLE) {
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest(level, "M", kind)));
    GameplayRules* rules = CurrentGameplayRules();
    EXPECT_TRUE(rules && rules->IsA(GameplayRules_MissionScript::s_class));
    return rules && rules->IsA(GameplayRules_MissionScript::s_class) ? static_cast<GameplayRules_MissionScript*>(rules)
                                                                       : nullptr;
  }
  static std::string Calls() {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "calls");
    // lua_tostring gives null for a value that is neither string nor number, which becomes an
    // empty text; the pop then leaves the stack as it was.
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return s;
  }
};

TEST_F(MissionScript, TheCallbacksRunOnceEachWithTheirArguments) {
  Put("levels/maps/a/mission.lua",
      "Mission = {}\n"
      "function Mission:OnInit() calls = calls .. 'init;' end\n"
      "function Mission:OnStart() calls = calls .. 'start;' end\n"
      "function Mission:OnUpdate(dt) calls = calls .. 'update ' .. dt .. ';' end\n"
      "function Mission:OnAddPlayer(p) calls = calls .. 'add ' .. p .. ';' end\n"
      "function Mission:OnRemovePlayer(p) calls = calls .. 'remove ' .. p .. ';' end\n");
  GameplayRules_MissionScript* rules = Make("levels/maps/a");
  ASSERT_NE(rules, nullptr);
  // OnInit belongs to the creation of the rules: it has already run before any start call.
  EXPECT_EQ(Calls(), "init;");
  // The server's start runs the common start: "OnStart" once.
  rules->OnServerBattleStart();
  rules->OnStart();
  // One half is exact in binary, so Lua prints it as "0.5"; a step like 0.1f would show extra
  // digits once widened to a double.
  rules->Update(0.5f);
  rules->OnPlayerAdded(3);
  rules->OnPlayerRemoved(3);
  EXPECT_EQ(Calls(), "init;start;update 0.5;add 3;remove 3;");
}

TEST_F(MissionScript, MissingCallbacksAreSkippedAndAMissingTableWarns) {
  Put("levels/maps/a/mission.lua", "Mission = {} function Mission:OnInit() calls = 'init' end");
  {
    LogLines log;
    GameplayRules_MissionScript* rules = Make("levels/maps/a");
    ASSERT_NE(rules, nullptr);
    rules->OnStart();
    rules->Update(0.1f);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(Calls(), "init");
    // Ends the first level's rules but leaves its global table in the Lua state, which is the
    // leftover the next level must not pick up.
    DestroyGameplayRules();
  }
  // A level whose file sets no table: the last level's `Mission` is not taken over.
  Put("levels/maps/b/mission.lua", "calls = 'b loaded'");
  LogLines log;
  GameplayRules_MissionScript* rules = Make("levels/maps/b");
  ASSERT_NE(rules, nullptr);
  EXPECT_TRUE(log.Has("Failed to acquire global script table 'Mission'!", LOG_WARNING));
  EXPECT_FALSE(rules->GetMissionTable().IsValid());
  DestroyGameplayRules();
  // No file at all: nothing runs, nothing breaks.
  rules = Make("levels/maps/none");
  ASSERT_NE(rules, nullptr);
  rules->OnStart();
  rules->Update(0.1f);
  EXPECT_FALSE(rules->GetMissionTable().IsValid());
}

TEST_F(MissionScript, TheStateAndNetSyncReachTheClientOnce) {
  Put("levels/maps/a/mission.lua", "Mission = {}");
  GameplayRules_MissionScript* server = Make("levels/maps/a");
  ASSERT_NE(server, nullptr);
  // The sync table is added after the rules were created, so the write has to read the mission's
  // current fields and not a copy taken at load.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Mission.net_sync = { wave = 4, boss = 'ogre' }",
                                                  StringView("sync"), true));
  server->OnReplicatedState(5);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  server->WriteNetState(32, w);
  ASSERT_FALSE(w.failed);
  DestroyGameplayRules();

  // Without this the server's table would still be in the shared Lua state, and the client could
  // seem to have received values that never crossed the stream.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Mission = nil", StringView("reset"), true));
  GameplayRules_MissionScript* client = Make("levels/maps/a", LevelLoadRequest::KIND_CLIENT);
  ASSERT_NE(client, nullptr);
  StateChanges() = 0;
  // The same bytes are read twice, each time from a fresh stream that starts at the beginning. The
  // first pass moves the state to 5 and the second finds it at 5 already, so one change is
  // counted.
  for (int i = 0; i < 2; ++i) {
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta r(nullptr, nullptr, nullptr, &in);
    client->ReadNetState(r, 0.0, 0.0);
    ASSERT_FALSE(r.failed);
  }
  EXPECT_EQ(StateChanges(), 1);
  EXPECT_EQ(client->ReplicatedState(), 5u);
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("calls = Mission.net_sync.boss .. Mission.net_sync.wave",
                                                  StringView("check"), true));
  EXPECT_EQ(Calls(), "ogre4");
}

TEST_F(MissionScript, AStatePastTheBattlesLastIsRefusedWithItsNetSync) {
  Put("levels/maps/a/mission.lua", "Mission = { net_sync = { wave = 1 } }");
  GameplayRules_MissionScript* client = Make("levels/maps/a", LevelLoadRequest::KIND_CLIENT);
  ASSERT_NE(client, nullptr);
  // Gives the client a known valid state, so a refused record can be told from an applied one.
  client->OnReplicatedState(5);
  StateChanges() = 0;
  // The last value is -1 when taken as signed, so a signed comparison with the upper limit would
  // let it through; 0x7FFFFFFF is the largest value that stays positive.
  for (const u32 state : {9u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // A server's record but for its state: the sync table would change the wave to 7.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("sent = { wave = 7 }", StringView("sent"), true));
    ScriptTable sent;
    ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("sent", sent));
    BitStream out;
    BitStreamDelta w(nullptr, nullptr, &out, nullptr);
    // The record is written by hand in the order the client reads it, state first and sync table
    // second, because only the state is meant to be bad.
    w.WriteUInt32(state);
    w.WriteScriptTable(sent);
    LogLines log;
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta r(nullptr, nullptr, nullptr, &in);
    client->ReadNetState(r, 0.0, 0.0);
    EXPECT_TRUE(r.failed) << state;
    EXPECT_TRUE(log.Has("battle state", LOG_ERROR)) << state;
    EXPECT_EQ(client->ReplicatedState(), 5u) << state;
    EXPECT_EQ(StateChanges(), 0) << state;
    // The wave must still be the level file's 1. A 7 would mean the table was applied although its
    // state was refused.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("calls = tostring(Mission.net_sync.wave)", StringView("c"), true));
    EXPECT_EQ(Calls(), "1") << state;
  }
}
}  // namespace
}  // namespace Game_Gameplay_Modes_MissionScript_test
