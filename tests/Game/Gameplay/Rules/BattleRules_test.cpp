// The battle rules object: its vocabulary, the group-level relationship answers, a player slot's reset,
// the team layouts, the battle's parameters and what scripts see of it.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Types/Json.h"
#include "Net/Analytics.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarActionRules.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/KillScoringLoad.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_BattleRules_test {
namespace {
using namespace Rules;

// Each case is a table lookup by number, mostly at the edges: last entries, the index just past
// them, and -1. An index outside has to give an empty text, not a null pointer, because callers
// may use the result as a string at once.
TEST(BattleVocabulary, TextsOfTheTablesAndNothingOutside) {
  struct Case {
    const char* (*name)(i32);
    i32 value;
    const char* text;
  } cases[] = {
      {&FinishReasonName, 0, "unknown"},          {&FinishReasonName, 6, "dsfarm_disconnect"},
      {&FinishReasonName, 14, "enough_score"},    {&FinishReasonName, 15, ""},
      {&FinishReasonName, -1, ""},                {&WinReasonName, 12, "LAST_STAND"},
      {&WinReasonName, 13, "RACE_FIRST"},         {&WinReasonName, 26, "DEATMATCH_TIMER"},
      {&WinReasonName, 32, "MAX_WAVES"},          {&WinReasonName, 33, ""},
      {&BattleResultName, 5, "instnaceTransfer"}, {&BattleResultName, 8, "changeTeamFinish"},
      {&BattleResultName, 9, ""},                 {&BattleStateName, 0, "READYCHECK"},
      {&BattleStateName, 8, "FINALIZED"},         {&BattleStateName, -1, ""},
      {&BotBehaviorName, 18, "stationary_shooter"}, {&BotBehaviorName, 19, ""},
  };
  for (const Case& c : cases) {
    const char* got = c.name(c.value);
    ASSERT_NE(got, nullptr) << c.value;
    EXPECT_STREQ(got, c.text) << c.value;
  }
}

// Matching is exact, so another case or a trailing space makes a name unknown. Unknown text gives
// 19, one past the last behaviour, rather than 0, which is the valid behaviour NONE.
TEST(BattleVocabulary, BehaviourNamesMatchExactly) {
  const struct {
    const char* text;
    i32 behavior;
  } cases[] = {{"NONE", 0}, {"brigand", 1}, {"weaponTest", 6}, {"caravan_hunter", 12}, {"pvp", 17},
               {"stationary_shooter", 18}, {"PVP", 19}, {"Brigand", 19}, {"pvp ", 19}, {"", 19}};
  for (const auto& c : cases) EXPECT_EQ(ParseBotBehavior(StringView(c.text)), c.behavior) << c.text;
  // A prefix of a name is no name.
  EXPECT_EQ(ParseBotBehavior(StringView("caravan_hunter", 7)), BOT_CARAVAN);
  // The view's length decides, not the terminator: seven characters spell "caravan", a behaviour
  // of its own, while six spell "carava", which is none.
  EXPECT_EQ(ParseBotBehavior(StringView("caravan_hunter", 6)), BOT_BEHAVIOR_COUNT);
}

// A pair has one cell whichever way round it is asked, so setting (5, 3) also answers (3, 5).
// Group 64 is the highest valid one; 65 and -1 fall outside.
TEST(GroupRelationships, OneCellPerPairAndOutOfRangeIsNeutral) {
  CoreStartup();
  RelationshipTable table;
  ASSERT_TRUE(table.SetRelationship(5, 3, static_cast<u8>(Game::ERelationshipKind::Friend)));
  ASSERT_TRUE(table.SetRelationship(7, 64, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  EXPECT_TRUE(table.AreGroupsFriends(5, 3));
  EXPECT_TRUE(table.AreGroupsFriends(3, 5));
  EXPECT_FALSE(table.AreGroupsEnemies(3, 5));
  EXPECT_FALSE(table.IsNotFriendGroup(3, 5));
  EXPECT_TRUE(table.AreGroupsEnemies(64, 7));
  EXPECT_TRUE(table.IsNotFriendGroup(7, 64));
  // Neutral pairs are neither.
  EXPECT_FALSE(table.AreGroupsFriends(1, 2));
  // Neutral groups are not enemies and yet count as "not friend", so IsNotFriendGroup is the
  // opposite of AreGroupsFriends and not another name for AreGroupsEnemies.
  EXPECT_FALSE(table.AreGroupsEnemies(1, 2));
  EXPECT_TRUE(table.IsNotFriendGroup(1, 2));
  for (i32 bad : {65, -1}) {
    // The log is made anew for each bad group, so the expected three lines are those of the three
    // queries that follow, one line each.
    LogLines log;
    EXPECT_FALSE(table.AreGroupsFriends(bad, 3));
    EXPECT_FALSE(table.AreGroupsEnemies(3, bad));
    EXPECT_TRUE(table.IsNotFriendGroup(bad, 3));
    EXPECT_EQ(log.Count("Cannot get relationship between groups"), 3u) << bad;
  }
}

// The player table is shared by the whole process, and these tests fill its slots, so it is
// emptied both before and after each of them.
class BattleRules : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
  }
  void TearDown() override { PlayerTable::Clear(); }
};

TEST_F(BattleRules, OneLiveInstanceWhichAFreshSlotStartsClean) {
  // The object makes itself current when constructed and withdraws when destroyed. The inner block
  // ends its life early so that both edges can be checked.
  EXPECT_EQ(GameplayRules_Kep::Current(), nullptr);
  {
    GameplayRules_Kep rules;
    EXPECT_EQ(GameplayRules_Kep::Current(), &rules);
    // Every state of the battle is registered under its name.
    for (i32 id = 0; id < 8; ++id) EXPECT_STREQ(rules.GetGameplayStateName(id).c_str(), BattleStateName(id)) << id;
    EXPECT_EQ(rules.BattleStateId(), BATTLE_NONE);
    // The names are interned ids, so equal ids mean equal text; the next line then checks that
    // text once.
    EXPECT_EQ(rules.roundSuddenDeathAreaName, rules.stormAreaName);
    EXPECT_STREQ(NameTable::GetText(rules.roundSuddenDeathAreaName), "Gameplay_RoundSuddenDeathArea");
    // An anchor of -1 means that none is set. Zero would be a valid-looking index, so the array
    // must not start zeroed.
    for (i32 anchor : rules.teamRespawnAnchor) EXPECT_EQ(anchor, -1);
    EXPECT_EQ(rules.teamObjectives[64].entity.index, -1);

    // A player's traces are gone once the slot is reset; the neighbour keeps its own.
    for (u32 slot : {3u, 4u}) {
      // Slots 3 and 4 get the same traces, and only 3 is reset. A reset that reached too far would
      // show in slot 4.
      rules.m_playerStats[slot].finishPlace = 2;
      rules.m_playerStats[slot].kills = 7;
      rules.lastKiller[slot] = {9, 12.5};
      rules.roundsStats[slot].push_back(RoundStats{1, RESULT_VICTORY});
      rules.pickedDesignIndex[slot] = 4;
      rules.respawnInfo[slot].pending = true;
      rules.playerCarDesign[slot].SetInt("id", 5);
    }
    // A reset returns a slot to its starting values, and these are not all zero: the picked design
    // and the last killer go to -1, and the two battle results go to their own "none yet"
    // constants.
    rules.ResetPlayerSlot(3);
    EXPECT_EQ(rules.m_playerStats[3].finishPlace, 0);
    EXPECT_EQ(rules.m_playerStats[3].kills, 0);
    EXPECT_EQ(rules.m_playerStats[3].battleResult, RESULT_UNFINISHED);
    EXPECT_EQ(rules.lastKiller[3].slot, -1);
    EXPECT_EQ(rules.lastKiller[3].time, -1.0);
    EXPECT_TRUE(rules.roundsStats[3].empty());
    EXPECT_EQ(rules.pickedDesignIndex[3], -1);
    EXPECT_FALSE(rules.respawnInfo[3].pending);
    EXPECT_EQ(rules.playerCarDesign[3].Count(), 0u);
    EXPECT_EQ(rules.scriptBattleResult[3], RESULT_NO_SCRIPT_CHOICE);
    EXPECT_EQ(rules.m_playerStats[4].kills, 7);
    EXPECT_EQ(rules.roundsStats[4].size(), 1u);
  }
  EXPECT_EQ(GameplayRules_Kep::Current(), nullptr);
}

// The layout depends on the mode first. The flag turns ASSAULT from teams into co-op but changes
// nothing for PVE or RACE.
TEST_F(BattleRules, TeamLayoutByModeAndFlag) {
  GameplayRules_Kep rules;
  const struct {
    i32 type;
    bool flag;
    i32 layout;
  } cases[] = {
      {MODE_NONE, false, LAYOUT_FREE_FOR_ALL},  {MODE_ASSAULT, false, LAYOUT_TEAMS},
      {MODE_ASSAULT, true, LAYOUT_COOP},        {MODE_TEAM_PVP, false, LAYOUT_TEAMS},
      {MODE_DRONEPOCALYPSE, true, LAYOUT_COOP}, {MODE_MEXICAN_STANDOFF_SANDSTORM, false, LAYOUT_TEAMS},
      {MODE_PVE, false, LAYOUT_PVE},            {MODE_PVE, true, LAYOUT_PVE},
      {MODE_HANGAR_VISIT, false, LAYOUT_PVE},   {MODE_FREE_PLAY, false, LAYOUT_FREE_FOR_ALL},
      {MODE_MISSION_SCRIPT, false, LAYOUT_FREE_FOR_ALL}, {MODE_RACE, true, LAYOUT_FREE_FOR_ALL},
      {MODE_FREE_FOR_ALL, false, LAYOUT_FREE_FOR_ALL},   {MODE_DEATHMATCH_RANDOM_DESIGN, false, LAYOUT_FREE_FOR_ALL},
      {MODE_TEAM_CHANGE, false, LAYOUT_FREE_FOR_ALL},    {MODE_PVP_ARENA, false, LAYOUT_TEAMS},
  };
  for (const auto& c : cases) {
    // One rules object serves all cases, which works because the layout is worked out from these
    // two fields at each call.
    rules.gameplayType = c.type;
    rules.gameplayTypeFlag = c.flag;
    EXPECT_EQ(rules.GetTeamLayout(), c.layout) << c.type << " " << c.flag;
    // Team scores exist in every layout except free for all.
    EXPECT_EQ(rules.HasTeamScores(), c.layout != LAYOUT_FREE_FOR_ALL) << c.type;
  }
}

// Slots 0 and 1 share team 1 and slot 2 is in team 2, so the pair (0, 1) shows the effect of the
// state while (0, 2) are opponents throughout.
TEST_F(BattleRules, OpponentsOnlyByTeamWhilePlaying) {
  GameplayRules_Kep rules;
  for (u32 slot : {0u, 1u, 2u}) PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).relationshipGroup = 1;
  PlayerTable::At(1).relationshipGroup = 1;
  PlayerTable::At(2).relationshipGroup = 2;
  // Before the battle plays everyone counts as an opponent.
  EXPECT_TRUE(rules.AreOpponents(0, 1));
  // The second column is the answer for two players of the same team. It is false from the car
  // pick to the active battle and true before and after, when teams do not count.
  const struct {
    i32 state;
    bool sameTeam;
  } states[] = {{BATTLE_READYCHECK, true},     {BATTLE_PICK_CAR, false}, {BATTLE_INITIAL_SPAWN, false},
                {BATTLE_COUNTDOWN, false},     {BATTLE_ACTIVE, false},   {BATTLE_FINISH, true}};
  for (const auto& s : states) {
    // Sets the state directly, as a replicated value, so the cases need not follow the order of a
    // real battle.
    rules.OnReplicatedState(static_cast<u32>(s.state));
    EXPECT_EQ(rules.AreOpponents(0, 1), s.sameTeam) << s.state;
    EXPECT_TRUE(rules.AreOpponents(0, 2)) << s.state;
    // A slot that is out of range or holds nobody is an opponent of anyone.
    EXPECT_TRUE(rules.AreOpponents(0, 5)) << s.state;
    EXPECT_TRUE(rules.AreOpponents(-1, 0)) << s.state;
    EXPECT_TRUE(rules.AreOpponents(0, 32)) << s.state;
  }
}

