// The script-driven rules: loading the mission, the callback order of a frame, the event queues and
// their flush, the column settings, the script's answers to the battle's questions, the stage timers
// and the replicated script state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Json.h"
#include "GameShared/DataStorage.h"
#include "GameShared/RankedEvents.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Containers/NameTable.h"
#include "Game/App/BattleScriptEvents.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Cinematics/CarMovementManager.h"
#include "Game/Network/GameMessages.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Game/Modules/Turret.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_KepScript_test {
namespace {
using namespace Rules;

// What the mission's callbacks saw, in order, as "name(args)".
std::string Seen() {
  // The text is copied before the pop, since Lua owns the string and may free it once it is off
  // the stack. A global that is not text gives an empty string.
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "seen");
  const char* s = lua_tostring(L, -1);
  std::string out = s ? s : "";
  lua_pop(L, 1);
  return out;
}

// A mission that records every callback it gets; `extra` adds or replaces functions.
const char* kRecorder = R"(
seen = ''
local function note(name, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  seen = seen .. name .. '(' .. table.concat(parts, ',') .. ') '
end
Mission = {}
for _, name in ipairs({'OnInit', 'CL_OnStart', 'SV_OnStart', 'CL_OnUpdate', 'SV_OnUpdate', 'OnCarDeath',
    'OnEntityDeath', 'SV_OnCarDamage', 'SV_OnCharacterDamage', 'SV_OnAdventureProgressChanged', 'SV_OnCarHorn',
    'OnInstanceTransfer', 'SV_OnEntityDamage', 'OnCharacterDeath'}) do
  Mission[name] = function(self, ...) assert(self == Mission) note(name, ...) end
end
)";

// Lua calls the two functions below as plain C functions with no room for a captured object, so
// they find the rules here. Make sets the pointer and TearDown clears it; between
// DestroyGameplayRules and the next Make it must not be used.
GameplayRules_KepScript* s_rules = nullptr;
// A script function that raises events itself, as a mission's damage or horn would.
int RaiseHorn(lua_State* L) {
  s_rules->OnCarHorn(static_cast<i32>(lua_tonumber(L, 1)));
  return 0;
}
// The event has no entity and a default DamageInfo, so the damage amount is what tells one raised
// event from another in the record.
int RaiseDamage(lua_State* L) {
  s_rules->OnEntityDamage(nullptr, DamageInfo(), static_cast<f32>(lua_tonumber(L, 1)));
  return 0;
}

// Gives a test a data folder, a running script system, fresh hooks and a relationship table, and
// creates the rules from a level request, so that the mission is loaded on the way. Hooks,
// services and the frame timer are global, which is why both ends of a test reset them.
class KepScriptRules : public DataFolderTest {
 protected:
  // The hooks are set to defaults before InstallGameplayDefHooks fills them; the other way round
  // would wipe what it installed. The timer is saved because tests write game and real time
  // straight into the global one.
  void SetUp() override {
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    RelationshipTable::Install(&m_relations);
    RulesExternal() = RulesServices();
    m_timer = g_FrameTimer;
  }
  // The rules go before the script system, because they hold the Mission table that lives in it.
  // The relationship table is a member of this fixture, so the global pointer to it is cleared
  // before the fixture is destroyed.
  void TearDown() override {
    s_rules = nullptr;
    g_FrameTimer = m_timer;
    DestroyGameplayRules();
    RulesExternal() = RulesServices();
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // The entry is pasted into the definition after the game mode: "player_values_num = 12, " gives
  // { gamemode = 'TeamPvp', player_values_num = 12, }, where Lua allows the last comma. The checks
  // are EXPECT because an ASSERT cannot be used in a function that returns a value. Any earlier
  // rules object must be destroyed first.
  GameplayRules_KepScript& Make(const std::string& entry, const char* mode = "TeamPvp") {
    const std::string def = "GameplayDef = { T = { gamemode = '" + std::string(mode) + "', " + entry + "} }";
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(def.c_str(), StringView("defs"), true));
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
    s_rules = GameplayRules_KepScript::Current();
    EXPECT_NE(s_rules, nullptr);
    return *s_rules;
  }
  // The recorder as a file, so that "mission_script" runs it.
  GameplayRules_KepScript& MakeRecorded(const std::string& extra = "", const char* mode = "TeamPvp") {
    // The extra text is appended to the same file, so it runs after the recorder's functions exist
    // and can wrap them. It can also call the local function note, which chunks started later
    // through Run cannot see.
    Put("scripts/recorder.lua", std::string(kRecorder) + extra);
    return Make("mission_script = 'scripts/recorder.lua', ", mode);
  }
  // A failing chunk fails the test but returns from this helper alone, so the lines after the call
  // still run.
  static void Run(const char* chunk) { ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk, StringView("t"), false)); }

  RelationshipTable m_relations;
  FrameTimer m_timer;
};

TEST_F(KepScriptRules, MissionFilesRunInOrderAndAFailingOneIsNamedOnce) {
  // The first file creates the table, the second does not parse, and the third appends to what the
  // first left. The order "ac" therefore shows that a failing file neither stops the later ones
  // nor resets the table.
  Put("scripts/a.lua", "Mission = { order = 'a' }");
  Put("scripts/b.lua", "this is not lua");
  Put("scripts/c.lua", "Mission.order = Mission.order .. 'c'; function Mission:OnInit() self.inited = true end");
  LogLines log;
  GameplayRules_KepScript& rules = Make("mission_script = {'scripts/a.lua', 'scripts/b.lua', 'scripts/c.lua'}, ");
  const char* order = nullptr;
  ASSERT_TRUE(rules.GetMissionTable().GetString("order", order));
  EXPECT_STREQ(order, "ac");
  bool inited = false;
  EXPECT_TRUE(rules.GetMissionTable().GetBool("inited", inited) && inited);
  // The first count is for the failing file by name and the second for any file, so together they
  // show one report in all and none for the other two files.
  EXPECT_EQ(log.Count("Failed to load gameplay mission script from file 'scripts/b.lua'"), 1u);
  EXPECT_EQ(log.Count("Failed to load gameplay mission script from file"), 1u);
}

TEST_F(KepScriptRules, WithoutAMissionScriptEveryCallbackIsSkippedAndQueriesFallBack) {
  // Leaves a table behind as an earlier level would. The warning and the empty table below prove
  // that the rules did not pick it up.
  Run("Mission = { left = 'from an earlier level' }");
  LogLines log;
  GameplayRules_KepScript& rules = Make("");
  // The global was reset before loading, so the old table is not taken.
  EXPECT_TRUE(log.Has("Failed to acquire global script table 'Mission'!", LOG_WARNING));
  ASSERT_TRUE(rules.GetMissionTable().IsTable());
  EXPECT_TRUE(rules.GetMissionTable().IsEmpty());
  // The empty Mission table has no function for a horn. The flush drops the record all the same
  // and logs no error, so events cannot pile up in a battle without a mission.
  rules.OnCarHorn(3);
  rules.FlushStoredData();
  EXPECT_EQ(rules.QueuedCount(), 0u);
  EXPECT_EQ(rules.GetPlayerScore(0), 0);
  EXPECT_FALSE(rules.IsDisunitedTeamPvp());
  EXPECT_TRUE(log.Errors().empty());
}

