// A finished battle's results: participation, the resources of a mission with their limits, the
// experience with its cap and place factors, the finish-place score, the record, and the entry of
// FINALIZATION that finalises every slot and reports a local battle's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"
#include "GameShared/DataStorage.h"
#include "GameShared/RankedEvents.h"
#include "GameShared/WeekendEventSchedule.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Car/SniperMode.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"
#include "../../../GameShared/FakeGameDefinitions.h"

namespace Game_Gameplay_Rules_Results_test {
namespace results_test {
using namespace Rules;

// Everything the fake services hand out or record. The lambdas installed in SetUp capture nothing,
// so they reach the test's data through this one shared object: a test writes mission, gameData,
// infos and limits, the rules read them back through RulesExternal(), and calls collects what
// callLocalUser received, in order.
struct World {
  Dict mission, gameData;
  PlayerRewardInfo infos[32];
  i32 limits[kResourceKinds];
  std::vector<std::pair<std::string, Dict>> calls;
};
// One instance lives for the whole process, so values would leak from test to test if SetUp did
// not assign a fresh World each time.
World& W() {
  static World w;
  return w;
}

class Results : public DataFolderTest {
 protected:
  // Resets the process-wide state the rules depend on, then installs fakes that answer from W().
  // The script system and the hooks must be up before Make runs a definition chunk and creates
  // rules from it.
  void SetUp() override {
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    RelationshipTable::Install(&m_relations);
    PlayerTable::Clear();
    W() = World();
    // World() leaves the limits at zero, and a limit of 0 would cut every resource away, so each
    // kind starts as unlimited and a test lowers only the kinds it checks.
    for (i32& l : W().limits) l = kUnlimitedReward;
    RulesExternal() = RulesServices();
    // Only "m1" resolves to a mission; any other name gives null. The infos are set to "m1"
    // further down, so every slot plays the mission that the test fills in.
    RulesExternal().missionDef = [](const char* name) -> const Dict* {
      return std::string(name) == "m1" ? &W().mission : nullptr;
    };
    RulesExternal().gameData = []() -> const Dict* { return &W().gameData; };
    // The slot indexes infos without a check, so callers must stay within 0 to 31.
    RulesExternal().playerRewardInfo = [](u32 slot, PlayerRewardInfo* out) {
      *out = W().infos[slot];
      return true;
    };
    // False means that no limit goes by this name. A test gets W().limits applied only when its
    // mission sets reward_limit to "week".
    RulesExternal().rewardLimit = [](const char* name, i32(*limits)[kResourceKinds]) {
      if (std::string(name) != "week") return false;
      std::copy(std::begin(W().limits), std::end(W().limits), *limits);
      return true;
    };
    for (PlayerRewardInfo& i : W().infos) i.mission = "m1";
    m_saved = g_FrameTimer;
    // A fixed frame time makes battle times computable: a player whose startTime is 500.0 began
    // 500 seconds ago.
    g_FrameTimer.realTime = 1000.0;
  }
  // The rules go first, while the tables, hooks and script system they use still exist. The
  // relationship table is a member of the fixture, so its installed pointer must be cleared before
  // the fixture is destroyed.
  void TearDown() override {
    g_FrameTimer = m_saved;
    DestroyGameplayRules();
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // Defines gameplay 'T' from the given script fields and creates rules for it. The reference is
  // valid until DestroyGameplayRules, so a test that builds rules several times must destroy the
  // old ones and take the new reference. Mission and game data may still be changed afterwards,
  // since finalising reads them through the services.
  GameplayRules_Kep& Make(const std::string& entry) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(("GameplayDef = { T = {" + entry + "} }").c_str(),
                                                    StringView("defs"), true));
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    EXPECT_NE(rules, nullptr);
    return *rules;
  }
  // Seats an active player directly in the table, with no connection or car. The uid of 100 + slot
  // and the name turn up again in the log line that one test expects.
  static void Enter(u32 slot, i32 team, bool bot = false) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.name = bot ? "bot" : "human";
    r.uid = 100 + slot;
  }
  RelationshipTable m_relations;
  FrameTimer m_saved;
};