TEST_F(BattleRules, ParametersReadTheirDefaultsWhenAbsent) {
  {
    GameplayRules_Kep rules;
    EXPECT_STREQ(rules.GetQueueTag(), "");
    EXPECT_STREQ(rules.GetBotlist(), "");
    EXPECT_FALSE(rules.IsNoRandomBots());
    EXPECT_EQ(rules.GetDifficulty(), 0);
    EXPECT_FALSE(rules.IsObjectiveOrPickMode());
  }
  // Each setter changes only what its case needs. The lambdas capture nothing, so they convert to
  // plain function pointers.
  const struct {
    void (*set)(GameplayRules_Kep&);
    bool objectiveOrPick;
  } cases[] = {
      {[](GameplayRules_Kep& r) { r.gameplayType = MODE_FIELD_BATTLE; }, true},
      {[](GameplayRules_Kep& r) { r.gameplayType = MODE_TEAM_DEATHMATCH; }, false},
      {[](GameplayRules_Kep& r) { r.numCarsToPick = 1; }, true},
      {[](GameplayRules_Kep& r) { r.m_scriptObjectivesB.push_back(1); }, true},
      {[](GameplayRules_Kep& r) {
         r.customGameKind = 1;
         r.customGameParams.onLeaderDesign = true;
       },
       true},
      // A brawl's leader design counts only in a custom game proper.
      {[](GameplayRules_Kep& r) {
         r.customGameKind = 2;
         r.customGameParams.onLeaderDesign = true;
       },
       false},
  };
  for (const auto& c : cases) {
    // A new object for each case keeps one setter's fields from deciding the next case.
    GameplayRules_Kep rules;
    c.set(rules);
    EXPECT_EQ(rules.IsObjectiveOrPickMode(), c.objectiveOrPick);
  }
}