TEST_F(KepScriptRules, ColumnSettingsAreClampedDefinitionBeforeMission) {
  // A count is held to 0 to 7, so 12 becomes 7 and -3 becomes 0. A sort column of 9 comes down to
  // 7 and a visible column of -2 goes up to 0, while a key that nobody set stays -1, which keeps
  // "not set" apart from column 0.
  struct Case {
    const char* entry;
    i32 count, sort, visible;
  } cases[] = {
      {"player_values_num = 12, ", 7, -1, -1},
      {"player_values_num = -3, ", 0, -1, -1},
      {"player_values_num = 7, ui_player_values_sort = 9, ui_player_visible_value_idx = -2, ", 7, 7, 0},
      {"player_values_num = 2, ui_player_values_sort = 1, ", 2, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    GameplayRules_KepScript& rules = Make(c.entry);
    EXPECT_EQ(rules.GetPlayerValuesNum(), c.count);
    EXPECT_EQ(rules.GetUiPlayerValuesSort(), c.sort);
    EXPECT_EQ(rules.GetUiPlayerVisibleValueIdx(), c.visible);
    // Just one battle rules object may live at a time, so the old one goes before the next case
    // makes its own.
    DestroyGameplayRules();
  }
  // Keys the definition lacks are the mission's.
  GameplayRules_KepScript& rules = MakeRecorded(
      "Mission.player_values_num = 3; Mission.ui_player_sort_by_ffa_place = true; "
      "Mission.ui_player_values_names = { val0 = 'Kills', val2 = 'Gold' }");
  // The names are keyed from val0, and the gap at val1 reads as an empty string, not as a null
  // pointer.
  EXPECT_EQ(rules.GetPlayerValuesNum(), 3);
  EXPECT_TRUE(rules.GetUiPlayerSortByFfaPlace());
  EXPECT_STREQ(rules.GetPlayerValueName(0), "Kills");
  EXPECT_STREQ(rules.GetPlayerValueName(1), "");
  EXPECT_STREQ(rules.GetPlayerValueName(2), "Gold");
  // Only columns below the count are settable.
  EXPECT_TRUE(rules.SetPlayerValue(4, 2, 11));
  // With three columns the valid ones are 0 to 2, and the player slots end at 31. A refused write
  // stores nothing, so column 4 still reads 0 below.
  EXPECT_FALSE(rules.SetPlayerValue(4, 4, 11));
  EXPECT_FALSE(rules.SetPlayerValue(32, 0, 11));
  EXPECT_EQ(rules.GetPlayerValue(4, 2), 11);
  EXPECT_EQ(rules.GetPlayerValue(4, 4), 0);
}

TEST_F(KepScriptRules, AServerFrameDeliversQueuedEventsBeforeAndAfterTheScriptUpdate) {
  // The wrapper records the update first and raises a horn afterwards, so horn 7 enters the queue
  // after the frame's first flush.
  GameplayRules_KepScript& rules = MakeRecorded(
      "local up = Mission.SV_OnUpdate; function Mission:SV_OnUpdate(dt, active) up(self, dt, active); "
      "RaiseHorn(7) end");
  // Registering after the mission has loaded is early enough, since Lua looks up the global when
  // the update runs and not when the function is defined.
  lua_register(ScriptSystem::GetState(), "RaiseHorn", &RaiseHorn);
  // Creating the rules has already called OnInit and no start callback. The record is cleared next
  // so that the frame is seen alone.
  EXPECT_EQ(Seen(), "OnInit() ");
  Run("seen = ''");
  // The horn is raised first but arrives last of the three, because the flush goes through the
  // queues in a fixed order and not in the order of raising.
  rules.OnCarHorn(2);
  rules.OnAdventureProgressChanged(5);
  rules.OnAdventureProgressChanged(5);  // twice in a frame is once to the script
  rules.OnInstanceTransfer(4, true);
  rules.Update(0.5f);
  // The common update comes first, then the flush, the server update and a second flush, which
  // delivers horn 7 within the same frame. The transfer event reaches the script with its
  // arguments the other way round: raised as (4, true), seen as (true,4).
  EXPECT_EQ(Seen(),
            "CL_OnUpdate(0.5,false) SV_OnAdventureProgressChanged(5) OnInstanceTransfer(true,4) SV_OnCarHorn(2) "
            "SV_OnUpdate(0.5,false) SV_OnCarHorn(7) ");
  EXPECT_EQ(rules.QueuedCount(), 0u);
}

TEST_F(KepScriptRules, APureClientRunsOnlyTheCommonUpdate) {
  GameplayRules_KepScript& rules = MakeRecorded();
  // Marked after creation, so loading ran as on a server and just the frames below run as a
  // client's. The horn raised in between does not reach the script in either frame.
  rules.MarkClientSide();
  Run("seen = ''");
  rules.OnCarHorn(1);
  rules.Update(0.25f);
  rules.Update(0.25f);
  EXPECT_EQ(Seen(), "CL_OnUpdate(0.25,false) CL_OnUpdate(0.25,false) ");
}

TEST_F(KepScriptRules, EventsRaisedByACallbackWaitForTheNextFlushWithOneWarning) {
  // A death whose handler damages again, and a horn whose handler sounds again: neither keeps the
  // flush going, and nothing raised meanwhile is lost.
  GameplayRules_KepScript& rules = MakeRecorded(
      "local d = Mission.SV_OnEntityDamage; function Mission:SV_OnEntityDamage(...) d(self, ...); RaiseDamage(2) end "
      "local h = Mission.SV_OnCarHorn; function Mission:SV_OnCarHorn(p) h(self, p); if p < 3 then RaiseHorn(p + 1) end end");
  // Both raising functions must be registered before the first flush, as the wrapped handlers call
  // them then.
  lua_register(ScriptSystem::GetState(), "RaiseHorn", &RaiseHorn);
  lua_register(ScriptSystem::GetState(), "RaiseDamage", &RaiseDamage);
  Run("seen = ''");
  // Two kinds of event are waiting, and both handlers raise one more of their own kind while they
  // run.
  rules.OnEntityDamage(nullptr, DamageInfo(), 1.0f);
  rules.OnCarHorn(1);
  LogLines log;
  rules.FlushStoredData();
  // The flush delivers what was waiting when it began: damage 1 and horn 1. Damage 2 and horn 2
  // stay behind, which makes the queued count 2, and one warning covers both queues.
  EXPECT_EQ(Seen(), "SV_OnEntityDamage(-1,-1,-1,-1,1,false) SV_OnCarHorn(1) ");
  EXPECT_EQ(rules.QueuedCount(), 2u);
  EXPECT_EQ(log.Count("GameplayRules_KepScript::FlushStoredData: some container is not empty!"), 1u);
  // The record is cleared and flushed again to show that the two left-over events arrive once,
  // with nothing else in between. This round's handlers raise further events in turn.
  Run("seen = ''");
  rules.FlushStoredData();
  EXPECT_EQ(Seen(), "SV_OnEntityDamage(-1,-1,-1,-1,2,false) SV_OnCarHorn(2) ");
}

TEST_F(KepScriptRules, ACallbackErrorIsLoggedAndTheNextRecordStillArrives) {
  // The error is thrown before the recorder's own handler is called, so horn 1 leaves no trace in
  // the record although its callback was started.
  GameplayRules_KepScript& rules = MakeRecorded(
      "local h = Mission.SV_OnCarHorn; function Mission:SV_OnCarHorn(p) if p == 1 then error('horn broke') end "
      "h(self, p) end");
  Run("seen = ''");
  rules.OnCarHorn(1);
  rules.OnCarHorn(2);
  LogLines log;
  rules.FlushStoredData();
  EXPECT_EQ(Seen(), "SV_OnCarHorn(2) ");
  // The error is logged once and the queue ends empty, so the failed record was dropped and is not
  // tried again at the next flush.
  EXPECT_EQ(log.Count("horn broke"), 1u);
  EXPECT_EQ(rules.QueuedCount(), 0u);
}

TEST_F(KepScriptRules, CharacterDamageNamesTheAttackerBeforeTheCharactersSlot) {
  GameplayRules_KepScript& rules = MakeRecorded();
  Run("seen = ''");
  // Raised in the reverse of the expected delivery, so the order seen cannot come from the order
  // of raising.
  rules.OnCharacterDamage(nullptr, DamageInfo(), 4.0f);
  rules.OnEntityDamage(nullptr, DamageInfo(), 3.0f);
  rules.FlushStoredData();
  // Entity damage goes first (the fixed queue order), both with the collision flag last.
  EXPECT_EQ(Seen(), "SV_OnEntityDamage(-1,-1,-1,-1,3,false) SV_OnCharacterDamage(-1,-1,-1,-1,4,false) ");
}

TEST_F(KepScriptRules, LeaderboardValueIsPackedOrRefused) {
  // A wave and a time pack as wave * 100000 + tenths of a second: 3 and 12.34 s give 300000 + 123
  // = 300123. An answer with a value field is taken as it stands and sets the plain flag. A wave
  // above 99 or tenths outside 0 to 99999 would spill into the other part, so both are refused
  // with 0.
  struct Case {
    const char* answer;
    u32 value;
    bool plain;
    const char* error;
  } cases[] = {
      {"{wave = 3, time = 12.34}", 300123u, false, nullptr},
      {"{value = 7}", 7u, true, nullptr},
      // Read at the script's own precision: 0.7 s is 7 tenths, a value past 2^24 stays exact.
      {"{wave = 2, time = 0.7}", 200007u, false, nullptr},
      {"{value = 16777217}", 16777217u, true, nullptr},
      {"{wave = 100, time = 1}", 0u, false, "Wave '100' is out of range(0-99)!"},
      {"{wave = 1, time = -0.5}", 0u, false, "resultDeciSeconds '-5' is out of range(0-99999)!"},
      {"{wave = 1, time = 0/0}", 0u, false, "is out of range(0-99999)!"},
      {"{wave = 1}", 0u, false, "GetValueForNewYearLeaderboard() failed."},
  };
  GameplayRules_KepScript& rules = MakeRecorded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The method is replaced on the live Mission table. The rules look it up when they ask, so one
    // rules object serves all the cases.
    Run((std::string("function Mission:GetNewYearLeaderboardValue(p) return ") + c.answer + " end").c_str());
    LogLines log;
    bool plain = false;
    EXPECT_EQ(rules.GetValueForNewYearLeaderboard(0, &plain), c.value);
    EXPECT_EQ(plain, c.plain);
    if (c.error) {
      // A value out of range logs two errors, the exact reason and then the general failure. An
      // answer that lacks a needed field logs the general one alone.
      EXPECT_EQ(log.Errors().size(), c.error == std::string("GetValueForNewYearLeaderboard() failed.") ? 1u : 2u);
      EXPECT_TRUE(log.Has(c.error, LOG_ERROR));
      EXPECT_TRUE(log.Has("GameplayRules::GetValueForNewYearLeaderboard() failed.", LOG_ERROR));
    } else {
      EXPECT_TRUE(log.Errors().empty());
    }
  }
}