// Team battles: the share w = sqrt(score / team mean) x (1 - b) + b, plus c for a win, minus c for a
// loss; score-based resources by integer division; a leaver's own amounts; the threshold of taking part.
TEST_F(Results, ResourcesOfATeamBattleByShareScoreAndLeaving) {
  // The mission mixes four kinds of amount: a fixed one scaled by the share, one earned per 30
  // points of score, one paid only to a leaver, and a negative one.
  W().mission.SetInt("Scrap_Common", 100);
  W().mission.SetInt("score_to_Gasoline", 30);
  W().mission.SetInt("leave_Plastic", 7);
  W().mission.SetInt("Badge", -5);  // negatives read as 0
  W().gameData.SetInt("min_score_for_reward", 10);
  W().gameData.SetFloat("resource_base_reward_portion", 0.5f);
  W().gameData.SetFloat("resource_result_reward_portion", 0.25f);
  // In the third case the team mean is (200 + 100) / 2 = 150, so w = sqrt(200 / 150) x 0.5 + 0.5 +
  // 0.25 = 1.327 and 100 scrap become 132. Gasoline ignores w: 100 / 30 = 3 and 200 / 30 = 6. A
  // score of 9 misses the threshold of 10 and loses both kinds.
  struct Case {
    const char* what;
    i32 score, mateScore;
    bool finished, won;
    i32 scrap, gasoline, plastic;
    bool participated;
  } cases[] = {
      {"a win beside a mate of the same score: w = 1 + 0.25", 100, 100, true, true, 125, 3, 0, true},
      {"a loss: w = 1 - 0.25", 100, 100, true, false, 75, 3, 0, true},
      {"twice the mate's score: sqrt(4/3) x 0.5 + 0.5 + 0.25", 200, 100, true, true, 132, 6, 0, true},
      {"below the threshold: nothing", 9, 100, true, true, 0, 0, 0, false},
      {"leaving early: his own amounts only", 100, 100, false, false, 0, 0, 7, true},
  };
  for (const Case& c : cases) {
    PlayerTable::Clear();
    Enter(0, 1);
    Enter(1, 1);
    Enter(2, 2);
    // New rules for each case start with clean stats and records, so no finalised result carries
    // over from the case before.
    DestroyGameplayRules();
    GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
    // Slot 0 is in team 1, so naming team 2 the winner makes him a loser.
    rules.winnerTeam = c.won ? 1 : 2;
    rules.m_playerStats[0].score = c.score;
    rules.m_playerStats[1].score = c.mateScore;
    // The first argument says whether the player stayed to the end, the last one is his slot.
    rules.FinalizeGameResult(c.finished, false, false, 0);
    const PlayerStats& st = rules.m_playerStats[0];
    EXPECT_EQ(st.resources[RES_SCRAP_COMMON], c.scrap) << c.what;
    EXPECT_EQ(st.resources[RES_GASOLINE], c.gasoline) << c.what;
    EXPECT_EQ(st.resources[RES_PLASTIC], c.plastic) << c.what;
    EXPECT_EQ(st.resources[RES_BADGE], 0) << c.what;
    EXPECT_EQ(st.minParticipation, c.participated) << c.what;
    // The record must carry the same amounts as the stats, since both are filled by the same
    // finalisation.
    EXPECT_EQ(rules.playerBattleRecord[0].resource[RES_SCRAP_COMMON], static_cast<u32>(st.resources[RES_SCRAP_COMMON]));
    EXPECT_TRUE(st.resultFinalised);
  }
}

// With every score at 0 the team mean is 0 too, and score / mean would divide by zero. The
// relative part then counts as 1, so a winner still gets the base plus the result portion.
TEST_F(Results, AllMatesWithoutScoreGiveTheBasePortionPlusOrMinusTheResultPortion) {
  W().mission.SetInt("Scrap_Common", 100);
  Enter(0, 1);
  Enter(1, 1);
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  rules.winnerTeam = 1;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], 80);  // the defaults: (0.5 + 0.3) x 100
  // Only the result portion is overridden; the base keeps its default of 0.5. The loser in slot 1
  // therefore gets (0.5 - 0.25) x 100 = 25.
  W().gameData.SetFloat("resource_result_reward_portion", 0.25f);
  rules.winnerTeam = 2;
  rules.FinalizeGameResult(true, false, false, 1);
  EXPECT_EQ(rules.m_playerStats[1].resources[RES_SCRAP_COMMON], 25);
  // Taking part, once set, stays set: a later finalisation does not clear it.
  W().gameData.SetInt("min_score_for_reward", 50);
  // Clearing the flag makes the next call work the result out afresh. His score of 0 is now below
  // the threshold of 50, so minParticipation can be true only because the first call set it.
  rules.m_playerStats[1].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 1);
  EXPECT_TRUE(rules.m_playerStats[1].minParticipation);
}