// Without services the report still has "gsid", with the value 0, but no "host" at all.
TEST_F(BattleRules, ServerIdentityInReports) {
  GameplayRules_Kep rules;
  Dict plain;
  rules.AddServerIdentity(plain);
  EXPECT_EQ(plain.GetInt64("gsid", -1), 0);
  EXPECT_EQ(plain.Find("host"), nullptr);
  DSServices services;
  services.SetGameServerId(4411);
  // The report's host is the address alone; the port given here does not appear in it.
  services.SetPublicAddress(StringView("10.1.2.3"), 7777);
  DSServices::Set(&services);
  Dict report;
  rules.AddServerIdentity(report);
  // The services object is local to this test, so the global pointer to it is cleared as soon as
  // the report is filled.
  DSServices::Set(nullptr);
  EXPECT_EQ(report.GetInt64("gsid"), 4411);
  EXPECT_STREQ(report.GetString("host", ""), "10.1.2.3");
}

// A valid behaviour passes through unchanged. NONE and numbers outside the list, such as 19 and
// -4, are replaced by the mode's own choice: PVP for the team battles, HUNTER for the arena,
// EXPLORER for PvE, BRIGAND for the race.
TEST(BattleBookkeeping, BotBehaviourFallsBackByMode) {
  const struct {
    i32 type;
    bool pve;
    i32 given;
    i32 got;
  } cases[] = {
      {MODE_ASSAULT, false, BOT_SNIPER, BOT_SNIPER},   {MODE_ASSAULT, false, BOT_NONE, BOT_PVP},
      {MODE_TEAM_DEATHMATCH, false, 19, BOT_PVP},      {MODE_FIELD_BATTLE, false, -4, BOT_PVP},
      {MODE_PVP_ARENA, false, BOT_NONE, BOT_HUNTER},   {MODE_PVE, true, BOT_NONE, BOT_EXPLORER},
      {MODE_RACE, false, BOT_NONE, BOT_BRIGAND},       {MODE_PVE, true, BOT_STATIONARY_SHOOTER, BOT_STATIONARY_SHOOTER},
  };
  for (const auto& c : cases) EXPECT_EQ(BotBehaviorForMode(c.type, c.pve, c.given), c.got) << c.type << " " << c.given;

  // The car AI hears the chosen behaviour.
  CoreStartup();
  // Static, so that the hook below can write to it without capturing anything.
  static i32 heard = -1;
  CarAiRules().setBehavior = [](EngineEntity*, i32 behavior) { heard = behavior; };
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_PVP_ARENA;
    // Only an address is needed: the hook ignores its entity argument, and no EngineEntity is ever
    // built in these bytes.
    alignas(16) static char car[64];
    rules.SetBotBehaviorForMode(reinterpret_cast<EngineEntity*>(car), BOT_NONE);
  }
  // The hook is taken out before the check, so that no later test's car AI writes into heard.
  CarAiRules() = CarAiRulesHooks();
  EXPECT_EQ(heard, BOT_HUNTER);
}