TEST_F(KepScriptRules, ScoresAreAskedOnlyInTeamPvpAndBadAnswersFallBack) {
  {
    // In this mode the score is 0 without the mission being asked, although it has an answer of 5.
    // The empty record proves that the function did not run.
    GameplayRules_KepScript& rules = MakeRecorded(
        "function Mission:GetPlayerScore(p) seen = seen .. 'asked ' return 5 end", "FreeForAll");
    Run("seen = ''");
    EXPECT_EQ(rules.GetPlayerScore(1), 0);
    EXPECT_EQ(Seen(), "");
    DestroyGameplayRules();
  }
  // A number is cut to a whole one, 12.9 to 12, and text that reads as a number is accepted. Other
  // text, a NaN, a number too large for 32 bits and a thrown error all give 0 and an ERROR, so the
  // battle goes on with a usable score.
  struct Case {
    const char* body;
    i32 score;
    bool error;
  } cases[] = {
      {"return 12.9", 12, false},
      {"return '7'", 7, false},
      {"return 'many'", 0, true},
      {"return 0/0", 0, true},
      {"return 1e30", 0, true},
      {"error('no score')", 0, true},
  };
  GameplayRules_KepScript& rules = MakeRecorded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Run((std::string("function Mission:GetTeamScore(t) ") + c.body + " end").c_str());
    LogLines log;
    EXPECT_EQ(rules.GetTeamScore(1), c.score);
    EXPECT_EQ(log.Has("GameplayRules::GetTeamScore(1) failed.", LOG_ERROR), c.error);
  }
  // The number 1 counts as true in Lua, but the rules want a real boolean: anything else is logged
  // and answered with false.
  Run("function Mission:IsDisunitedTeamPvp() return 1 end");
  LogLines log;
  EXPECT_FALSE(rules.IsDisunitedTeamPvp());
  EXPECT_TRUE(log.Has("GameplayRules::IsDisunitedTeamPvp failed.", LOG_ERROR));
  Run("function Mission:IsDisunitedTeamPvp() return true end");
  EXPECT_TRUE(rules.IsDisunitedTeamPvp());
}

TEST_F(KepScriptRules, IngameStatsAndEventsComeFromTheMission) {
  GameplayRules_KepScript& rules = MakeRecorded(
      "function Mission:GetIngameStats() return { kills = 3 } end "
      "function Mission:GetIngameEvents() return { boss = 'down' } end");
  // The mission's stats land directly in the given dictionary, whereas its events are put in a
  // "MissionScript" dictionary of their own, where their keys cannot clash with others.
  Dict stats;
  rules.GetIngameStats(stats);
  EXPECT_EQ(stats.GetInt("kills"), 3);
  Dict events;
  rules.GetIngameEvents(events);
  const Dict* mission = events.FindDict("MissionScript");
  ASSERT_NE(mission, nullptr);
  EXPECT_STREQ(mission->GetString("boss"), "down");
}

TEST(StageTimers, SettingTheSameShownTimeKeepsTheRecord) {
  StageTimer t;
  // The arguments are the mode, the seconds to show and the current time. A countdown is kept as
  // its end time, so 60 s set at 100 is stored as 160.
  t.Set(StageTimer::kCountdown, 60.0, 100.0);
  // This would end at 160.01. At 100.05 the old record shows 59.95, only 0.01 s away from the
  // asked 59.96, so the record is left alone and a script that sets its timer over and over does
  // not keep changing it.
  t.Set(StageTimer::kCountdown, 59.96, 100.05);
  EXPECT_DOUBLE_EQ(t.value, 160.0);
  // Another mode always rewrites it.
  t.Set(StageTimer::kStill, 59.9, 100.1);
  // A still timer keeps the seconds themselves and not a moment in time, so it shows 59.9 however
  // late it is asked.
  EXPECT_EQ(t.mode, StageTimer::kStill);
  EXPECT_DOUBLE_EQ(t.Shown(500.0), 59.9);
  // A countdown set below zero shows 0. The count-up that follows starts from 3 s at 200, so at
  // 210 it shows 3 + 10 = 13.
  t.Set(StageTimer::kCountdown, -5.0, 200.0);
  EXPECT_DOUBLE_EQ(t.Shown(200.0), 0.0);
  t.Set(StageTimer::kCountUp, 3.0, 200.0);
  EXPECT_DOUBLE_EQ(t.Shown(210.0), 13.0);
  StageTimers all;
  // The slots run from 0 to 31. Both neighbours of that range are refused by the return value.
  EXPECT_FALSE(all.SetFor(32, StageTimer::kStill, 1.0, 0.0));
  EXPECT_FALSE(all.SetFor(-1, StageTimer::kStill, 1.0, 0.0));
}

TEST_F(KepScriptRules, TimerMethodsNameOneMessageForBadPlayers) {
  GameplayRules_KepScript& rules = MakeRecorded();
  g_FrameTimer.gameTime = 100.0;
  LogLines log;
  // The first call sets all players' timers, and the second then replaces that of player 4 alone.
  // Swapped, the call for everyone would overwrite the still timer.
  Run("Gameplay:Script_SetGameplayStageTimer(30) Gameplay:Script_SetGameplayStillTimerForPlayer(9, 4) "
      "Gameplay:Script_SetGameplayIncreaseTimerForPlayer(1, 40) got = Gameplay:Script_GetGameplayStageTimerForPlayer(4) "
      "bad = Gameplay:Script_GetGameplayStageTimerForPlayer(33)");
  // The 30 s countdown set at 100 ends at 130, so 20 s are left at 110.
  EXPECT_DOUBLE_EQ(rules.Timers().At(0).Shown(110.0), 20.0);
  EXPECT_EQ(rules.Timers().At(4).mode, StageTimer::kStill);
  // The call was the increasing timer's, yet the message has the stage timer's name: the setters
  // for one player share this text, so a log line does not tell which of them the script used.
  EXPECT_EQ(log.Count("Gameplay:Script_SetGameplayStageTimerForPlayer() : bad playerIdx 40."), 1u);
  EXPECT_EQ(log.Count("Gameplay:Script_GetGameplayStageTimerForPlayer() : bad playerIdx 33."), 1u);
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "got");
  EXPECT_EQ(lua_tonumber(L, -1), 9.0);
  lua_pop(L, 1);
  // A spectator's HUD follows the observed player.
  Gameplay().localPlayerSlot = [] { return -1; };
  RulesExternal().observedPlayer = [] { return 4; };
  EXPECT_FLOAT_EQ(rules.GetLocalStageTimer(), 9.0f);
  Gameplay().localPlayerSlot = nullptr;
}

TEST_F(KepScriptRules, TheScriptPicksAPlayersGameplayModifierForHisCars) {
  // The table is run first because the definitions have to be read from it before the script can
  // choose one by name.
  Run("GameplayModifierDef = { heavy = { health = { {operator = 'Multiply', value = 1} } } }");
  GameplayModifierDefs::Install();
  GameplayRules_KepScript& rules = MakeRecorded();
  Run("Gameplay:Script_SetGameplayModifierDefForPlayer('heavy', 3)");
  const GameplayModifierDef* heavy = GameplayModifierDefs::Find(StringView("heavy"));
  ASSERT_NE(heavy, nullptr);
  // The choice is stored as index + 1, which leaves 0 free to mean no modifier. Player 2, who was
  // given none, has 0.
  EXPECT_EQ(rules.playerDefinition[3], heavy->index + 1);
  EXPECT_EQ(rules.playerDefinition[2], 0);
  ASSERT_NE(Gameplay().playerCarModifiers, nullptr);
  // The hook hands out a pointer to the definition's own parameters and not a copy, so it must not
  // be kept beyond GameplayModifierDefs::Clear.
  EXPECT_EQ(Gameplay().playerCarModifiers(3), &heavy->params);
  EXPECT_EQ(Gameplay().playerCarModifiers(2), nullptr);
  // The call for all players with an unknown name takes away the choice player 3 had, rather than
  // leaving the old one in place.
  Run("Gameplay:Script_SetGameplayModifierDef('nothing such')");
  EXPECT_EQ(rules.playerDefinition[3], 0);
  Gameplay().playerCarModifiers = nullptr;
  GameplayModifierDefs::Clear();
}