// Premium raises the limit by half; what the period already gave is taken off; the largest int32 is no
// limit; a premium player gets 1.5 times the amounts.
TEST_F(Results, RewardLimitsWithPremiumAndTheUnlimitedValue) {
  // This name leads to W().limits through the rewardLimit service; without it the limit of 10
  // below would have no effect.
  W().mission.SetString("reward_limit", "week");
  W().mission.SetInt("score_to_Scrap_Common", 1);
  W().mission.SetInt("score_to_Scrap_Rare", 1);
  W().limits[RES_SCRAP_COMMON] = 10;
  Enter(0, 1);
  W().infos[0].premium = true;
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  rules.winnerTeam = 1;
  rules.m_playerStats[0].score = 100;
  rules.FinalizeGameResult(true, false, false, 0);
  // Score 100 at one scrap per point would give 150 with premium, but the limit of 10 grows to 10
  // x 1.5 = 15 and cuts it there.
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], 15);
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_RARE], 150);  // unlimited, premium 1.5
  EXPECT_TRUE(rules.playerBattleRecord[0].hasPremium);

  // The amount already earned is taken from the raised limit, not from the plain one: 15 - 12 = 3.
  W().infos[0].earned[RES_SCRAP_COMMON] = 12;
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], 3);
  // Here 15 - 40 would be -25, which must not turn into a deduction.
  W().infos[0].earned[RES_SCRAP_COMMON] = 40;  // more than the limit: 0, never negative
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], 0);
}

// Winners get Supply from the first entry above their rating, else the last; an empty list gives none.
TEST_F(Results, SupplyOfWinnersAndAnEmptySupplyList) {
  // The reference points into W().mission itself, so the Clear further down empties the list that
  // the rules read.
  DictArray& supply = W().mission.GetOrAddArray("supply_reward");
  for (auto [rating, amount] : {std::pair{1000, 5}, std::pair{2000, 9}}) {
    Dict& e = supply.Append().MakeDict();
    e.SetInt("rating", rating);
    e.SetInt("supply", amount);
  }
  Enter(0, 1);
  Enter(1, 2);
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  rules.winnerTeam = 1;
  // Rating 500 stops at the entry for 1000 and gets 5, 1500 passes it and gets the 9 of 2000, and
  // 5000 is above both entries and falls back to the last.
  const struct { i32 rating, supply; } cases[] = {{500, 5}, {1500, 9}, {5000, 9}};
  for (const auto& c : cases) {
    W().infos[0].slotRating = c.rating;
    // The same player is finalised once per rating, so his result has to be opened again each
    // time.
    rules.m_playerStats[0].resultFinalised = false;
    rules.FinalizeGameResult(true, false, false, 0);
    EXPECT_EQ(rules.m_playerStats[0].resources[RES_SUPPLY], c.supply) << c.rating;
  }
  rules.FinalizeGameResult(true, false, false, 1);  // the loser
  EXPECT_EQ(rules.m_playerStats[1].resources[RES_SUPPLY], 0);
  // With no entries there is no last one to fall back to, so even a winner gets 0.
  supply.Clear();
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SUPPLY], 0);
}