TEST(BattleBookkeeping, AssistTimeFollowsTheBattle) {
  CoreStartup();
  GameplayHooks& hooks = Gameplay();
  // The hook is saved and set to null first, so the check after the installation proves that the
  // installation set it and not an earlier test.
  const auto saved = hooks.unlimitedAssistTime;
  hooks.unlimitedAssistTime = nullptr;
  InstallBattleRulesHooks();
  ASSERT_NE(hooks.unlimitedAssistTime, nullptr);
  // The hook is installed without a rules object and has to cope with that: no battle means no
  // unlimited time.
  EXPECT_FALSE(hooks.unlimitedAssistTime());  // no battle
  {
    GameplayRules_Kep rules;
    EXPECT_TRUE(hooks.unlimitedAssistTime());
    // The hook reads the flag at each call, so a change during the battle takes effect at once.
    rules.assistNoTimeLimit = false;  // a ranked event's battle
    EXPECT_FALSE(hooks.unlimitedAssistTime());
  }
  RemoveBattleRulesHooks();
  EXPECT_EQ(hooks.unlimitedAssistTime, nullptr);
  // Removing the hooks leaves null instead of what was there before, so the earlier hook is put
  // back by hand.
  hooks.unlimitedAssistTime = saved;
}

// AI cars' own actions are kept back only in a custom game whose bots are not let think.
TEST(BattleBookkeeping, OnlyACustomGameWithoutThinkingBotsKeepsAiActionsBack) {
  CoreStartup();
  InstallBattleRulesHooks();
  CarActionRuleHooks& hooks = CarActionRules();
  ASSERT_NE(hooks.aiActionsRestricted, nullptr);
  EXPECT_FALSE(hooks.aiActionsRestricted());  // no battle
  {
    GameplayRules_Kep rules;
    // Two conditions must hold together: kind 1 and bots that do not think. Each of the other
    // cases breaks at least one of them; kind 2 with the flag off is not restricted.
    const struct {
      u8 kind;
      bool botsThink, restricted;
    } cases[] = {{0, false, false}, {1, true, false}, {1, false, true}, {2, false, false}};
    for (const auto& c : cases) {
      // Packs the case into one number for the failure text: kind 1 with thinking bots shows as
      // 11, without them as 10.
      SCOPED_TRACE(c.kind * 10 + c.botsThink);
      rules.customGameKind = c.kind;
      rules.customGameParams.botsAiThink = c.botsThink;
      EXPECT_EQ(hooks.aiActionsRestricted(), c.restricted);
    }
  }
  RemoveBattleRulesHooks();
  EXPECT_EQ(hooks.aiActionsRestricted, nullptr);
}