TEST_F(KepScriptRules, RespawnDelaysComeForwardButNeverLater) {
  GameplayRules_KepScript& rules = MakeRecorded();
  // Respawns are due in real time, not in the game time that the stage timers use, so this is the
  // clock that has to be set.
  g_FrameTimer.realTime = 100.0;
  rules.respawnInfo[1] = {{}, 130.0, true};  // due in 30 s
  rules.respawnInfo[2] = {{}, 102.0, true};  // due in 2 s
  rules.respawnInfo[3] = {{}, 130.0, false};
  // With a delay of 5 s the latest allowed time is 105. Slot 1 comes forward from 130, slot 2
  // keeps its earlier 102, and slot 3 keeps 130 because its flag is off.
  Run("Gameplay:Script_SetAutoRespawnTime(5)");
  EXPECT_EQ(rules.respawnTime, 5.0f);
  EXPECT_DOUBLE_EQ(rules.respawnInfo[1].respawnTime, 105.0);
  EXPECT_DOUBLE_EQ(rules.respawnInfo[2].respawnTime, 102.0);
  EXPECT_DOUBLE_EQ(rules.respawnInfo[3].respawnTime, 130.0);
  // Player 4 gets his own delay, 100 + 12 = 112. A negative delay stands for the general one, so
  // player 5 is due at 100 + 5 = 105.
  Run("Gameplay:Script_SetAutoRespawnTimeForPlayer(4, 12) Gameplay:Script_SetAutoRespawnTimeForPlayer(5, -1)");
  EXPECT_DOUBLE_EQ(rules.respawnInfo[4].respawnTime, 112.0);
  EXPECT_DOUBLE_EQ(rules.respawnInfo[5].respawnTime, 105.0);  // the general delay
  Run("Gameplay:Script_SetPlayerPlace(6, 2) mobs = Gameplay:Script_GetMaxMobCars()");
  EXPECT_EQ(rules.m_playerStats[6].finishPlace, 2);
  // A team past 64 would write beyond the anchors: refused with an ERROR.
  LogLines log;
  // Team 64 is the last valid one and team 65 the first refused. A nil anchor is accepted and
  // leaves the team with -1, meaning no anchor.
  Run("Gameplay:SetTeamRespawnAnchor(65, nil) Gameplay:SetTeamRespawnAnchor(64, nil)");
  EXPECT_TRUE(log.Has("SetTeamRespawnAnchor: bad team 65", LOG_ERROR));
  EXPECT_EQ(rules.teamRespawnAnchor[64], -1);
  // A client's script changes no respawn time.
  rules.MarkClientSide();
  Run("Gameplay:Script_SetAutoRespawnTime(1)");
  EXPECT_EQ(rules.respawnTime, 5.0f);
}

TEST_F(KepScriptRules, PveRulesOfferTheirOwnMethodsBesideTheScriptRules) {
  const std::string def = "GameplayDef = { T = { gamemode = 'Pve' } }";
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(def.c_str(), StringView("defs"), true));
  ::LevelLoadRequest request = LevelRequest("levels/maps/m", "T");
  // These extras travel with the level request and are what the PvE methods read back below. The
  // request has no queue tag and no transfer data, so those answers are an empty string and false.
  request.extra.SetInt("difficulty", 3);
  request.extra.SetString("botlist", "raiders");
  request.extra.SetInt("privateGame", 1);
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), request));
  GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
  ASSERT_NE(rules, nullptr);
  ASSERT_TRUE(rules->IsA(GameplayRules_Pve::s_class));
  g_FrameTimer.gameTime = 10.0;
  Run("d = Gameplay:GetDifficulty() b = Gameplay:GetBotlist() q = Gameplay:GetQueueTag() "
      "p = Gameplay:DS_IsPrivateGame() t = Gameplay:DS_FromInstanceTransfer() Gameplay:Script_SetGameplayStillTimer(4)");
  lua_State* L = ScriptSystem::GetState();
  // Booleans are tested first, because lua_tostring gives null for them and a false would
  // otherwise be read as "nil".
  const auto global = [L](const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil");
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(global("d"), "3");
  EXPECT_EQ(global("b"), "raiders");
  EXPECT_EQ(global("q"), "");
  EXPECT_EQ(global("p"), "true");
  EXPECT_EQ(global("t"), "false");
  // The still timer was set through the same Gameplay object, so the PvE methods add to those of
  // the script rules and do not hide them.
  EXPECT_EQ(rules->Timers().At(0).mode, StageTimer::kStill);
}

TEST_F(KepScriptRules, TheScriptFinishesTheBattleOnceWithParsedNames) {
  GameplayRules_KepScript& rules = MakeRecorded();
  // Both names are turned into numbers before the battle changes state: win reason 22 and state
  // parameter 1.
  Run("Gameplay:Script_FinishGameplay(2, 'BEST_TEAM', 'timer')");
  EXPECT_EQ(rules.winnerTeam, 2);
  EXPECT_EQ(rules.winReason, 22);
  EXPECT_EQ(rules.StateMachine().Current(), BATTLE_FINISH);
  EXPECT_EQ(rules.StateMachine().Parameter(), 1u);
  Run("Gameplay:Script_FinishGameplay(1, 'MAX_WAVES', 'no_cars')");  // in FINISH: nothing
  EXPECT_EQ(rules.winnerTeam, 2);
  const struct {
    // Names must match to the letter. "victory" gives 2, while "Victory" and the misspelt transfer
    // name both fall to 5, the result for an unknown name.
    const char* name;
    i32 result;
  } results[] = {{"instanceTransfer", 8}, {"instnaceTransfer", 5}, {"Victory", 5}, {"victory", 2}};
  rules.scriptBattleResult[3] = 8;
  for (const auto& c : results) {
    Run((std::string("Gameplay:SetPlayerBattleResult(3, '") + c.name + "')").c_str());
    EXPECT_EQ(rules.scriptBattleResult[3], c.result) << c.name;
  }
  // The parsers match exact spelling too, with 0 for an unknown name: "Battle" is music state 3
  // and "battle" is 0. The spelling "DEATMATCH_TIMER" is the one that is recognised, so mission
  // scripts have to use it as it stands.
  EXPECT_EQ(Rules::ParseFinishType(StringView("DEATMATCH_TIMER")), 26);
  EXPECT_EQ(Rules::ParseFinishType(StringView("nothing")), 0);
  EXPECT_EQ(Rules::ParseFinishReason(StringView("Timer")), 0);
  EXPECT_EQ(Rules::ParseMusicState(StringView("battle")), 0);
  EXPECT_EQ(Rules::ParseMusicState(StringView("Battle")), 3);
}

// Owns a copy of the written bytes, so a message outlives both the stream it was written to and
// the server rules that wrote it.
struct Wire {
  std::vector<u8> bytes;
};
// A slot from 0 to 31 writes the state for that player, and 32 writes it for everyone, with the
// timers of all slots.
Wire WriteState(GameplayRules_KepScript& rules, u32 slot) {
  BitStream out;
  BitStreamDelta delta(nullptr, nullptr, &out, nullptr);
  rules.WriteScriptState(slot, delta);
  EXPECT_FALSE(delta.failed);
  return Wire{std::vector<u8>(out.data, out.data + out.BytesUsed())};
}
// A local slot of -1 stands for a viewer who has no slot. The two times let the reader move end
// times from the server's clock to the local one. The result is false when the record was refused.
bool ReadState(GameplayRules_KepScript& rules, i32 local, const Wire& w, f64 serverNow, f64 localNow) {
  BitStream in(w.bytes.data(), static_cast<u32>(w.bytes.size()));
  BitStreamDelta delta(nullptr, nullptr, nullptr, &in);
  rules.ReadScriptState(local, delta, serverNow, localNow);
  return !delta.failed;
}