// The experience: the score capped on a logarithm, premium and the equipment bonus, the daily factor,
// and the faction shares of the best team-mate.
TEST_F(Results, ExperienceCapDailyFactorAndFactionShares) {
  W().mission.SetInt("exp_cap", 100);
  W().gameData.SetFloat("score_to_exp_curvature", 50.0f);
  Enter(0, 1);
  Enter(1, 1);
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  rules.winnerTeam = 1;
  rules.m_playerStats[0].score = 150;
  rules.FinalizeGameResult(true, false, false, 0);
  // ln(2) x 50 is 34.66, so the sum is 134.66 and the fraction is dropped.
  EXPECT_EQ(rules.m_playerStats[0].exp, 134);  // 100 + ln(2) x 50
  EXPECT_EQ(rules.playerBattleRecord[0].expBase, 134u);

  // Without the cap the score of 100 counts in full, which leaves only the bonus factors to check
  // from here on.
  W().mission.Remove("exp_cap");
  DictArray& daily = W().gameData.GetOrAddArray("DailyBonusExp");
  Dict& d = daily.Append().MakeDict();
  // A player whose daily progress is still below 500 earns by this entry. Its coefficient of 1.0
  // is added to 1, which doubles the score's 100 to 200.
  d.SetInt("cap", 500);
  d.SetFloat("coef", 1.0f);
  W().infos[0].equipmentBonus = 40.0f;
  W().infos[0].equipmentBonusCap = 20.0f;  // clamped to 20
  W().infos[0].premium = true;
  // The active faction is the index into a mate's factionBonus, so the 5.0 set for slot 1 must sit
  // at index 3 to count.
  W().infos[0].activeFaction = 3;
  W().infos[0].baseFactionBonus = 10.0f;
  W().infos[1].baseFactionBonus = 30.0f;
  W().infos[1].factionBonus[3] = 5.0f;
  rules.m_playerStats[0].score = 100;
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  // (0.015 x 20 + 1.5) x 1 x (2 x 100) = 360
  EXPECT_EQ(rules.m_playerStats[0].exp, 360);
  // 140 percent is 100 plus his own base bonus of 10 plus the mate's 30, which gives 504.
  EXPECT_EQ(rules.m_playerStats[0].expWithBonus, 360 * 140 / 100);
  // 105 percent is 100 plus the mate's bonus of 5 for faction 3, which gives 378.
  EXPECT_EQ(rules.m_playerStats[0].expFactionTotal, 360 * 105 / 100);
  EXPECT_TRUE(rules.m_playerStats[0].hasExpBonus);
  EXPECT_EQ(rules.m_playerStats[0].expBonusFaction, 3);
  EXPECT_EQ(rules.playerBattleRecord[0].expDailyMul, 1.0f);
  // Past the daily cap the factor is 0.
  W().infos[0].dailyBonusProgress = 600;
  // Progress 600 is past the only entry's cap of 500, so the doubling is gone: (0.3 + 1.5) x 100 =
  // 180.
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].exp, 180);
  // A mission without experience.
  W().mission.SetBool("no_exp_reward", true);
  rules.m_playerStats[0].resultFinalised = false;
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_EQ(rules.m_playerStats[0].exp, 0);
}

// Each for himself: the finish-place score and the place factors of experience and resources.
TEST_F(Results, PlacesOfAFreeForAll) {
  W().mission.SetInt("exp_reward", 100);
  W().mission.SetInt("Scrap_Common", 100);
  // Each player gets a team number of his own, so nobody has a mate.
  for (u32 slot = 0; slot < 4; ++slot) Enter(slot, static_cast<i32>(slot) + 1);
  GameplayRules_Kep& rules = Make(
      "gamemode = 'FreeForAll', score_reward_finish_place = {30, 20}, PlaceToExpRewardCoef = {1.0, 0.5}, "
      "PlaceToResoureRewardCoef = {}");
  ASSERT_EQ(rules.GetTeamLayout(), LAYOUT_FREE_FOR_ALL);
  ASSERT_TRUE(rules.IsAutoRespawnEnabled());
  const struct {
    i32 place, score, exp;
  } cases[] = {{1, 30, 100}, {2, 20, 50}, {3, 0, 50}};  // beyond the lists: no score, the last factor
  // Each place is tested on the slot of the same number, so no result has to be reopened between
  // cases; slot 0 stays unfinalised.
  for (const auto& c : cases) {
    const u32 slot = static_cast<u32>(c.place);
    rules.m_playerStats[slot].finishPlace = c.place;
    rules.FinalizeGameResult(true, false, false, slot);
    EXPECT_EQ(rules.m_playerStats[slot].score, c.score) << c.place;
    EXPECT_EQ(rules.m_playerStats[slot].scoreByReason[SCORE_FINISH_PLACE], c.score) << c.place;
    EXPECT_EQ(rules.m_playerStats[slot].exp, c.exp) << c.place;
    EXPECT_EQ(rules.m_playerStats[slot].resources[RES_SCRAP_COMMON], 100) << c.place;  // empty table: 1.0
    // The finish place travels to the record in this element of tail.
    EXPECT_EQ(rules.playerBattleRecord[slot].tail[3], static_cast<u32>(c.place));
  }
  // The first argument picks the table and the second is the place. Places start at 1, so place 0
  // gives 0, and so does table 2, which does not exist. Neither falls back to the 1.0 of an empty
  // table.
  EXPECT_EQ(rules.GetPlaceRewardCoef(1, 0), 0.0f);
  EXPECT_EQ(rules.GetPlaceRewardCoef(2, 1), 0.0f);
}

