// The finalised battle's analytics report: "gameFinish" with the teams' present and left players,
// "pveGameFinish" with the humans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Types/Json.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Editor/Designs/PlayerNetStats.h"
#include "Game/Players/PlayerTable.h"
#include "Net/Analytics.h"

namespace Game_Gameplay_Rules_BattleReport_test {
namespace {
using namespace Rules;

// One captured analytics row, with its body parsed back from JSON so that the tests compare keys
// and values instead of text.
struct Sent {
  std::string type;
  Dict body;
};
// The writer installed in SetUp captures nothing and reaches the rows through this function. They
// live as long as the process, so SetUp has to empty them before each test.
std::vector<Sent>& SentEvents() {
  static std::vector<Sent> rows;
  return rows;
}
// The leftPlayers service hands out this vector's address, so a test can add records right up to
// the moment it calls SendBattleReport. A static keeps that address valid for as long as the hook
// is set.
std::vector<LeftPlayerRecord>& Left() {
  static std::vector<LeftPlayerRecord> left;
  return left;
}

class BattleReport : public testing::Test {
 protected:
  // Puts the process-wide state into a known condition: players, services, left players, captured
  // rows, writer and program kind. The console is initialised only if no earlier test did it.
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    PlayerTable::Clear();
    // A fresh object drops every hook that an earlier test installed, so this assignment has to
    // come before leftPlayers is set.
    RulesExternal() = RulesServices();
    RulesExternal().leftPlayers = [] { return static_cast<const std::vector<LeftPlayerRecord>*>(&Left()); };
    Left().clear();
    SentEvents().clear();
    // ASSERT_TRUE leaves only this lambda. A body that does not parse is recorded as a failure and
    // its row is not stored, so the test's own count of rows then comes out short too.
    Analytics::SetDbWriter([](const AnalyticsDbRow& r) {
      Sent s;
      // The type is given as a pointer and a length, so it is copied by length rather than up to a
      // terminator.
      s.type.assign(r.type.ptr, r.type.len);
      ASSERT_TRUE(ParseJSONToDict(r.data, s.body));
      SentEvents().push_back(std::move(s));
    });
    // ProgramKind is shared by the whole process, so its value is kept for TearDown. The reports
    // expected below are sent under kind 2; under kind 1 SendBattleReport sends nothing.
    m_kind = ProgramKind;
    ProgramKind = 2;
  }
  // Undoes what SetUp changed outside this fixture, so that no later test writes into SentEvents
  // or runs under kind 2.
  void TearDown() override {
    ProgramKind = m_kind;
    Analytics::SetDbWriter(nullptr);
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  // Makes the slot an active player of the given team. The unique id follows from the slot, so a
  // human in slot 2 is 502, while a bot gets 0. The last two values are what meanUR and meanMMR
  // average.
  static void Present(u32 slot, i32 team, bool bot, i32 ur, i32 mmr) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.uid = bot ? 0 : 500 + slot;
    r.designUr = ur;
    r.mmr = mmr;
  }
  // The program kind found by SetUp, restored by TearDown.
  u32 m_kind = 0;
};

// Bots sit in their team's list and count in the averages; a left player without his detail values has
// no "mmr", "waitTime" and "cross_play" but counts in the divisor; team 0 gets its keys with zero clans.
TEST_F(BattleReport, GameFinishListsEveryTeamsPlayers) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.winnerTeam = 2;
  rules.finishReason = FINISH_TIMER;
  rules.roundNumber = 1;
  rules.roundsToWin = 1;
  // One round ended for reason 0, which the report turns into the text "unknown" in
  // finishReasonForRound.
  rules.roundFinishReasons.PushBack(0);
  // Three present players and one who left make four, the divisor of all three averages below.
  // Slot 1 is a bot, so it counts there but sends no report of its own.
  Present(0, 1, false, 1000, 1500);
  Present(1, 1, true, 800, 1100);
  Present(2, 0, false, 600, 900);
  rules.m_playerStats[0].score = 300;
  rules.m_playerStats[1].score = 100;
  // The bot's entry later reads 1 under "dead" although two deaths are set here: the key is a
  // flag, not a count.
  rules.m_playerStats[1].deaths = 2;
  // The record's hasDetail is left at its default, which is why the entry has no "mmr" and the
  // mean MMR takes 0 for this player.
  LeftPlayerRecord gone;
  gone.uid = 77;
  gone.team = 2;
  gone.ur = 400;
  gone.score = 200;
  Left().push_back(gone);
  rules.SendBattleReport();
  // Each present human's own report goes first, then the battle's.
  ASSERT_EQ(SentEvents().size(), 3u);
  // The players' reports follow slot order and skip the bot in slot 1, so row 0 is uid 500 from
  // slot 0 and row 1 is uid 502 from slot 2.
  EXPECT_EQ(SentEvents()[0].type, "battleResult");
  EXPECT_EQ(SentEvents()[0].body.GetInt64("uid"), 500);
  EXPECT_EQ(SentEvents()[1].body.GetInt64("uid"), 502);
  EXPECT_EQ(SentEvents()[2].type, "gameFinish");
  const Dict& r = SentEvents()[2].body;
  // The dictionary can be read by position, and the report's first key has to be the game mode.
  EXPECT_EQ(r.KeyAt(0).c_str(), std::string("gameMode"));
  EXPECT_EQ(r.GetInt("winnerTeam"), 2);
  EXPECT_FLOAT_EQ(r.GetFloat("avgScore"), 150.0f);    // (300 + 100 + 0 + 200) / 4
  EXPECT_EQ(r.GetInt("meanUR"), 700);                  // (1000 + 800 + 600 + 400) / 4
  EXPECT_EQ(r.GetInt("meanMMR"), 875);                 // (1500 + 1100 + 900 + 0) / 4
  const DictArray* team1 = r.FindArray("team1");
  ASSERT_NE(team1, nullptr);
  ASSERT_EQ(team1->Count(), 2u);
  // Slot 2 was put in team 0, so that team has a list and its clan keys even though no clan is set
  // for it.
  const DictArray* team0 = r.FindArray("team0");
  ASSERT_NE(team0, nullptr);
  EXPECT_EQ(r.GetInt64("clan0"), 0);
  EXPECT_TRUE(r.Contains("clanWarRating0"));
  const DictArray* team2 = r.FindArray("team2");
  ASSERT_NE(team2, nullptr);
  ASSERT_EQ(team2->Count(), 1u);
  const Dict* leftEntry = (*team2)[0].AsDict();
  ASSERT_NE(leftEntry, nullptr);
  EXPECT_EQ(leftEntry->GetInt("leave"), 1);
  // The left player is reported as dead although his record sets no death.
  EXPECT_EQ(leftEntry->GetInt("dead"), 1);
  EXPECT_FALSE(leftEntry->Contains("mmr"));
  EXPECT_FALSE(leftEntry->Contains("cross_play"));
  // Slot 1 follows slot 0 in the team's list, so the bot is the second entry.
  const Dict* botEntry = (*team1)[1].AsDict();
  ASSERT_NE(botEntry, nullptr);
  EXPECT_EQ(botEntry->GetInt("bot"), 1);
  EXPECT_EQ(botEntry->GetInt("dead"), 1);
  EXPECT_FALSE(botEntry->Contains("cross_play"));
  const DictArray* rounds = r.FindArray("finishReasonForRound");
  ASSERT_NE(rounds, nullptr);
  ASSERT_EQ(rounds->Count(), 1u);
  EXPECT_STREQ((*rounds)[0].ToCString(), "unknown");
  EXPECT_FALSE(r.Contains("inGameStats")) << "an empty mode statistics object is left out";
  EXPECT_FALSE(r.Contains("customGame"));
  EXPECT_TRUE(r.Contains("gsid"));
}