TEST_F(KepScriptRules, ScriptStateReachesAClientForItsOwnSlotOrForEveryone) {
  GameplayRules_KepScript& server = MakeRecorded(
      "Mission.player_values_num = 2; Mission.net_sync = { phase = 3 }");
  g_FrameTimer.gameTime = 100.0;
  // The timer for all slots is set before that of slot 5, since it would overwrite it. Slot 5 then
  // differs in both mode and value, so a mixed-up slot would show on the client.
  server.Timers().SetAll(StageTimer::kCountdown, 30.0, 100.0);
  server.Timers().SetFor(5, StageTimer::kStill, 7.0, 100.0);
  server.SetPlayerValue(5, 1, 42);
  server.SetMaxPlayerValue(6, 0, -3);
  const Wire forFive = WriteState(server, 5);
  const Wire forAll = WriteState(server, 32);
  // One timer record against 32: 31 records of 34 bits fewer.
  EXPECT_GT(forAll.bytes.size(), forFive.bytes.size() + 31 * 34 / 8 - 1);

  // One battle rules object lives at a time: the clients are made after the server is gone.
  DestroyGameplayRules();
  GameplayRules_KepScript& client = Make("");
  client.MarkClientSide();
  ASSERT_TRUE(ReadState(client, 5, forFive, 100.0, 900.0));
  EXPECT_EQ(client.Timers().At(5).mode, StageTimer::kStill);
  EXPECT_DOUBLE_EQ(client.Timers().At(5).value, 7.0);
  // The client's own definition sets no columns, so the count of 2 can only have come with the
  // message.
  EXPECT_EQ(client.GetPlayerValuesNum(), 2);
  EXPECT_EQ(client.GetPlayerValue(5, 1), 42);
  EXPECT_EQ(client.GetMaxPlayerValue(6, 0), -3);
  ScriptTable sync;
  // The mission's net_sync table arrives inside the client's own Mission table, although this
  // client loaded no mission script.
  ASSERT_TRUE(client.GetMissionTable().GetTable("net_sync", sync));
  i32 phase = 0;
  EXPECT_TRUE(sync.GetInt("phase", phase));
  EXPECT_EQ(phase, 3);
  DestroyGameplayRules();
  GameplayRules_KepScript& spectator = Make("");
  spectator.MarkClientSide();
  ASSERT_TRUE(ReadState(spectator, -1, forAll, 100.0, 900.0));
  // Countdowns move to the local clock: 130 on the server is 930 here.
  EXPECT_DOUBLE_EQ(spectator.Timers().At(0).value, 930.0);
  // A still timer holds seconds and no moment in time, so it is not moved by the 800 s between the
  // two clocks.
  EXPECT_DOUBLE_EQ(spectator.Timers().At(5).value, 7.0);
}

TEST_F(KepScriptRules, AColumnCountPastTheTableIsRefused) {
  GameplayRules_KepScript& server = MakeRecorded("Mission.player_values_num = 2");
  server.SetPlayerValue(0, 0, 5);
  Wire w = WriteState(server, 0);
  // The count follows the focus (1 byte), one timer record (34 bits) and an empty table; build a hostile
  // record by hand instead of patching bits.
  BitStream out;
  BitStreamDelta delta(nullptr, nullptr, &out, nullptr);
  // The fields have to be written in the order in which the reader takes them: focus, timer
  // record, script table, column count. A difference before the count would make the reader fail
  // for another reason.
  delta.WriteVarUInt32(0);
  StageTimers().Write(0, delta);
  delta.WriteScriptTable(ScriptTable());
  delta.WriteU8Sticky(12);
  // Leaves plenty of data after the count, so the refusal is due to the 12 itself and not to the
  // stream running out.
  for (u32 i = 0; i < 64; ++i) delta.WriteUInt32(1);
  w.bytes.assign(out.data, out.data + out.BytesUsed());
  DestroyGameplayRules();
  GameplayRules_KepScript& client = Make("");
  client.MarkClientSide();
  LogLines log;
  EXPECT_FALSE(ReadState(client, 0, w, 0.0, 0.0));
  EXPECT_TRUE(log.Has("12 value columns (at most 7); record refused", LOG_ERROR));
  // The refused count is not taken over, so the client keeps the 0 it started with.
  EXPECT_EQ(client.GetPlayerValuesNum(), 0);
}

// A global of the script state as text ("nil", "true", "false" or the value).
std::string Global(const char* name) {
  // A boolean is tested before text, because lua_tostring returns null for it. The text is copied
  // before the pop, after which Lua may free it.
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, name);
  std::string v = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                       : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil");
  lua_pop(L, 1);
  return v;
}

TEST_F(KepScriptRules, WaveScoresTakeTheLastEntryPastTheEndAndRefuseWaveMinusOne) {
  GameplayRules_KepScript& rules = Make("score_for_wave = {10, 20, 30}, ");
  // The wave is an index from 0 into the list: wave 0 adds 10 and wave 1 adds 20. Wave 99 takes
  // the last entry, 30, and so does -5; of the negative waves tried, -1 is the one refused with an
  // ERROR.
  const struct {
    i32 wave;
    i32 gained;
  } cases[] = {{0, 10}, {1, 20}, {99, 30}, {-5, 30}, {-1, 0}};
  for (const auto& c : cases) {
    // The score adds up over the cases, so each one is judged by the difference it makes.
    const i32 before = rules.m_playerStats[0].score;
    LogLines log;
    Run(("Gameplay:Script_AddPlayerScoreForWave(0, " + std::to_string(c.wave) + ")").c_str());
    EXPECT_EQ(rules.m_playerStats[0].score - before, c.gained) << c.wave;
    EXPECT_EQ(log.Has("Script_AddPlayerScoreForWave: invalid wave index.", LOG_ERROR), c.wave == -1) << c.wave;
  }
  // Without a list, and for a score of 0 or less, nothing is added.
  DestroyGameplayRules();
  GameplayRules_KepScript& plain = Make("");
  Run("Gameplay:Script_AddPlayerScoreForWave(2, 0) Gameplay:Script_AddPlayerScore(2, 0) Gameplay:Script_AddPlayerScore(2, -4)");
  EXPECT_EQ(plain.m_playerStats[2].score, 0);
  // A positive score is added and can be read back by the script, which shows that the zero above
  // came from the refused amounts and not from the method.
  Run("Gameplay:Script_AddPlayerScore(2, 7) s = Gameplay:Script_GetPlayerScore(2)");
  EXPECT_EQ(Global("s"), "7");
}

TEST_F(KepScriptRules, FinishingForOnePlayerNeedsAnActivePlayerAndGoesOnWithoutACar) {
  // The player table is global and outlives a test, so it is cleared here and again at the end.
  PlayerTable::Clear();
  GameplayRules_KepScript& rules = Make("");
  {
    LogLines log;
    // Player 4 is not active yet, so the call is refused with an ERROR and he does not count as
    // finished.
    Run("Gameplay:Script_FinishGameplayForPlayer(4, true) f = Gameplay:Script_IsGameplayFinishedForPlayer(4)");
    EXPECT_TRUE(log.Has("Script_FinishGameplayForPlayer. Player[4] status: not active.", LOG_ERROR));
    EXPECT_EQ(Global("f"), "false");
  }
  PlayerTable::At(4).state = PlayerTable::PLAYER_ACTIVE;
  LogLines log;
  // Once the player is active, a missing car is worth a warning and he is still marked as
  // finished. Asking about player 40, who is out of range, gives false.
  Run("Gameplay:Script_FinishGameplayForPlayer(4, true) f = Gameplay:Script_IsGameplayFinishedForPlayer(4) "
      "g = Gameplay:Script_IsGameplayFinishedForPlayer(40)");
  EXPECT_TRUE(log.Has("Script_FinishGameplayForPlayer. The player[4] does not have a car.", LOG_WARNING));
  EXPECT_TRUE(log.Has("Script_FinishGameplayForPlayer(playerIdx = 4, despawn = 1)", LOG_INFO));
  EXPECT_TRUE(rules.eliminated[4]);
  EXPECT_EQ(Global("f"), "true");
  EXPECT_EQ(Global("g"), "false");
  // Places are given only where the rules rank by place.
  Run("Gameplay:Script_AssignFinishPlaceForPlayer(4)");
  EXPECT_EQ(rules.m_playerStats[4].finishPlace, 0);
  rules.distributionByPlace = true;
  LogLines placed;
  // Player 4 is the one active player and gets place 1. Player 5 is not active and is refused,
  // even with ranking by place switched on.
  Run("Gameplay:Script_AssignFinishPlaceForPlayer(4) Gameplay:Script_AssignFinishPlaceForPlayer(5)");
  EXPECT_EQ(rules.m_playerStats[4].finishPlace, 1);
  EXPECT_TRUE(placed.Has("Script_AssignFinishPlaceForPlayer. Player[5] status: not active.", LOG_ERROR));
  PlayerTable::Clear();
}