// A missing table differs from an empty one: the empty table in the test above means a factor of
// 1.0, while a missing one logs an error and gives 0.
TEST_F(Results, AMissingPlaceTableIsAnErrorAndTheWaveIsStoredOutOfRange) {
  Enter(0, 1);
  GameplayRules_Kep& rules = Make("gamemode = 'FreeForAll'");
  LogLines log;
  EXPECT_EQ(rules.GetPlaceRewardCoef(0, 1), 0.0f);
  // The key is spelled this way in the gameplay scripts as well as in the message, so the spelling
  // must change in both or in neither.
  EXPECT_TRUE(log.Has("Cannot acquire script table 'PlaceToResoureRewardCoef' for gameplay 'T'.", LOG_ERROR));
  // The wave is the packed score divided by 100000. 10000000 gives 100, which is reported as out
  // of range yet returned as it is, not clamped to 99; 4200000 gives 42.
  EXPECT_EQ(GameplayRules_Kep::UnpackNYWave(10000000), 100);
  EXPECT_TRUE(log.Has("Leaderboard_UnpackNYScore: Wave '100' is out of range(0-99)!", LOG_ERROR));
  EXPECT_EQ(GameplayRules_Kep::UnpackNYWave(4200000), 42);
  // The finish place is unknown: warned.
  rules.FinalizeGameResult(true, false, false, 0);
  EXPECT_TRUE(log.Has("but his finishPlace is still unknown", LOG_WARNING));
  EXPECT_TRUE(log.Has("Gameplay stats: Player  0. 100.human", LOG_INFO));
}

// FINALIZATION finalises everyone in the game once; a local battle reports to its user objects.
TEST_F(Results, ProcessingTheResultsFinalisesEverySlotAndReportsALocalBattle) {
  W().mission.SetInt("Scrap_Common", 10);
  // Keeps a copy of every call, so both the order and the arguments can be checked after the
  // processing.
  RulesExternal().callLocalUser = [](const char* method, const Dict& args) { W().calls.emplace_back(method, args); };
  Enter(0, 1);
  Enter(1, 2, true);
  Enter(3, 1);
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  rules.SetLocalGame(true);
  // The fixture does not reset this hook, so the test must put the old one back itself or later
  // tests would see slot 0 as the local player.
  const auto savedLocal = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = +[] { return 0; };
  rules.winnerTeam = 1;
  rules.winReason = WIN_MORE_BASE_CAPTURED;
  rules.m_playerStats[0].kills = 2;
  rules.m_playerStats[0].assists = 1;
  // Slot 3 left earlier with his result; slot 5 is empty.
  rules.FinalizeGameResult(false, false, false, 3);
  // Remembered before the processing to show that the leaver's amounts are not worked out again.
  // He belongs to the winning team, whose player in slot 0 gets 8.
  const u32 leaverScrap = rules.playerBattleRecord[3].resource[RES_SCRAP_COMMON];
  PlayerTable::At(3).state = PlayerTable::PLAYER_LEFT;
  rules.ProcessBattleResults();
  Gameplay().localPlayerSlot = savedLocal;
  EXPECT_EQ(rules.m_playerStats[0].battleResult, RESULT_VICTORY);
  EXPECT_EQ(rules.m_playerStats[1].battleResult, RESULT_DEFEAT);
  // Nobody scored, so the default portions apply: (0.5 + 0.3) x 10 = 8.
  EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], 8);
  EXPECT_EQ(rules.playerBattleRecord[3].battleResult, static_cast<u32>(RESULT_UNFINISHED));
  EXPECT_EQ(rules.playerBattleRecord[3].resource[RES_SCRAP_COMMON], leaverScrap);
  // A leaver keeps his own result, but facts about the whole battle, known only at its end, are
  // still written to his record.
  EXPECT_EQ(rules.playerBattleRecord[3].winnerTeam, 1u);
  // Even an empty slot's record carries the battle's win reason, while its own result stays 0.
  EXPECT_EQ(rules.playerBattleRecord[5].winReason, static_cast<u32>(WIN_MORE_BASE_CAPTURED));
  EXPECT_EQ(rules.playerBattleRecord[5].battleResult, 0u);
  EXPECT_EQ(rules.teamParticipants[1], 1);
  EXPECT_TRUE(rules.debriefingTable.rows[1].isBot);
  ASSERT_EQ(W().calls.size(), 2u);
  EXPECT_EQ(W().calls[0].first, "ProcessBattleReward");
  // The default of true makes the check fail if the key is absent, so it proves that false was
  // really sent.
  EXPECT_FALSE(W().calls[0].second.GetBool("instanceTransfer", true));
  EXPECT_EQ(W().calls[1].first, "NotifyBattleResult");
  // Takedowns are kills and assists together: 2 + 1.
  EXPECT_EQ(W().calls[1].second.GetInt("takedowns"), 3);
  EXPECT_STREQ(W().calls[1].second.GetString("gameplay"), "T");
  const Dict* debrief = W().calls[1].second.FindDict("debriefData");
  ASSERT_NE(debrief, nullptr);
  EXPECT_EQ(debrief->GetInt("battleResult"), RESULT_VICTORY);
}