// The last argument picks the counter, true for countA and false for countB. The first call for a
// pair of group and name adds an entry at the end. Eight calls give three entries, since group 65,
// group -1 and the empty name add nothing.
TEST(BattleBookkeeping, CountsByGroupAndName) {
  CoreStartup();
  const u32 wolf = NameTable::Intern(StringView("wolf"));
  const u32 bear = NameTable::Intern(StringView("bear"));
  std::vector<GroupNameCount> list;
  CountByGroupAndName(list, 2, wolf, true);
  CountByGroupAndName(list, 2, wolf, false);
  CountByGroupAndName(list, 2, wolf, true);
  CountByGroupAndName(list, 3, wolf, true);
  CountByGroupAndName(list, 2, bear, false);
  CountByGroupAndName(list, 65, bear, true);  // no such group
  CountByGroupAndName(list, -1, bear, true);
  CountByGroupAndName(list, 2, NameTable::kEmptyId, true);
  ASSERT_EQ(list.size(), 3u);
  // The three wolf calls in group 2 share one entry: two with true and one with false. The same
  // name in group 3 is counted apart.
  EXPECT_EQ(list[0].group, 2);
  EXPECT_EQ(list[0].countA, 2);
  EXPECT_EQ(list[0].countB, 1);
  EXPECT_EQ(list[1].group, 3);
  EXPECT_EQ(list[1].countA, 1);
  EXPECT_EQ(list[2].name, bear);
  EXPECT_EQ(list[2].countB, 1);
}