TEST_F(KepScriptRules, LaunchParametersMusicAndParticipationFromTheScript) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'TeamPvp' } }", StringView("defs"), true));
  ::LevelLoadRequest request = LevelRequest("levels/maps/m", "T");
  // The private game flag comes as a number and the private adventure flag as a boolean, and the
  // script sees both as booleans. Having transfer parameters at all is what makes the battle count
  // as started by a transfer.
  request.extra.SetInt("privateGame", 1);
  request.extra.SetBool("privateAdventure", true);
  request.extra.SetString("transferParams", "from-elsewhere");
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), request));
  GameplayRules_KepScript& rules = *GameplayRules_KepScript::Current();
  Run("a = Gameplay:DS_IsPrivateAdventure() t = Gameplay:DS_FromInstanceTransfer()");
  EXPECT_EQ(Global("a"), "true");
  EXPECT_EQ(Global("t"), "true");
  {
    LogLines log;
    // Clearing the transfer status clears both private flags too, as the second log line shows. A
    // script that still needs them has to read them before this call.
    Run("Gameplay:DS_ClearInstanceTransferStatus() "
        "a = Gameplay:DS_IsPrivateAdventure() p = Gameplay:DS_IsPrivateGame() t = Gameplay:DS_FromInstanceTransfer()");
    EXPECT_TRUE(log.Has("call DS_ClearInstanceTransferStatus", LOG_INFO));
    EXPECT_TRUE(log.Has("call DS_ClearPrivateGameStatus", LOG_INFO));
  }
  EXPECT_EQ(Global("a"), "false");
  EXPECT_EQ(Global("p"), "false");
  EXPECT_EQ(Global("t"), "false");

  // Music names are exact; an unknown one is state 0.
  const struct {
    const char* name;
    i32 state;
  } music[] = {{"Intense", 5}, {"battle", 0}, {"Respite", 4}, {"", 0}};
  for (const auto& c : music) {
    Run((std::string("Gameplay:SetMusicState('") + c.name + "')").c_str());
    EXPECT_EQ(rules.globalMusicState, c.state) << c.name;
  }
  // The override is separate from the music state set above: battle mode sets it to 1 and default
  // mode puts it back to 0.
  Run("Gameplay:SetBattleMusicMode()");
  EXPECT_EQ(rules.musicOverride, 1);
  Run("Gameplay:SetDefaultMusicMode() b = Gameplay:GetCustomBrawlParams() o = Gameplay:Script_GetClanPveLeviathanRatingOverride()");
  EXPECT_EQ(rules.musicOverride, 0);
  EXPECT_EQ(Global("b"), "nil");  // not a custom game
  EXPECT_EQ(Global("o"), "nil");  // no override settings

  LogLines log;
  // Slot 32 is one past the last player and is logged. For player 3 the flag is set even though
  // the reason is empty.
  Run("Gameplay:SetMinimumParticipationInGame(32, 'late') Gameplay:SetMinimumParticipationInGame(3, '')");
  EXPECT_TRUE(log.Has("SetMinimumParticipationInGame: invalid playerIdx 32", LOG_ERROR));
  EXPECT_TRUE(rules.m_playerStats[3].minParticipation);
  Run("Gameplay:Script_DisableAutorespawnForPlayer(6, true) Gameplay:Script_DisableAutorespawnForPlayer(33, true)");
  EXPECT_TRUE(rules.noAutoRespawn[6]);
  rules.ResetPlayerSlot(6);  // the slot's next player respawns by himself again
  EXPECT_FALSE(rules.noAutoRespawn[6]);
  // A bot request without designs is refused by the bot pool, not by the method.
  LogLines bots;
  Run("Gameplay:Script_AddMoreBotPlayers(2, 0)");
  EXPECT_TRUE(bots.Has("AddMoreBotPlayers: skip adding bots due to bot designs list is empty.", LOG_ERROR));
}

// The script reads the scores of the battle's ranked event as the live settings give them (the
// script coefficients among them); a battle of no event, or of an unknown one, gets an empty table.
TEST_F(KepScriptRules, TheScriptReadsTheBattlesRankedEventScores) {
  // The storages are registered and created before the table is looked up by key, as there would
  // be no instance to find otherwise. The event is then added straight to the table instead of
  // being parsed from settings.
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  RankedEvents* table = static_cast<RankedEvents*>(DataStorage::FindByKey("ranked_events")->instance);
  ASSERT_NE(table, nullptr);
  RankedEvent& cup = table->events.EmplaceBack();
  cup.name = SharedString("cup");
  cup.scores.killsCoef = 5;
  cup.scores.maxKillScore = 12;
  cup.scores.scriptCoef.SetInt("bonus", 3);
  GameplayRules_KepScript& rules = MakeRecorded();
  // The values are stored as text, so a field that is absent reads "nil". The guard on script_coef
  // is needed because an empty result has no such table, and indexing nil would raise an error.
  const char* read =
      "local s = Gameplay:Script_GetRankedEventScores() "
      "k = tostring(s.kills_coef) m = tostring(s.max_kill_score) d = tostring(s.death_coef) "
      "b = tostring(s.script_coef and s.script_coef.bonus)";
  const struct {
    const char* event;
    const char *kills, *maxKill, *bonus;
  } cases[] = {{"cup", "5", "12", "3"}, {"", "nil", "nil", "nil"}, {"league", "nil", "nil", "nil"}};
  for (const auto& c : cases) {
    // The event name is changed on the running rules. It is looked up at each call, so one rules
    // object serves a known event, none and an unknown one.
    rules.rankedEventName = c.event;
    Run(read);
    EXPECT_EQ(Global("k"), c.kills) << c.event;
    EXPECT_EQ(Global("m"), c.maxKill) << c.event;
    EXPECT_EQ(Global("b"), c.bonus) << c.event;
    EXPECT_EQ(Global("d"), "nil") << c.event;  // a default value is not written
  }
  DataStorage::Reset();
}

// The mission's mob requests join the rules' mob queue in order; an empty name is refused.
TEST_F(KepScriptRules, TheMissionsMobRequestsJoinTheRulesQueueInOrder) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'Pve' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  auto* pve = static_cast<GameplayRules_Pve*>(GameplayRules_KepScript::Current());
  // Confirms the type before a member is used through the static_cast above, which checks nothing
  // itself.
  ASSERT_TRUE(pve->IsA(GameplayRules_Pve::s_class));
  LogLines log;
  // The third request has no name and is refused, so two are left in the queue. The nil given as
  // the second argument is stored as -1 for both spot and area.
  Run("Gameplay:EnqueueMobSpawn('raider', nil) Gameplay:EnqueueMobSpawn('brute', nil) Gameplay:EnqueueMobSpawn('', nil)");
  EXPECT_TRUE(log.Has("EnqueueMobSpawn(): empty mob definition name.", LOG_ERROR));
  // The requests join the rules' mob queue in order, for the rules' own mob spot (its spawning and
  // timing are the queue's own tests).
  ASSERT_EQ(pve->QueuedMobCount(), 2u);
  EXPECT_STREQ(pve->mobSpawnQueue[0].def.c_str(), "raider");
  EXPECT_STREQ(pve->mobSpawnQueue[1].def.c_str(), "brute");
  for (const auto& r : pve->mobSpawnQueue) {
    EXPECT_EQ(r.spot, -1);
    EXPECT_EQ(r.area, -1);
  }
}

// Lives outside the test because the lambda given to the hook captures nothing and so cannot reach
// a local variable.
std::vector<std::string> s_tutorialEvents;
TEST_F(KepScriptRules, TutorialEventsGoOutAtMostTenTimesAndNeverFromALocalBattle) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'Pve' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  auto* pve = static_cast<GameplayRules_Pve*>(GameplayRules_KepScript::Current());
  s_tutorialEvents.clear();
  RulesExternal().sendTutorialEvent = [](const char* name) { s_tutorialEvents.emplace_back(name); };
  pve->SetLocalGame(false);
  LogLines log;
  // An empty name and nil are refused alike and do not use up any of the ten sends.
  Run("Gameplay:SendTutorialUserEvent('') Gameplay:SendTutorialUserEvent(nil)");
  EXPECT_EQ(log.Count("SendTutorialUserEvent: name is empty"), 2u);
  EXPECT_EQ(pve->tutorialEventsSent, 0);
  // Twelve are asked for and the first ten go out; step11 and step12 are dropped without being
  // kept for later.
  Run("for i = 1, 12 do Gameplay:SendTutorialUserEvent('step' .. i) end");
  ASSERT_EQ(s_tutorialEvents.size(), 10u);
  EXPECT_EQ(s_tutorialEvents.front(), "step1");
  EXPECT_EQ(s_tutorialEvents.back(), "step10");
  // The counter goes back to 0 so that the limit cannot be what stops the next event. The local
  // battle is then the one reason left.
  pve->tutorialEventsSent = 0;
  pve->SetLocalGame(true);
  Run("Gameplay:SendTutorialUserEvent('solo')");
  EXPECT_EQ(s_tutorialEvents.size(), 10u);
}