// A classic-module battle keeps the plain counted items its players lose: a fallen player's design (as
// the player table holds it) and the parts shot off his car; his reward burns them. Variants, other
// item types and other modules keep nothing.
TEST_F(Results, AClassicBattleBurnsTheItemsItsPlayersLost) {
  settingstest::FakeGameDefinitions items;
  for (const char* name : {"cabin_a", "gun_b"}) items.AddItem(name).itemType = 1;
  ItemDefInfo& gold = items.AddItem("gun_b_gold");
  gold.itemType = 1;
  gold.baseDef = SharedString("gun_b");  // a variant
  items.AddItem("red_dye").itemType = 3;
  // An item whose baseDef is its own name is a plain one. Index 2, the gold gun, is left out
  // because its baseDef names gun_b, which makes it a variant.
  for (ItemDefInfo* i : {&items.items[0], &items.items[1], &items.items[3]}) i->baseDef = i->name;
  RulesExternal().callLocalUser = [](const char* method, const Dict& args) { W().calls.emplace_back(method, args); };
  Enter(0, 1);
  // The design is laid out as the rules read it: a Chassis list and a Part list whose entries name
  // their item under "def". Of the four items only cabin_a and gun_b are both plain and of type 1.
  Dict& design = PlayerTable::At(0).design.data;
  Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
  chassis.SetString(SharedStringKey("def"), "cabin_a");
  chassis.SetString(SharedStringKey("pos"), "0 0 0");
  for (const char* part : {"gun_b", "gun_b_gold", "red_dye"})
    design.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), part);
  // Returns the names of slot 0's lost items in booked order and checks on the way that each was
  // booked once.
  const auto lost = [](const GameplayRules_Kep& r) {
    std::vector<std::string> names;
    for (const ItemStack& i : r.playerItems[0]) {
      names.emplace_back(NameTable::GetText(i.item.name));
      EXPECT_EQ(i.count, 1u);
    }
    return names;
  };
  {
    GameplayRules_Kep& plain = Make("gamemode = 'Assault'");
    InstallBattleRulesHooks();
    // Slot 0 is the one who dies. Without the classic module his list stays empty, although his
    // design holds items that could be lost.
    plain.CountKillItemStats(nullptr, 0, 1, nullptr);
    EXPECT_TRUE(plain.playerItems[0].empty());
    RemoveBattleRulesHooks();
    DestroyGameplayRules();
  }
  GameplayRules_Kep& rules = Make("gamemode = 'Assault', game_module = 'classic'");
  InstallBattleRulesHooks();
  rules.SetLocalGame(true);
  // Dying twice books the design once: the list is made afresh at each death.
  rules.CountKillItemStats(nullptr, 0, 1, nullptr);
  rules.CountKillItemStats(nullptr, 0, 1, nullptr);
  EXPECT_EQ(lost(rules), (std::vector<std::string>{"cabin_a", "gun_b"}));
  // A queue's blueprint pool keeps nothing.
  rules.blueprintPool = 3;
  EXPECT_FALSE(rules.IsItemLossTracked());
  // Pool 9 is set before the processing, which then reports the burned items checked below.
  rules.blueprintPool = 9;
  const auto savedLocal = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = +[] { return 0; };
  rules.ProcessBattleResults();
  Gameplay().localPlayerSlot = savedLocal;
  RemoveBattleRulesHooks();
  // Points into W().calls and so stays valid only while no further call is recorded.
  const Dict* classic = nullptr;
  for (const auto& [method, args] : W().calls)
    if (method == "ClassicUser.ProcessBattleReward") classic = args.FindDict("classicStats");
  ASSERT_NE(classic, nullptr);
  const DictArray* burned = classic->FindArray("burnedItems");
  ASSERT_NE(burned, nullptr);
  ASSERT_EQ(burned->Count(), 2u);
  // The chassis is booked before the parts, which puts gun_b second.
  EXPECT_STREQ((*burned)[1].AsDict()->GetString("def"), "gun_b");
  EXPECT_EQ((*burned)[1].AsDict()->GetInt("count"), 1);
  EXPECT_TRUE(rules.debriefingTable.rows[0].hasExtractionItems);
}

