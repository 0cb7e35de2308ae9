// The ratings a player's battle ends with: Elo updates, the per-minute event rating and its smoothing,
// and the clan PvP rating.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/SessionMessages.h"
#include "GameShared/DataStorage.h"
#include "GameShared/RankedEvents.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_Ratings_test {
using namespace Rules;

RankedRatingSettings s_settings;
bool EventSettings(const char*, RankedRatingSettings* out) {
  *out = s_settings;
  return true;
}

class Ratings : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    RulesExternal().rankedRatingSettings = &EventSettings;
    s_settings = RankedRatingSettings{};
    s_settings.elo_coefs = {{0, 32.0f, 32.0f}, {2000, 10.0f, 10.0f}};
    rules.gameplayType = MODE_TEAM_DEATHMATCH;
    rules.rankedEventName = "cup";
    for (u32 slot : {0u, 1u}) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = static_cast<i32>(slot) + 1;
    }
  }
  void TearDown() override {
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
  }
  GameplayRules_Kep rules;
};

TEST_F(Ratings, EloMovesByOutcomeAgainstTheStrongestOpponent) {
  PlayerTable::At(0).rankedRating = 1000;
  rules.teamMaxEventRating[2] = 1000;
  struct Case {
    bool participated;
    i32 result;
    u32 rating;
  } cases[] = {
      {true, RESULT_VICTORY, 1016}, {true, RESULT_DEFEAT, 984}, {true, RESULT_DRAW, 1000},
      {false, RESULT_VICTORY, 1000},  // a victory without taking part keeps the rating
      {false, RESULT_DRAW, 984},      // anything else without taking part loses
  };
  for (const Case& c : cases) {
    rules.m_playerStats[0].minParticipation = c.participated;
    rules.m_playerStats[0].battleResult = c.result;
    EXPECT_EQ(rules.CalcEloRating(0), c.rating) << c.participated << " " << c.result;
  }
  // Below the first bracket: logged and kept.
  s_settings.elo_coefs = {{1200, 32.0f, 32.0f}};
  LogLines log;
  rules.m_playerStats[0].battleResult = RESULT_DEFEAT;
  EXPECT_EQ(rules.CalcEloRating(0), 1000u);
  EXPECT_EQ(log.Count("RankedEvent::CalcEloRating - no config for rating='1000'."), 1u);
  // No ranked event: 0.
  rules.rankedEventName = "";
  EXPECT_EQ(rules.CalcEloRating(0), 0u);
}

TEST_F(Ratings, PerMinuteRatingWithDurationLimitsAndSmoothing) {
  s_settings.min_game_duration_sec = 120.0f;
  s_settings.max_game_duration_sec = 600.0f;
  s_settings.victory_coef = 1.5f;
  s_settings.rolling_avg_coef = 0.5f;
  s_settings.cumulative_part = 1.0f;
  s_settings.max_cumulative_rating = 1000;
  PlayerStats& st = rules.m_playerStats[0];
  rules.battleTimeTotal = 60.0f;  // shorter than the minimum: rated as 120 s
  st.rankedEventRating = 100;
  EXPECT_FLOAT_EQ(rules.CalcRankedEventRating(0), 50.0f);
  st.minParticipation = true;
  st.battleResult = RESULT_VICTORY;
  EXPECT_FLOAT_EQ(rules.CalcRankedEventRating(0), 75.0f);
  rules.battleTimeTotal = 1200.0f;  // beyond the maximum: 600 s
  EXPECT_FLOAT_EQ(rules.CalcRankedEventRating(0), 15.0f);
  st.rankedEventRating = -40;
  EXPECT_FLOAT_EQ(rules.CalcRankedEventRating(0), 0.0f);

  // First rated battle: the battle's rating itself; later ones move half-way; the cumulative value
  // is capped.
  rules.battleTimeTotal = 120.0f;
  st.rankedEventRating = 100;  // 50 a minute, 75 with the victory
  rules.ApplyRankedEventValues(0);
  EXPECT_EQ(st.rating, 75);
  EXPECT_FLOAT_EQ(st.ratingDelta, 75.0f);
  EXPECT_EQ(st.rankedValue, 75);
  PlayerTable::At(0).rankedRating = 25;
  PlayerTable::At(0).rankedCumulative = 990;
  rules.ApplyRankedEventValues(0);
  EXPECT_EQ(st.rating, 50);
  EXPECT_EQ(st.rankedValue, 1000);
  // An unfinished battle rates 0.
  st.battleResult = RESULT_UNFINISHED;
  rules.ApplyRankedEventValues(0);
  EXPECT_FLOAT_EQ(st.ratingDelta, 0.0f);
  EXPECT_EQ(st.rating, 13);  // 25 + (0 - 25) * 0.5, rounded half up
}