// The pair is ordered, so (gun, tank) and (tank, gun) are two entries. Counters start at zero on
// insertion, and a later FindOrInsert returns the same entry: 2 + 3 = 5.
TEST(BattleBookkeeping, PairCountersFindTheirOwnOrderedPair) {
  CoreStartup();
  const u32 gun = NameTable::Intern(StringView("gun"));
  const u32 tank = NameTable::Intern(StringView("tank"));
  const u32 drone = NameTable::Intern(StringView("drone"));
  PairStatsMap map;
  EXPECT_EQ(map.Find(gun, tank), nullptr);
  map.FindOrInsert(gun, tank).countA += 2;
  map.FindOrInsert(tank, gun).countB += 1;
  map.FindOrInsert(gun, tank).countA += 3;
  // Many pairs share the 64 buckets: each still finds its own entry.
  std::vector<u32> names;
  for (i32 i = 0; i < 200; ++i) names.push_back(NameTable::Intern(StringView(("w" + std::to_string(i)).c_str())));
  // Derives each count from the name's id and adds 1, which keeps it between 1 and 256. A freshly
  // made entry with zero counters could not pass for the right one.
  for (u32 n : names) map.FindOrInsert(n, drone).countA = static_cast<i32>(n & 0xFF) + 1;
  ASSERT_NE(map.Find(gun, tank), nullptr);
  EXPECT_EQ(map.Find(gun, tank)->countA, 5);
  EXPECT_EQ(map.Find(gun, tank)->countB, 0);
  EXPECT_EQ(map.Find(tank, gun)->countB, 1);
  // Both names are known, but never as this pair, so sharing a name with other entries is not
  // enough for a match.
  EXPECT_EQ(map.Find(gun, drone), nullptr);
  for (u32 n : names) {
    ASSERT_NE(map.Find(n, drone), nullptr);
    EXPECT_EQ(map.Find(n, drone)->countA, static_cast<i32>(n & 0xFF) + 1);
  }
  // Two pairs from the start and 200 with the drone. The failed lookups above added nothing, so
  // Find never inserts.
  EXPECT_EQ(map.Entries().size(), 202u);
  // The entries keep the order of their insertion, whatever bucket they fall in.
  EXPECT_EQ(map.Entries()[0].first, gun);
  map.Clear();
  EXPECT_EQ(map.Find(gun, tank), nullptr);
}

// Runs the rules with a live script system and two definitions. Siege names its class, Ring gives
// only a game mode, and the tests also ask for an entry that does not exist.
class BattleRulesInLevel : public DataFolderTest {
 protected:
  // The order matters: the console comes before the class registration that uses it, and the
  // script system before the chunk that defines GameplayDef. The hooks are reset before the
  // installation so that none remain from another test.
  void SetUp() override {
    DataFolderTest::SetUp();
    // The start-up's console: the class registry takes its script methods.
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = { Siege = { gamemode = 'Assault', class = 'Kep' },\n"
        "                Ring = { gamemode = 'PvpArena' } }\n",
        StringView("defs"), true));
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
  }
  // Works backwards from SetUp. The rules go first because they hold a script table, which must be
  // released while the script system still exists.
  void TearDown() override {
    DestroyGameplayRules();
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // Runs a chunk that has to store its answer as text in the global "probe". The answer is
  // returned as a string of its own, since the pointer belongs to the script state. A chunk that
  // fails to run gives "<failed>".
  static std::string RunAndRead(const char* chunk) {
    if (!ScriptSystem::Get()->RunScriptChunk(chunk, StringView("probe"), true)) return "<failed>";
    const char* text = "";
    ScriptSystem::Get()->Globals().GetString("probe", text);
    return text;
  }
};