// The weekend schedule speaks Unix time: the event that ran when the player's battle began grows his
// resources (u = 1 + its resource bonus) and stamps the record, one that only runs at the end does not.
// A ranked event's league gives its resource factor and its winners' clan money from the live table.
TEST_F(Results, TheLiveWeekendAndLeagueTablesShapeTheRewards) {
  // The storages have to be registered and created before FindByKey can return an instance to
  // fill. The Reset at the end leaves none of this data to later tests.
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  auto* weekend = static_cast<WeekendEventSchedule*>(DataStorage::FindByKey("weekend_schedule")->instance);
  auto* ranked = static_cast<RankedEvents*>(DataStorage::FindByKey("ranked_events")->instance);
  ASSERT_NE(weekend, nullptr);
  ASSERT_NE(ranked, nullptr);
  // The clock is a process-wide value, so it is saved here and put back at the end.
  const i64 savedClock = UnixClockMs.load();
  const i64 nowMs = 1'800'000'000'000;
  UnixClockMs = nowMs;
  W().mission.SetInt("Scrap_Common", 100);
  // The default portions give w = 0.5 + 0.5 + 0.3 = 1.3 in each case. The battle began 500 seconds
  // ago, which lies within -700 to -300 but not within -100 to 100. Leagues index the lists from
  // 0, so league 1 takes the second values: 130 x 0.5 = 65 scrap and 40 clan money.
  struct Case {
    const char* what;
    i64 eventFrom, eventTo;  // seconds from now
    f32 mul;
    const char* rankedEvent;
    i32 league;
    i32 scrap, clanMoney;
  } cases[] = {
      {"no event: w = 1 + 0.3", 0, 0, 0.0f, "", 0, 130, 0},
      {"an event at the battle's start: u = 2", -700, -300, 1.0f, "", 0, 260, 0},
      {"an event that only runs now gives nothing", -100, 100, 1.0f, "", 0, 130, 0},
      {"league 1's factor 0.5 and clan money 40", 0, 0, 0.0f, "cup", 1, 65, 40},
      {"a league beyond the lists: factor 1, no clan money", 0, 0, 0.0f, "cup", 5, 130, 0},
  };
  for (const Case& c : cases) {
    // The live tables outlast a round of this loop, so both are emptied first; otherwise the event
    // of one case would still be there in the next.
    weekend->schedule.Clear();
    if (c.mul > 0.0f) {
      WeekendEvent& e = weekend->schedule.EmplaceBack();
      // The schedule holds milliseconds while the cases give seconds.
      e.start = nowMs + c.eventFrom * 1000;
      e.finish = nowMs + c.eventTo * 1000;
      e.resourceMul = c.mul;
    }
    ranked->events.Clear();
    // The cup is in the table in every case. It takes effect only when rankedEventName names it,
    // so the cases with an empty name are not touched by its league values.
    RankedEvent& cup = ranked->events.EmplaceBack();
    cup.name = SharedString("cup");
    for (f32 coef : {1.0f, 0.5f}) cup.missionResourceRewardCoefByLeague.PushBack(coef);
    for (i32 money : {10, 40}) cup.clanMoneyRewardByLeague.PushBack(money);
    W().infos[0].league = c.league;
    PlayerTable::Clear();
    Enter(0, 1);
    Enter(2, 2);
    DestroyGameplayRules();
    GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
    InstallBattleRulesHooks();
    rules.rankedEventName.Assign(StringView(c.rankedEvent));
    rules.winnerTeam = 1;
    rules.m_playerStats[0].score = 100;
    rules.m_playerStats[0].startTime = 500.0;  // 500 s before the frame's 1000
    rules.FinalizeGameResult(true, false, false, 0);
    EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], c.scrap) << c.what;
    EXPECT_EQ(rules.m_playerStats[0].resources[RES_CLAN_MONEY], c.clanMoney) << c.what;
    // startTime is in frame seconds but the record holds Unix milliseconds: 1000 - 500 = 500
    // seconds are taken off the current clock.
    EXPECT_EQ(rules.playerBattleRecord[0].startTime, static_cast<u64>(nowMs - 500'000)) << c.what;
    RemoveBattleRulesHooks();
  }
  // Removing the hooks must clear both services, or later rules would go on calling into storages
  // that are reset below.
  EXPECT_EQ(RulesExternal().weekendBonuses, nullptr);
  EXPECT_EQ(RulesExternal().leagueRewards, nullptr);
  UnixClockMs = savedClock;
  DataStorage::Reset();
}