// PvE: a battle whose only human left before the end holds his entry alone; no party status; the
// mode statistics are there, empty; a client kind sends nothing.
TEST_F(BattleReport, PveFinishOfALeftHuman) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_PVE;
  // With kind 2 the report carries the brawl's id and no "customGame" key, even though
  // customGameKind is not zero.
  rules.customGameKind = 2;
  rules.customGameParams.brawlId = 9;
  // This bot must not count. With it the total would be 2 and the mean UR (100 + 1234) / 2 = 667;
  // the report has to say 1 and 1234.
  Present(3, 1, true, 100, 0);
  LeftPlayerRecord gone;
  gone.uid = 88;
  gone.ur = 1234;
  // The detail flag is what lets the cross-play value into the entry; the left player of the
  // previous test lacks the flag and the key.
  gone.hasDetail = true;
  gone.crossPlay = true;
  Left().push_back(gone);
  rules.SendBattleReport();
  // One row only: the bot sends no report of its own, and the human who left gets none here
  // either.
  ASSERT_EQ(SentEvents().size(), 1u);
  EXPECT_EQ(SentEvents()[0].type, "pveGameFinish");
  const Dict& r = SentEvents()[0].body;
  EXPECT_EQ(r.GetInt("playersTotal"), 1);
  EXPECT_EQ(r.GetInt("meanUR"), 1234);
  EXPECT_FALSE(r.Contains("partyStatus"));
  EXPECT_EQ(r.GetInt64("brawl_id"), 9);
  EXPECT_FALSE(r.Contains("customGame"));
  EXPECT_TRUE(r.Contains("inGameStats"));
  EXPECT_STREQ(r.GetString("envSettingsName"), "unknown");
  const DictArray* players = r.FindArray("players");
  ASSERT_NE(players, nullptr);
  ASSERT_EQ(players->Count(), 1u);
  EXPECT_TRUE((*players)[0].AsDict()->GetBool("cross_play"));
  // The same rules and the same captured rows are used again, so a count that stays at 1 shows
  // that the second call sent nothing. TearDown restores the kind.
  ProgramKind = 1;
  rules.SendBattleReport();
  EXPECT_EQ(SentEvents().size(), 1u);
}
// The mode statistics of a brawl's sudden death and of a battle that deals its own team designs: the
// designs by team with their counters, the teams' scores and the overtimes; a record of a team beyond
// the table is left out. The script's "defs" object becomes a list naming each object entry's key.
TEST_F(BattleReport, ModeStatisticsOfTheSuddenDeathAndTheTeamDesigns) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DOMINATION;
  rules.isBrawlMBP = true;
  rules.suddenDeathKills = 2;
  rules.suddenDeathDamage = 150.0f;
  // One design in the list is enough to turn the design statistics on; clearing the list at the
  // end of the test turns them off again.
  rules.team1Designs.push_back(TeamDesign{});
  // Team and name are given here and the counters one by one. The report renames them: picked
  // becomes "spawn", drawn "randomSpawn", kills "kill", deaths "death" and captures "capture".
  GameplayRules_Kep::BlueprintStat tank{1, String("tank_a")};
  tank.kills = 3;
  tank.deaths = 1;
  tank.picked = 2;
  tank.drawn = 1;
  tank.captures = 4;
  rules.blueprintStats.push_back(tank);
  rules.blueprintStats.push_back(GameplayRules_Kep::BlueprintStat{2, String("buggy_b")});
  // Team 70 is outside the team table. The record has to be skipped without giving the report a
  // list of its own.
  rules.blueprintStats.push_back(GameplayRules_Kep::BlueprintStat{70, String("stray")});
  // Only teams 1 and 2 are given scores, and the score object holds no "team0".
  rules.teamScore[1] = 500;
  rules.teamScore[2] = 20;
  rules.overtimeCount = 1;
  Present(0, 1, false, 1000, 1500);
  rules.SendBattleReport();
  ASSERT_FALSE(SentEvents().empty());
  // The battle's report is the last row, since the present human's own report is sent before it.
  const Dict* stats = SentEvents().back().body.FindDict("inGameStats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->GetInt("sudden_death_kills"), 2);
  EXPECT_FLOAT_EQ(stats->GetFloat("sudden_death_damage"), 150.0f);
  const DictArray* team1 = stats->FindArray("playerDesignOverrideTeam1");
  ASSERT_NE(team1, nullptr);
  ASSERT_EQ(team1->Count(), 1u);
  const Dict* design = (*team1)[0].AsDict();
  EXPECT_STREQ(design->GetString("blueprintName", ""), "tank_a");
  // Pairs each reported key with the counter set above. The default of -1 makes a missing key
  // differ from a counter of zero.
  struct Key {
    const char* key;
    i32 value;
  } keys[] = {{"spawn", 2}, {"randomSpawn", 1}, {"kill", 3}, {"death", 1}, {"capture", 4}};
  for (const Key& k : keys) EXPECT_EQ(design->GetInt(k.key, -1), k.value) << k.key;
  EXPECT_TRUE(stats->Contains("playerDesignOverrideTeam2"));
  EXPECT_FALSE(stats->Contains("playerDesignOverrideTeam70"));
  const Dict* scores = stats->FindDict("playerDesignOverrideScore");
  ASSERT_NE(scores, nullptr);
  EXPECT_EQ(scores->GetInt("team1"), 500);
  EXPECT_EQ(scores->GetInt("team2"), 20);
  EXPECT_FALSE(scores->Contains("team0"));
  EXPECT_EQ(stats->GetInt("playerDesignOverrideOvertimeCount"), 1);

  // The second half calls AddBrawlStats directly on a hand-made script result, without sending a
  // report. The conversion happens in place: "defs" goes in as an object and is read back as an
  // array.
  Dict script;
  Dict defs, first, second;
  first.SetInt("kills", 1);
  second.SetInt("kills", 2);
  defs.GetOrAdd("saw_a").SetDictMove(first);
  // A plain number between two objects. It is no object entry, so three entries become a list of
  // two, with saw_a and mine_b in their old order.
  defs.SetInt("count", 5);
  defs.GetOrAdd("mine_b").SetDictMove(second);
  script.GetOrAdd("defs").SetDictMove(defs);
  rules.AddBrawlStats(script);
  const DictArray* list = script.FindArray("defs");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_STREQ((*list)[0].AsDict()->GetString("def", ""), "saw_a");
  EXPECT_EQ((*list)[1].AsDict()->GetInt("kills"), 2);
  EXPECT_STREQ((*list)[1].AsDict()->GetString("def", ""), "mine_b");

  // Without team designs the design statistics stay out.
  rules.team1Designs.clear();
  Dict none;
  // The three blueprint records are still there, so it is the empty design list alone that keeps
  // the dictionary empty.
  rules.AddDesignOverrideStats(none);
  EXPECT_TRUE(none.Empty());
}