TEST_F(BattleRulesInLevel, ScriptsReachTheLevelsRulesAsGameplay) {
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Siege")));
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  ASSERT_NE(rules, nullptr);
  // Both accessors lead to the same object when the level's rules are of this class; for the
  // unlisted entry below they differ.
  EXPECT_EQ(rules, CurrentGameplayRules());
  EXPECT_TRUE(rules->GameplayDefTable().IsValid());
  const char* mode = "";
  EXPECT_TRUE(rules->GameplayDefTable().GetString("gamemode", mode));
  EXPECT_STREQ(mode, "Assault");
  rules->gameplayType = MODE_ASSAULT;
  // The total of the finished time. The battle is not active yet, so the script sees exactly 100.
  rules->battleTimeTotal = 100.0f;
  EXPECT_EQ(RunAndRead("probe = tostring(Gameplay:GetGameMode()) .. ' ' .. tostring(Gameplay:GetTotalGameDuration())"),
            "1 100");
  // While ACTIVE the running round's frame time counts too.
  rules->roundStartTime = g_FrameTimer.realTime - 20.0;
  rules->OnReplicatedState(BATTLE_ACTIVE);
  EXPECT_EQ(RunAndRead("probe = tostring(math.floor(Gameplay:GetTotalGameDuration() + 0.5))"), "120");

  // The next level's rules replace the global; without a definition entry the table stands empty.
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Ring")));
  ASSERT_NE(GameplayRules_Kep::Current(), nullptr);
  EXPECT_NE(GameplayRules_Kep::Current(), nullptr);
  // An entry that is not in GameplayDef still gets rules, but not of this class, so Current() is
  // null while CurrentGameplayRules() is not.
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Unlisted")));
  EXPECT_EQ(GameplayRules_Kep::Current(), nullptr);
  EXPECT_TRUE(CurrentGameplayRules()->GameplayDefTable().IsValid());
  EXPECT_TRUE(CurrentGameplayRules()->GameplayDefTable().IsEmpty());
  // With the rules gone, scripts must no longer see the global, or they would hold on to a
  // destroyed object.
  DestroyGameplayRules();
  EXPECT_EQ(RunAndRead("probe = tostring(Gameplay)"), "nil");
}
// The reports name the map the level loaded (its last path component without extension), not a
// launch parameter that a dedicated server's battle never carries; the report's environment index is
// the level's preset.
// The definition's load reads every key a kill reads of it later (none of them is in this one) and
// makes the kill's list of design items: a kill then makes no key string and no list for the first time.
TEST_F(BattleRulesInLevel, TheDefinitionsLoadReadsEveryKeyAKillReadsAndMakesItsList) {
  lua_State* L = ScriptSystem::Get()->State();
  // The counter belongs to the script state and may already hold keys from the set-up, so the test
  // compares it before and after the load instead of expecting a fixed number.
  const i32 before = ScriptTable::KeptMissedKeys(L);
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Siege")));
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  ASSERT_NE(rules, nullptr);
  const i32 loaded = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(loaded, before);
  // A second, empty table shows that kept keys serve the whole script state: a miss on this table
  // must not raise the counter either.
  const ScriptTable other = ScriptTable::CreateTable(L);
  for (const char* key : killscoringkeys::kKeys) {
    EXPECT_FALSE(rules->GameplayDefTable().HasKey(key)) << key;
    EXPECT_FALSE(other.HasKey(key)) << key;
    // Compared after each key, so a key that the load did not read is named in the failure.
    EXPECT_EQ(ScriptTable::KeptMissedKeys(L), loaded) << key;
  }
  // The kill's list of a car's design items has its room already.
  EXPECT_GE(kill_scoring::DesignItems().capacity(), static_cast<size_t>(Car::kMaxCarParts) + 1);
  DestroyGameplayRules();
}