TEST_F(KepScriptRules, AmmoRefillFollowsThePlayerCountAndFallsBackToOne) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'Pve' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  const GameplayRules_Kep& rules = *GameplayRules_KepScript::Current();
  PlayerTable::Clear();
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  // Asked before any scale data is set and with no players, so this is the built-in value of 1.
  EXPECT_EQ(rules.GetRefillAmmoCoef(), 1.0f);  // nobody in the battle
  Dict scale;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"ammoRefillByPlayersNum": [1.0, 0.75, 0.5]})"), scale));
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("pve_mob_scale"), scale, 1));
  // The list is indexed by the player count less one: two players take 0.75 and three take 0.5.
  // Five are past its end and take the last entry, and with no players the answer is 1.
  const struct {
    u32 players;
    f32 coef;
  } cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 0.75f}, {3, 0.5f}, {5, 0.5f}};
  for (const auto& c : cases) {
    PlayerTable::Clear();
    // The players sit in every third slot, so the count has to come from the slot states and not
    // from the highest slot in use. Slot 30 is clear of them and is reserved, which does not count
    // as a player.
    for (u32 slot = 0; slot < c.players; ++slot) PlayerTable::At(slot * 3).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(30).state = PlayerTable::PLAYER_RESERVED;  // not in the battle yet
    EXPECT_EQ(rules.GetRefillAmmoCoef(), c.coef) << c.players;
  }
  PlayerTable::Clear();
  DataStorage::Reset();
}

// Turrets and land mines ask the rules for their scales at spawn: only while the battle runs, and only a
// group hostile to the players' takes the PvE scale of the player count.
TEST_F(KepScriptRules, DeployablesTakeThePveScaleOfHostileGroupsWhileTheBattleRuns) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'Pve' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  GameplayRules_Kep& rules = *GameplayRules_KepScript::Current();
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  // The second entry, damage 1.2 and health 1.5, is the one for two players, which is why two are
  // made active below.
  Dict scale;
  ASSERT_TRUE(ParseJSONToDict(
      StringView(R"({"pveMobScale": [{"mobScaleByPlayersNum": [{"damage": 1.0, "health": 1.0},)"
                 R"( {"damage": 1.2, "health": 1.5}]}]})"),
      scale));
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("pve_mob_scale"), scale, 1));
  PlayerTable::Clear();
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  // Group 1 is the players' side here. The relation to group 2 makes it hostile and the one to
  // group 3 makes it friendly, which decides who gets the scale.
  ASSERT_TRUE(m_relations.SetRelationship(1, 2, 2));
  ASSERT_TRUE(m_relations.SetRelationship(1, 3, 0));
  InstallBattleRulesHooks();
  using ScalesFor = bool (*)(i32, f32*, f32*);
  // The functions are read after the hooks are installed, since the array copies the pointers as
  // they are at this moment.
  const ScalesFor asks[] = {GetTurretServices().scalesFor, GetLandMineServices().scalesFor};
  f32 damage = 1.0f, health = 1.0f;
  for (const ScalesFor ask : asks) {
    ASSERT_NE(ask, nullptr);
    EXPECT_FALSE(ask(2, &damage, &health)) << "not before the battle runs";
  }
  rules.SetState(BATTLE_ACTIVE, 0);
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  for (const ScalesFor ask : asks) {
    // A true answer means that both numbers were written. They still hold 1.2 and 1.5 when the
    // friendly group is asked, so the 1.0 that follows must have been written by the call.
    ASSERT_TRUE(ask(2, &damage, &health));
    EXPECT_FLOAT_EQ(damage, 1.2f);
    EXPECT_FLOAT_EQ(health, 1.5f);
    ASSERT_TRUE(ask(3, &damage, &health));
    EXPECT_FLOAT_EQ(damage, 1.0f) << "a friendly group keeps its own";
    EXPECT_FLOAT_EQ(health, 1.0f);
    // With this flag set the hostile group gets 1.0 as well. It is global, so it is switched off
    // again before the next service is asked, which expects the full scale.
    PveBattle().ignoresDeployableScale = true;
    ASSERT_TRUE(ask(2, &damage, &health));
    EXPECT_FLOAT_EQ(damage, 1.0f) << "switched off by the mission";
    PveBattle().ignoresDeployableScale = false;
  }
  RemoveBattleRulesHooks();
  PlayerTable::Clear();
  DataStorage::Reset();
}

// The rules' "deployables_die_with_owner" is what the turrets ask while these rules run; off by default.
TEST_F(KepScriptRules, DeployablesDieWithTheirOwnerOnlyWhereTheDefinitionSaysSo) {
  for (const auto& [entry, holds] : {std::pair<const char*, bool>{"deployables_die_with_owner = true, ", true},
                                     std::pair<const char*, bool>{"", false}}) {
    // The installed hook answers for the rules that are running, so the rules are made first and
    // the hooks are removed before those rules are destroyed.
    Make(entry);
    InstallBattleRulesHooks();
    ASSERT_NE(GetTurretServices().deployablesDieWithOwner, nullptr);
    EXPECT_EQ(GetTurretServices().deployablesDieWithOwner(), holds) << entry;
    RemoveBattleRulesHooks();
    EXPECT_EQ(GetTurretServices().deployablesDieWithOwner, nullptr);
    DestroyGameplayRules();
  }
}

TEST_F(KepScriptRules, AReleasedReservationReachesTheMissionOnTheServerOnly) {
  GameplayRules_KepScript& rules =
      MakeRecorded("function Mission:OnResetPlayerReservation(p) note('OnResetPlayerReservation', p) end");
  Run("seen = ''");
  // Delivered at once, with no flush in between, unlike the queued horn and damage events. The
  // second release, on a client, leaves the record unchanged.
  rules.OnResetPlayerReservation(5);
  EXPECT_EQ(Seen(), "OnResetPlayerReservation(5) ");
  rules.MarkClientSide();
  rules.OnResetPlayerReservation(6);
  EXPECT_EQ(Seen(), "OnResetPlayerReservation(5) ");
}

// A client's cancel-task and restart-task messages, as the server's message handlers receive them,
// reach the mission with the sender's slot and the task id he sent (a signed one as sent).
TEST_F(KepScriptRules, TaskRequestsOfAClientReachTheMissionWithTheSendersSlot) {
  MakeRecorded(
      "function Mission:SV_OnCancelTaskRequest(p, v) note('cancel', p, v) end "
      "function Mission:SV_OnRestartTaskRequest(p, v) note('restart', p, v) end");
  InstallBattleRulesHooks();
  Run("seen = ''");
  // The value travels as an unsigned number and the script gets it signed, so 0xFFFFFFFF arrives
  // as -1.
  const std::pair<u32, u32> requests[] = {{kClientRequest1, 12u}, {kClientRequest2, 0xFFFFFFFFu}};
  for (const auto& [group, value] : requests) {
    BitStream message;
    WriteClientRequest(message, group, value);
    // Puts the read position at the start of the message, so the handler sees the whole of it as
    // if it had just been received from slot 4.
    message.readOffset = 0;
    EXPECT_TRUE(GameMessages::SV_OnMsg(4, message));
  }
  RemoveBattleRulesHooks();
  EXPECT_EQ(Seen(), "cancel(4,12) restart(4,-1) ");
}

// A contact reaches the mission with both ids and players, the solver's impulse on the other body per
// its mass (a body that does not move: no approach, no strength) and whether a body is a sensor; its
// end with the ids and players alone.
TEST_F(KepScriptRules, ContactsReachTheMissionWithTheirStrengthAndSensorKind) {
  GameplayRules_KepScript& rules = MakeRecorded(
      "function Mission:OnStartContact(...) note('start', ...) end "
      "function Mission:OnEndContact(...) note('end', ...) end");
  Run("seen = ''");
  EngineEntity a, b;
  ReportedObject heavy, light, wall;
  heavy.mass = 1000.0f;
  light.mass = 500.0f;
  wall.collisionFlags = 1u << 3;  // mass: the largest float, it does not move
  ContactEvent contact{};
  contact.state = ContactRecord::BEGIN;
  contact.data.sides[0].object = &heavy;
  contact.data.sides[1].object = &light;
  // The impulse is the closing speed times the combined mass, 1000 * 500 / 1500 = 333.3, so 3 *
  // 333.3 = 1000. Divided by the 500 kg of the other body this gives the strength of 2 that the
  // script sees.
  contact.data.closingSpeed = 3.0f;  // an impulse of 1000 between 1000 and 500 kg
  rules.OnStartContact(a, &b, contact, 1);
  contact.data.sides[1].object = &wall;
  contact.data.closingSpeed = 0.0f;
  rules.OnStartContact(a, &b, contact, 1);
  // With no second entity, both its id and its player are -1.
  rules.OnEndContact(a, nullptr);
  // The ids are cast to i32 to match how they are printed from the script.
  const std::string ha = std::to_string(static_cast<i32>(a.Handle())), hb = std::to_string(static_cast<i32>(b.Handle()));
  EXPECT_EQ(Seen(), "start(" + ha + ",-1," + hb + ",-1,2,false) start(" + ha + ",-1," + hb + ",-1,0,true) end(" + ha +
                        ",-1,-1,-1) ");
}