// A player leaving in the first seconds: no rounds, no start time, his leave reason; the same player
// at the finalisation: no reason and one match fewer counted. Cross-play is an integer here; PvE adds
// its two keys.
TEST_F(BattleReport, PlayerReportOnLeaveAndAtTheEnd) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.roundStartTime = 50.0;
  Present(4, 2, false, 900, 1300);
  // The player has a start time, so the missing "startTime" in the leave report is not for want of
  // a value.
  rules.m_playerStats[4].startTime = 10.0;
  // Only this resource is not zero, and "dres" then holds exactly one entry.
  rules.m_playerStats[4].resources[0] = 5;
  rules.SetState(BATTLE_ACTIVE, 0);
  // The second argument is the leave reason. Here it is 1 and "dcReason" appears; the later calls
  // pass -1, which means no reason and leaves the key out.
  rules.SendPlayerBattleReport(4, 1);
  ASSERT_EQ(SentEvents().size(), 1u);
  // A reference into SentEvents. The next report appends a row and may move the others, so
  // everything is read from it before the next send.
  const Dict& leave = SentEvents()[0].body;
  EXPECT_EQ(SentEvents()[0].type, "battleResult");
  EXPECT_FALSE(leave.Contains("roundsStats"));
  EXPECT_FALSE(leave.Contains("startTime"));
  EXPECT_TRUE(leave.Contains("dcReason"));
  EXPECT_EQ(leave.GetInt("matchesPlayed"), 1);
  EXPECT_EQ(leave.GetInt("cross_play"), 0);
  EXPECT_EQ(leave.GetInt("team"), 2);
  EXPECT_FALSE(leave.Contains("ressurects"));
  const Dict* dres = leave.FindDict("dres");
  ASSERT_NE(dres, nullptr);
  EXPECT_EQ(dres->Count(), 1u);
  rules.SetState(BATTLE_FINALIZATION, 0);
  // One round record and one duration give the array two elements: first the round's object, then
  // one object for the durations. Duration keys count from 1, so index 0 becomes
  // "round_1_duration".
  rules.roundsStats[4].emplace_back();
  rules.roundDurations.PushBack(61.0f);
  rules.SendPlayerBattleReport(4, -1);
  ASSERT_EQ(SentEvents().size(), 2u);
  const Dict& end = SentEvents()[1].body;
  EXPECT_FALSE(end.Contains("dcReason"));
  EXPECT_EQ(end.GetInt("matchesPlayed"), 0);
  const DictArray* rounds = end.FindArray("roundsStats");
  ASSERT_NE(rounds, nullptr);
  ASSERT_EQ(rounds->Count(), 2u) << "the round and the durations";
  EXPECT_FLOAT_EQ((*rounds)[1].AsDict()->GetFloat("round_1_duration"), 61.0f);
  EXPECT_TRUE((*rounds)[0].AsDict()->Contains("partStats"));
  // Only the mode changes between this report and the one before, so the other event type and the
  // two extra keys come from PvE alone.
  rules.gameplayType = MODE_PVE;
  rules.SendPlayerBattleReport(4, -1);
  ASSERT_EQ(SentEvents().size(), 3u);
  EXPECT_EQ(SentEvents()[2].type, "pveBattleResult");
  EXPECT_TRUE(SentEvents()[2].body.Contains("ressurects"));
  EXPECT_TRUE(SentEvents()[2].body.Contains("kills_mob"));
}
// A round's car in the report, in the round object's key order: its health, mass, parts, the design's
// ratings, then the design list entry only in a blueprint queue, the design name and the car hero
// only when the round has them.
TEST_F(BattleReport, EachRoundDescribesItsCarAndItsHero) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Present(4, 1, false, 900, 1300);
  // The first round has a hero and a blueprint but no design name; the second has a design name
  // and no hero. Between them they cover each optional key both present and absent.
  RoundStats first;
  first.carHealth = 500.0f;
  first.carMass = 950.0f;
  first.carPartsCount = 3;
  first.partsTotalHealth = 200.0f;
  first.ur = 135;
  first.blueprintId = 77;
  first.carHero = NameTable::Intern(StringView("hero_smith"));
  first.carHeroActivationCount = 2;
  first.carHeroTotalEnergy = 40.0f;
  rules.roundsStats[4].push_back(first);
  // Most figures stay at their defaults, and the keys in head are still expected: they do not
  // depend on a value being set.
  RoundStats second;
  second.round = 1;
  second.carDesignDef = NameTable::Intern(StringView("my_roadster"));
  rules.roundsStats[4].push_back(second);
  rules.SetState(BATTLE_FINALIZATION, 0);

  // Sends the player's report for the given blueprint pool and returns the key names of each round
  // in their order. The rows are cleared first, so row 0 is this report, and it stays there for
  // the value checks after the last call.
  const auto roundsOf = [&](i32 pool) {
    rules.blueprintPool = pool;
    SentEvents().clear();
    rules.SendPlayerBattleReport(4, -1);
    EXPECT_EQ(SentEvents().size(), 1u);
    const DictArray* rounds = SentEvents().empty() ? nullptr : SentEvents()[0].body.FindArray("roundsStats");
    // An ASSERT would return without a value and not compile in a lambda that returns one, so the
    // failure is noted here and an empty list is returned below.
    EXPECT_NE(rounds, nullptr);
    std::vector<std::vector<std::string>> keys;
    if (!rounds) return keys;
    // The last element holds the round durations, not a round, and is left out: with two rounds
    // the array has three elements and indexes 0 and 1 are read. Adding 1 on the left avoids an
    // unsigned wrap for an empty array.
    for (u32 i = 0; i + 1 < rounds->Count(); ++i) {
      std::vector<std::string> k;
      const Dict* round = (*rounds)[i].AsDict();
      for (u32 j = 0; round && j < round->Count(); ++j) k.emplace_back(round->KeyAt(j).c_str());
      keys.push_back(k);
    }
    return keys;
  };
  // The keys that come before the optional ones, in report order. Whole vectors are compared, so a
  // key that is moved, missing or extra fails the test.
  const std::vector<std::string> head = {"roundNum", "result", "score", "kills", "assists", "partsDetached",
                                         "deathCount", "capture", "liveTime", "carHealth", "carMass",
                                         "carPartsCount", "partsTotalHealth", "constructRating",
                                         "modulesRating", "weaponsRating", "wheelsRating", "ur"};
  const std::vector<std::string> tail = {"partStats", "death_reason", "killed_objects", "max_speed", "avg_speed"};
  // Builds the full expected list by placing the optional keys between head and tail.
  const auto with = [&](std::vector<std::string> middle) {
    std::vector<std::string> k = head;
    k.insert(k.end(), middle.begin(), middle.end());
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
  };
  std::vector<std::vector<std::string>> keys = roundsOf(9);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], with({"carHero", "carHeroActivationCount", "carHeroTotalEnergy"})) << "no blueprint pool";
  EXPECT_EQ(keys[1], with({"carDesignDef"}));
  // The records are unchanged and only the pool differs. The blueprint id 77 was there before too,
  // but pool 9 left it out.
  keys = roundsOf(3);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], with({"id_blueprint", "carHero", "carHeroActivationCount", "carHeroTotalEnergy"}));

  // This is the report of the last call, made with pool 3, so "id_blueprint" can be checked here.
  const Dict& report = SentEvents()[0].body;
  const Dict* round = (*report.FindArray("roundsStats"))[0].AsDict();
  ASSERT_NE(round, nullptr);
  EXPECT_FLOAT_EQ(round->GetFloat("carHealth"), 500.0f);
  EXPECT_FLOAT_EQ(round->GetFloat("carMass"), 950.0f);
  EXPECT_EQ(round->GetInt("carPartsCount"), 3);
  EXPECT_FLOAT_EQ(round->GetFloat("partsTotalHealth"), 200.0f);
  EXPECT_EQ(round->GetInt("ur"), 135);
  EXPECT_EQ(round->GetInt("id_blueprint"), 77);
  EXPECT_STREQ(round->GetString("carHero", ""), "hero_smith");
  EXPECT_EQ(round->GetInt("carHeroActivationCount"), 2);
  EXPECT_FLOAT_EQ(round->GetFloat("carHeroTotalEnergy"), 40.0f);
  EXPECT_STREQ((*report.FindArray("roundsStats"))[1].AsDict()->GetString("carDesignDef", ""), "my_roadster");
  EXPECT_FALSE(report.Contains("carHero")) << "the hero is the round's";
}