TEST_F(Ratings, ClanPvpRatingNeedsParticipationAndAClan) {
  rules.clanPvpRating.minGameDuration = 60.0f;
  rules.clanPvpRating.maxGameDuration = 1200.0f;
  rules.clanPvpRating.victory = 2.0f;
  rules.battleTimeTotal = 30.0f;  // rated as 60 s
  PlayerStats& st = rules.m_playerStats[0];
  st.clanPvpRating = 10.4f;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 0);  // no participation
  st.minParticipation = true;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 0);  // no clan
  PlayerTable::At(0).clanId = 77;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 10);
  st.battleResult = RESULT_VICTORY;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 21);
  rules.customGameKind = 2;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 0);
  rules.customGameKind = 0;
  PlayerTable::At(0).clanExcluded = true;
  EXPECT_EQ(rules.CalcClanPvpRatingValue(0), 0);

  const struct {
    u32 reason;
    bool notOnPurpose;
  } reasons[] = {{CLIENT_QUIT, false}, {PARTY_QUIT, false}, {MANUALLY_RETURN_TO_MATCHMACKER, false},
                 {KICK_AFK, true}, {GAME_FINISHED, true}};
  for (const auto& r : reasons) EXPECT_EQ(GameplayRules_Kep::NotQuitOnPurpose(r.reason), r.notOnPurpose) << r.reason;
}
// The reward request's statistics: the battle's counters, the clan PvP rating, the clan-war change at
// the battle's end only, and whether the player left of his own choosing.
TEST_F(Ratings, RewardStatisticsOfAPlayer) {
  RulesExternal().teamClanRating = [](i32 team) { return team == 1 ? 1000 : 1200; };
  RulesExternal().clanRatingUpdate = [](i32 own, i32 opposing, bool won) { return own + (won ? 20 : -20) + (opposing - own) / 100; };
  rules.isClanWars = true;
  PlayerStats& st = rules.m_playerStats[0];
  st.battleResult = RESULT_VICTORY;
  st.kills = 3;
  st.assists = 2;
  st.mobKills = 1;
  st.damageByType[0] = 100.0f;
  st.damageToMobs = 50.0f;
  st.resources[RES_GASOLINE] = 7;
  st.staminaSpent = 3.0f;
  PlayerTable::At(0).designUr = 640;
  BattleRewardStats stats;
  rules.CalcClanPvpRating(stats, 0, GAME_FINISHED);
  EXPECT_FLOAT_EQ(stats.staminaSpent, 3.0f);
  EXPECT_EQ(stats.bestCarRating, 640);
  EXPECT_EQ(stats.takedowns, 5);
  EXPECT_EQ(stats.mobTakedowns, 1);
  EXPECT_FLOAT_EQ(stats.damageDealt, 150.0f);
  EXPECT_EQ(stats.resources[RES_GASOLINE], 7);
  EXPECT_EQ(stats.clanWarRatingChange, 22);
  EXPECT_TRUE(stats.notQuitOnPurpose);
  EXPECT_TRUE(stats.teamOrFreeLayout);
  const struct {
    u32 reason;
    bool notOnPurpose;
  } cases[] = {{CLIENT_QUIT, false}, {PARTY_QUIT, false}, {MANUALLY_RETURN_TO_MATCHMACKER, false}, {KICK_AFK, true}};
  for (const auto& c : cases) {
    rules.CalcClanPvpRating(stats, 0, c.reason);
    EXPECT_EQ(stats.notQuitOnPurpose, c.notOnPurpose) << c.reason;
    EXPECT_EQ(stats.clanWarRatingChange, 0) << c.reason;  // only at the battle's end
  }
  // In a blueprint-pool battle the best of the player's selectable designs counts, not the one he drove.
  rules.blueprintPool = 2;
  RulesExternal().playerBlueprints = [](u32 slot, std::vector<PlayerBlueprintStat>* out) {
    if (slot != 0) return false;
    for (i32 ur : {500, 720, 610}) out->emplace_back().ur = ur;
    return true;
  };
  rules.CalcClanPvpRating(stats, 0, GAME_FINISHED);
  EXPECT_EQ(stats.bestCarRating, 720);
  RulesExternal().playerBlueprints = [](u32, std::vector<PlayerBlueprintStat>*) { return false; };
  rules.CalcClanPvpRating(stats, 0, GAME_FINISHED);
  EXPECT_EQ(stats.bestCarRating, 0);  // no selectable designs known
  // Cars of the gameplay's own designs carry no rating of the player's.
  rules.team1Designs.emplace_back();
  rules.CalcClanPvpRating(stats, 0, GAME_FINISHED);
  EXPECT_EQ(stats.bestCarRating, 0);
  Dict d;
  stats.ToDict(d);
  EXPECT_EQ(d.GetInt("takedowns"), 5);
  ASSERT_NE(d.FindArray("resources"), nullptr);
  EXPECT_EQ(d.FindArray("resources")->Count(), kResourceKinds);
}