// The script's respawn design is what the player's next car is built of; a bad player changes nothing.
TEST_F(KepScriptRules, TheScriptsRespawnDesignIsThePlayersNextCar) {
  GameplayRules_KepScript& rules = MakeRecorded();
  // Player 40 is out of range. The loop over all slots below shows that his design was not stored
  // under another player.
  Run("Gameplay:Script_SetRespawnDesignForPlayers(4, { name = 'Scripted', rating = 640 }) "
      "Gameplay:Script_SetRespawnDesignForPlayers(40, { name = 'Lost' })");
  Dict chosen;
  rules.ChooseSpawnDesign(4, chosen);
  EXPECT_STREQ(chosen.GetString(SharedStringKey("name"), ""), "Scripted");
  EXPECT_EQ(chosen.GetInt(SharedStringKey("rating"), 0), 640);
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot)
    EXPECT_EQ(rules.playerCarDesign[slot].Empty(), slot != 4) << slot;

  // A design's lists come as sequences (as a design file's table holds them): arrays again in the record,
  // nested ones too; a table keyed by numbers with a gap stays an object.
  Run("Gameplay:Script_SetRespawnDesignForPlayers(5, { name = 'Listed', Chassis = { { def = 'DemoBuggy', "
      "Part = { { def = 'DemoCabin' }, { def = 'DemoWheel' } } } }, gaps = { [1] = 'a', [3] = 'c' } })");
  const DictArray* chassis = rules.playerCarDesign[5].FindArray(SharedStringKey("Chassis"));
  ASSERT_NE(chassis, nullptr);
  ASSERT_EQ(chassis->Size(), 1u);
  const Dict* body = (*chassis)[0].AsDict();
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->GetString(SharedStringKey("def"), ""), "DemoBuggy");
  const DictArray* parts = body->FindArray(SharedStringKey("Part"));
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->Size(), 2u);
  EXPECT_STREQ((*parts)[1].AsDict()->GetString(SharedStringKey("def"), ""), "DemoWheel");
  EXPECT_EQ(rules.playerCarDesign[5].FindArray(SharedStringKey("gaps")), nullptr);
  EXPECT_TRUE(rules.playerCarDesign[5].Find(SharedStringKey("gaps")) != nullptr);
}
TEST_F(KepScriptRules, TheBattleRunCountsAnsweredCallbacksAndReadsTheMissionsTally) {
  // Horn 1 throws, while the others answer. The tally mixes number, text and a numeric key to show
  // which entries are kept.
  GameplayRules_KepScript& rules = MakeRecorded(
      "local h = Mission.SV_OnCarHorn; function Mission:SV_OnCarHorn(p) if p == 1 then error('horn broke') end "
      "h(self, p) end "
      "Mission.tally = { sounds = 3, hud = 12.0, label = 'not a count', [4] = 9, ends = 0 }");
  LogLines log;
  rules.OnCarHorn(1);  // fails: not counted
  rules.OnCarHorn(2);
  rules.OnCarHorn(3);
  rules.FlushStoredData();
  rules.OnEntityDamage(nullptr, DamageInfo(), 5.0f);
  rules.FlushStoredData();
  // A callback that the mission does not define is no error and adds no entry to the counts.
  rules.CallMission("NoSuchCallback");
  std::string calls;
  for (const GameplayRules_KepScript::CallCount& c : rules.CallCounts())
    calls += std::string(c.name.c_str()) + "=" + std::to_string(c.count) + " ";
  EXPECT_EQ(calls, "OnInit=1 SV_OnCarHorn=2 SV_OnEntityDamage=1 ");
  // Text keys with number values only, sorted; a zero still shows.
  EXPECT_STREQ(rules.MissionTallyText().c_str(), "ends 0 hud 12 sounds 3");
  // Without a tally table the text is empty, so the caller needs no separate check for a mission
  // that keeps none.
  Run("Mission.tally = nil");
  EXPECT_STREQ(rules.MissionTallyText().c_str(), "");
  // A new battle's rules count afresh.
  DestroyGameplayRules();
  GameplayRules_KepScript& next = MakeRecorded();
  ASSERT_EQ(next.CallCounts().Size(), 1u);
  EXPECT_STREQ(next.CallCounts()[0].name.c_str(), "OnInit");
}
TEST_F(KepScriptRules, TheBattleInstallsTheLevelsCarMovementAndPutsTheFormerManagerBack) {
  // A manager that was there before (the cinematics' own) is back once the battle's rules are gone.
  struct Before final : CarMovementManager {
    i32 FindRecord(StringView) const override { return -1; }
    i32 GetFrameCount(i32) const override { return -1; }
    f32 GetFrameTime(i32, i32) const override { return 0.0f; }
    bool GetFramePosDir(i32, i32, Vec3&, Vec3&) const override { return false; }
    bool StartPlay(EngineEntity*, StringView, f32) override { return false; }
    i32 FindPlayback(const EngineEntity*) const override { return -1; }
    const Playback& PlaybackAt(i32) const override { return playback; }
    Playback playback;
  } before;
  // The object is on the stack, so the global pointer to it has to be cleared before the test
  // returns.
  CarMovementManager::Install(&before);
  GameplayRules_KepScript& rules = MakeRecorded();
  rules.OnServerBattleStart();
  CarMovementManager* installed = CarMovementManager::Get();
  ASSERT_NE(installed, nullptr);
  EXPECT_NE(installed, &before);
  EXPECT_EQ(installed->FindRecord(StringView("anything")), -1) << "this level has no records";
  // A second start keeps the same one installed and what it replaced.
  rules.OnServerBattleStart();
  // If the second start saved the current manager again, it would record the battle's own one as
  // the former, and destroying the rules could not bring back the right one.
  EXPECT_EQ(CarMovementManager::Get(), installed);
  DestroyGameplayRules();
  EXPECT_EQ(CarMovementManager::Get(), &before);
  CarMovementManager::Install(nullptr);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_KepScript_test

namespace Game_Gameplay_Modes_KepScript_test {
namespace {
// A shot on an object that reports hits, a stopped cinematic, a lost cargo and the battle's clean-up
// reach the mission with their arguments; a stop not asked to be reported and everything but the
// shot on a client reach nothing.
TEST_F(KepScriptRules, ShotsCinematicStopsCargoAndCleanUpReachTheMission) {
  // These four callbacks are not in the recorder's list. They are added in the same file, where
  // the local function note is still in reach.
  GameplayRules_KepScript& rules = MakeRecorded(
      "for _, name in ipairs({'OnProjectileHit', 'SV_OnCinematicStop', 'SV_OnCargoKilled', 'SV_OnCleanupGameplay'}) do "
      "  Mission[name] = function(self, ...) note(name, ...) end "
      "end");
  Run("seen = ''");
  EngineEntity target;
  const std::string t = std::to_string(static_cast<i32>(target.Handle()));
  rules.OnHitReport(target, 77, 3, true);
  // An event without an attacker: the handle for no entity reaches the script as -1, like the
  // missing player.
  rules.OnHitReport(target, kNoEntityHandle, -1, false);
  // The last argument asks for a report. It is false here, so just the stop of "outro" appears in
  // the record.
  BattleScriptEvents::QueueCinematicStop(2, "intro", false);
  BattleScriptEvents::QueueCinematicStop(2, "outro", true);
  rules.SV_OnCargoKilled(4, NameTable::Intern(StringView("gold_bar")));
  // A name id of 0 is passed on as empty text, and player 40 arrives as given, so a mission has to
  // check the slot before using it as an index.
  rules.SV_OnCargoKilled(40, 0);
  rules.SV_OnCleanupGameplay();
  EXPECT_EQ(Seen(), "OnProjectileHit(" + t + ",77,3,true) OnProjectileHit(" + t +
                        ",-1,-1,false) SV_OnCinematicStop(2,outro) SV_OnCargoKilled(4,-1,gold_bar) "
                        "SV_OnCargoKilled(40,-1,) SV_OnCleanupGameplay() ");
  Run("seen = ''");
  // The same calls are repeated as a client. The hit still reaches the script, the cinematic stop
  // and the cargo do not, and the clean-up is refused with an ERROR.
  rules.MarkClientSide();
  LogLines log;
  BattleScriptEvents::QueueCinematicStop(2, "outro", true);
  rules.SV_OnCargoKilled(4, NameTable::Intern(StringView("gold_bar")));
  rules.SV_OnCleanupGameplay();
  rules.OnHitReport(target, 77, 3, true);
  EXPECT_EQ(Seen(), "OnProjectileHit(" + t + ",77,3,true) ");
  EXPECT_TRUE(log.Has("SV_OnCleanupGameplay reached on a client", LOG_ERROR));
}
}  // namespace
}  // namespace Game_Gameplay_Modes_KepScript_test