TEST_F(BattleRulesInLevel, ReportsNameTheLoadedMap) {
  // Static, so that the writer can reach it without capturing. It outlives the test, hence the
  // clear on the next line.
  static std::vector<std::pair<std::string, Dict>> sent;
  sent.clear();
  Analytics::SetDbWriter([](const AnalyticsDbRow& r) {
    Dict body;
    ASSERT_TRUE(ParseJSONToDict(r.data, body));
    sent.emplace_back(std::string(r.type.ptr, r.type.len), std::move(body));
  });
  // This fixture does not look after the program kind or the writer, so the test saves the kind
  // here and resets both at its end.
  const u32 kind = ProgramKind;
  ProgramKind = 2;
  PlayerTable::Clear();
  // One active human in slot 3, so that each battle report brings exactly one player report with
  // it.
  PlayerTable::Record& player = PlayerTable::At(3);
  player.state = PlayerTable::PLAYER_ACTIVE;
  player.uid = 4103;
  player.relationshipGroup = 1;
  // The environment catalogue knows the canyon's presets, not the quarry's.
  Put("levels/maps/desert_canyon/scene.mxml", "<EntityContainer/>");
  // The canyon has two presets. Number 7, which both cases ask for, is "dusk" here.
  Put("levels/maps/desert_canyon/envsettings.mxml",
      "<EnvSettings><Item Id='3' Name='noon'/><Item Id='7' Name='dusk'/></EnvSettings>");
  // A mount lists its files when it is made.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  if (AsyncLoader::IsStarted()) AsyncLoader::Stop();
  ReloadEnvSettings();
  // Only the canyon's folder has an envsettings file, so the catalogue holds one map.
  ASSERT_EQ(MapEnvSettingDefs().size(), 1u);
  // The second path carries an extension, which the map name has to lose:
  // "levels/maps/rock_quarry.lvl" becomes "rock_quarry".
  const struct {
    const char* path;
    const char* map;
    const char* envName;
  } cases[] = {{"levels/maps/desert_canyon", "desert_canyon", "dusk"},
               {"levels/maps/rock_quarry.lvl", "rock_quarry", "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LevelLoadRequest request = LevelRequest(c.path, "Siege");
    // The same preset is asked for in both cases. The report keeps index 7 for the quarry too, and
    // only the name falls back to "unknown".
    request.envSettingPreset = 7;
    ASSERT_TRUE(CreateGameplayRules(StringView("m"), request));
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    ASSERT_NE(rules, nullptr);
    EXPECT_STREQ(rules->LoadedMapName().c_str(), c.map);
    // Clears the rows of the case before, so that three rows and the index of the last one hold
    // for every case.
    sent.clear();
    rules->SendPlayerBattleReport(3, -1);
    rules->SendBattleReport();
    // The player's own report, then the battle's (which reports the present player again first).
    ASSERT_EQ(sent.size(), 3u);
    // The map name has to be in both kinds of report, so every captured row is checked.
    for (const auto& [type, body] : sent) {
      SCOPED_TRACE(type);
      EXPECT_STREQ(body.GetString("mapName", "<none>"), c.map);
    }
    EXPECT_EQ(sent[2].first, "gameFinish");
    EXPECT_EQ(sent[2].second.GetInt("envSettings", -1), 7);
    EXPECT_STREQ(sent[2].second.GetString("envSettingsName", "<none>"), c.envName);
  }
  ClearEnvSettings();
  // The level's rules are destroyed before another object is made by hand, since Current() knows
  // only one live instance.
  DestroyGameplayRules();
  // Rules made outside a level load take the parameters' name.
  GameplayRules_Kep loose;
  // No parameter names a map here, so the name is empty.
  EXPECT_STREQ(loose.LoadedMapName().c_str(), "");
  PlayerTable::Clear();
  ProgramKind = kind;
  Analytics::SetDbWriter(nullptr);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_BattleRules_test