// The start-up's client figures: the frame times and the loading time the client reported, as fps
// and time-weighted frame-time marks; without a server connection no ping or loss.
TEST_F(BattleReport, PlayerReportCarriesTheClientsReportedFrameTimesAndLoadingTime) {
  // The client figures are kept per slot outside the rules object, so they are cleared before and
  // after the test.
  PlayerNetStats::ResetAll();
  // SetUp replaced the services with empty ones, so the hooks have to be installed inside the test
  // for the report to reach the client figures.
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().playerClientReport, nullptr);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Present(3, 1, false, 900, 1200);
  Present(5, 2, false, 900, 1200);
  // Whole milliseconds 31, 31, 62 and 15 (the times are exact in binary), 139 in all.
  const f32 times[] = {0.03125f, 0.03125f, 0.0625f, 0.015625f};
  // Only slot 3 reports. Slot 5 stays silent so that its report shows which keys are left out.
  PlayerNetStats::OnReportFrameStats(3, times, 4);
  PlayerNetStats::OnReportLoadingTime(3, 12.5f);
  rules.SendPlayerBattleReport(3, -1);
  rules.SendPlayerBattleReport(5, -1);
  ASSERT_EQ(SentEvents().size(), 2u);
  const Dict& r = SentEvents()[0].body;
  EXPECT_NEAR(r.GetFloat("avgFps"), 1.0f / 0.03515625f, 0.001f) << "the report keeps three decimals";
  // The extremes come from single frames: the shortest gives 1 / 0.015625 = 64 and the longest 1 /
  // 0.0625 = 16.
  EXPECT_FLOAT_EQ(r.GetFloat("maxFps"), 64.0f);
  EXPECT_FLOAT_EQ(r.GetFloat("minFps"), 16.0f);
  // The marks are shares of time, not of frames. In order 15, 31, 31, 62 the running sums are 15,
  // 46, 77, 139. Half of 139 is 69.5, reached by the second 31; three quarters is 104.25, reached
  // only by 62, where a count of frames would still give 31.
  const struct {
    const char* key;
    i32 value;
  } marks[] = {{"frameTime5", 15}, {"frameTime25", 31}, {"frameTime50", 31},
               {"frameTime75", 62}, {"frameTime85", 62}, {"frameTime95", 62}};
  for (const auto& m : marks) EXPECT_EQ(r.GetInt(m.key, -1), m.value) << m.key;
  EXPECT_FLOAT_EQ(r.GetFloat("loadingTime"), 12.5f);
  // The default of -1 tells a missing key from a reported zero: the key is there and holds 0.
  EXPECT_FLOAT_EQ(r.GetFloat("maxPing", -1.0f), 0.0f);
  const Dict& quiet = SentEvents()[1].body;
  EXPECT_FALSE(quiet.Contains("avgFps")) << "a client that reported nothing";
  EXPECT_FALSE(quiet.Contains("maxFps"));
  EXPECT_FALSE(quiet.Contains("frameTime50"));
  EXPECT_FALSE(quiet.Contains("loadingTime"));
  RemoveBattleRulesHooks();
  PlayerNetStats::ResetAll();
}
// A ranked event that the event list holds adds the player's ranked figures (the gameplay rating
// rounded half up); an event no longer listed, or none, adds none. The blueprint type is named from the
// player's own record.
TEST_F(BattleReport, PlayerReportCarriesTheRankedEventAndTheBlueprintType) {
  // Makes spring_cup the one listed event. The autumn_cup case then has a name that the list does
  // not hold.
  RulesExternal().rankedEventExists = [](const char* name) { return std::string(name) == "spring_cup"; };
  Present(6, 1, false, 800, 1100);
  // The initial rating of the event is the sum of these two figures, 40 + 2 = 42.
  PlayerTable::At(6).rankedRating = 40;
  PlayerTable::At(6).rankedCumulative = 2;
  PlayerTable::At(6).blueprintType = 1;
  // Half up means floor(x + 0.5): 12.5 gives 13, -2.5 gives floor(-2.0) = -2 and not -3, and 3.49
  // gives floor(3.99) = 3.
  const struct {
    const char* event;
    f32 delta;
    bool keys;
    i32 gameplayRating;
  } cases[] = {{"spring_cup", 12.5f, true, 13}, {"spring_cup", -2.5f, true, -2}, {"spring_cup", 3.49f, true, 3},
               {"autumn_cup", 12.5f, false, 0}, {"", 12.5f, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + std::to_string(c.delta));
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    rules.rankedEventName = c.event;
    PlayerStats& s = rules.m_playerStats[6];
    // Each figure has its own value so that two swapped keys would show. The names do not all
    // match: rankedValue is reported as the cumulative rating and rankedEventLeviathanRating as
    // "rankedEventKillMobRating".
    s.ratingDelta = c.delta;
    s.rating = 1500;
    s.rankedValue = 77;
    s.rankedEventKillRating = 5;
    s.rankedEventLeviathanRating = 9;
    SentEvents().clear();
    rules.SendPlayerBattleReport(6, -1);
    ASSERT_EQ(SentEvents().size(), 1u);
    const Dict& r = SentEvents()[0].body;
    EXPECT_STREQ(r.GetString("blueprintType", "<none>"), "Leviathan");
    EXPECT_EQ(r.Contains("rankedEventInitialRating"), c.keys);
    EXPECT_EQ(r.Contains("rankedEventLastGsid"), c.keys);
    // Without a listed event there are no figures to compare; the absence of the two keys is the
    // whole check.
    if (!c.keys) continue;
    EXPECT_EQ(r.GetInt("rankedEventInitialRating"), 42);
    EXPECT_EQ(r.GetInt("rankedEventGameplayRating"), c.gameplayRating);
    EXPECT_EQ(r.GetInt("rankedEventActualRating"), 1500);
    EXPECT_EQ(r.GetInt("rankedEventCumulativeRating"), 77);
    EXPECT_EQ(r.GetInt("rankedEventKillRating"), 5);
    EXPECT_EQ(r.GetInt("rankedEventKillMobRating"), 9);
  }
}
}  // namespace
}  // namespace Game_Gameplay_Rules_BattleReport_test