// In the running battle the ranked events come from the live "ranked_events" storage: the event the
// queue names gives its rating settings, and an unknown name gives none (the defaults hold).
TEST_F(Ratings, TheLiveRankedEventsGiveTheirRatingSettings) {
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  RankedEvents* table = static_cast<RankedEvents*>(DataStorage::FindByKey("ranked_events")->instance);
  ASSERT_NE(table, nullptr);
  RankedEvent& cup = table->events.EmplaceBack();
  cup.name = SharedString("cup");
  cup.teamMaxReward = 40;
  cup.scores.killsCoef = 5;
  cup.scores.maxKillScore = 12;
  cup.scores.eloRating = true;
  cup.scores.eloCoefs.PushBack(RankedEventEloCoef{1500, 8.0f, 24.0f});
  RulesExternal() = RulesServices{};
  InstallBattleRulesHooks();
  EXPECT_TRUE(RulesExternal().rankedEventExists("cup"));
  EXPECT_FALSE(RulesExternal().rankedEventExists("other"));
  bool has = false;
  RankedRatingSettings got = rules.GetRankedRatingSettings(&has);
  EXPECT_TRUE(has);
  EXPECT_EQ(got.kills_coef, 5);
  EXPECT_EQ(got.max_kill_score, 12);
  EXPECT_EQ(got.team_max_reward, 40);
  EXPECT_TRUE(got.elo_rating);
  ASSERT_EQ(got.elo_coefs.size(), 1u);
  EXPECT_EQ(got.elo_coefs[0].fromRating, 1500);
  EXPECT_FLOAT_EQ(got.elo_coefs[0].coefWin, 24.0f);
  rules.rankedEventName = "other";
  got = rules.GetRankedRatingSettings(&has);
  EXPECT_FALSE(has);
  EXPECT_EQ(got.kills_coef, 0);
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().rankedRatingSettings, nullptr);
  DataStorage::Reset();
}
}  // namespace Game_Gameplay_Rules_Ratings_test