// The scripts' game constants reach the rewards: the portions and the threshold, the lists as lists of
// records (the platinum table's inner "reward" lists too); a key that is no number keeps its default.
TEST_F(Results, TheScriptsGameConstantsReachTheRewards) {
  // The curvature is given as a string on purpose, and the platinum entry holds a list within a
  // list, to cover both the rejected value and the nested conversion.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "KepGameData = { min_score_for_reward = 10, resource_base_reward_portion = 0.5,"
      " resource_result_reward_portion = 0.25, score_to_exp_curvature = 'steep',"
      " DailyBonusExp = { {cap = 100, coef = 2}, {cap = 300, coef = 1.5} },"
      " LeviathanRatingToPlatinum = { {min_score_reward = 5, reward = { {rating = 10, platinum = 3} } } } }",
      StringView("gamedata"), true));
  W().mission.SetInt("Scrap_Common", 100);
  // The fixture's fake is taken out first, so the service found below can come only from
  // InstallBattleRulesHooks.
  RulesExternal().gameData = nullptr;
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().gameData, nullptr);
  const Dict* data = RulesExternal().gameData();
  ASSERT_NE(data, nullptr);
  // The bad value is left out altogether instead of being stored as 0, which is what lets the
  // reader's default apply.
  EXPECT_FALSE(data->Contains(SharedStringKey("score_to_exp_curvature")));
  const DictArray* daily = data->FindArray(SharedStringKey("DailyBonusExp"));
  ASSERT_NE(daily, nullptr);
  ASSERT_EQ(daily->Count(), 2u);
  EXPECT_EQ((*daily)[1].AsDict()->GetInt(SharedStringKey("cap")), 300);
  const DictArray* platinum = data->FindArray(SharedStringKey("LeviathanRatingToPlatinum"));
  ASSERT_NE(platinum, nullptr);
  ASSERT_EQ(platinum->Count(), 1u);
  const DictArray* reward = (*platinum)[0].AsDict()->FindArray(SharedStringKey("reward"));
  ASSERT_NE(reward, nullptr);
  EXPECT_EQ((*reward)[0].AsDict()->GetInt(SharedStringKey("platinum")), 3);
  // Score 100 as the only member of his team gives w = 0.5 + 0.5 + 0.25 = 1.25, so 125; score 9 is
  // below the threshold of 10 from the script.
  for (const auto& [score, scrap] : {std::pair{100, 125}, std::pair{9, 0}}) {
    PlayerTable::Clear();
    Enter(0, 1);
    Enter(2, 2);
    DestroyGameplayRules();
    GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
    rules.winnerTeam = 1;
    rules.m_playerStats[0].score = score;
    rules.FinalizeGameResult(true, false, false, 0);
    EXPECT_EQ(rules.m_playerStats[0].resources[RES_SCRAP_COMMON], scrap) << score;
  }
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().gameData, nullptr);
}

// The rules count a human's sniper-sight switches (the car asks only for human slots) and the cars a
// player's jack lifted; the slot is checked, and leaving the battle road takes the counters away.
TEST_F(Results, TheRulesCountSniperSightsAndLiftingJacks) {
  GameplayRules_Kep& rules = Make("gamemode = 'Assault'");
  // Both hooks are cleared first, so finding them set later proves that the installation did it.
  SniperModes().countActivation = nullptr;
  CarLiftingJackHooks().countLiftedCar = nullptr;
  InstallBattleRulesHooks();
  ASSERT_NE(SniperModes().countActivation, nullptr);
  SniperModes().countActivation(3);
  SniperModes().countActivation(3);
  // Slots run from 0 to 31, so 32 is the first one past the end and -1 the last one before the
  // start; both must be ignored.
  SniperModes().countActivation(32);
  SniperModes().countActivation(-1);
  EXPECT_EQ(rules.m_playerStats[3].useAim, 2);
  ASSERT_NE(CarLiftingJackHooks().countLiftedCar, nullptr);
  CarLiftingJackHooks().countLiftedCar(5);
  CarLiftingJackHooks().countLiftedCar(99);
  EXPECT_EQ(rules.m_playerStats[5].liftingJack, 1);
  // Checks that the two bad slots were dropped and did not end up in another player's counter.
  for (u32 slot = 0; slot < 32; ++slot) {
    if (slot != 3) {
      EXPECT_EQ(rules.m_playerStats[slot].useAim, 0) << slot;
    }
  }
  RemoveBattleRulesHooks();
  EXPECT_EQ(SniperModes().countActivation, nullptr);
  EXPECT_EQ(CarLiftingJackHooks().countLiftedCar, nullptr);
}
}  // namespace results_test
}  // namespace Game_Gameplay_Rules_Results_test
