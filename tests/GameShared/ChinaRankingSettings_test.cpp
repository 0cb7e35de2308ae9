// Regional ranking settings: checks from fixture files, the month clock and the league lookup.
#include "GameShared/ChinaRankingSettings.h"

#include <gtest/gtest.h>

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "FakeGameDefinitions.h"
#include "SettingsTestSupport.h"
#include "SettingsRewrite.h"

namespace GameShared_ChinaRankingSettings_test {
namespace {

using namespace settingstest;

// GoogleTest makes a new fixture object for each test, so defs is built afresh and stays alive
// through the test body and teardown. No test below names it.
class ChinaRankingSettingsTest : public StoragesTest {
 protected:
  FakeGameDefinitions defs;
};

// Turns ISO text into epoch milliseconds. A text that does not parse marks the test failed and
// prints it, but does not stop the test, because EXPECT_TRUE is not fatal.
i64 At(const char* iso) {
  i64 ms = 0;
  EXPECT_TRUE(ParseIsoDateTime(StringView(iso), ms)) << iso;
  return ms;
}

// A row gives the storage key, the fixture file, whether the file passes and the errors it should
// yield. Scores must rise strictly along the leagues: two neighbours that both start at 100 are
// reported, although the message says "<". A league's monthScoreUpdate may not exceed its own
// minScore, as 160 does against 150.
TEST_F(ChinaRankingSettingsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"china_ranking_settings", "china_ranking_settings.json", true, ""},
      // Nothing is checked while the ranking is off.
      {"china_ranking_settings", "china_ranking_settings_off.json", true, ""},
      {"china_ranking_settings", "china_ranking_settings_empty.json", false,
       "'leaveScore' must be greater than zero.\n"
       "'loseScore' must be greater than zero.\n"
       "List 'winStreakScore' is empty.\n"
       "'maxBattleHistory' must be greater than zero.\n"
       "'last_score_sum' must be greater than zero.\n"
       "'worst_score_sum' must be greater than zero.\n"
       "'max_leave_count' must be greater than zero.\n"
       "List 'chinaLeagues' is empty.\n"},
      {"china_ranking_settings", "china_ranking_settings_bad.json", false,
       "'loseScore' must be greater than zero.\n"
       "winStreakScore[2] (15) < winStreakScore[1] (20).\n"
       "'maxBattleHistory' must be greater than zero.\n"
       "`last_games_count` must be lower or equal `max_battle_history`.\n"
       "'last_score_sum' must be greater than zero.\n"
       "`last_games_count_for_leave` must be lower or equal `max_battle_history`.\n"
       "`max_leave_count` must be lower or equal `last_games_count_for_leave`.\n"
       "List 'chinaLeagues' is empty.\n"},
      {"china_ranking_settings", "china_ranking_settings_leagues.json", false,
       "chinaLeagues[1].reward: reward is not valid\n"
       "chinaLeagues[2].min_score (100) < chinaLeagues[1].min_score (100)\n."
       "chinaLeagues[3].minScore (150) < chinaLeagues[3].monthScoreUpdate (160)\n."},
  };
  CheckFixtures(cases);
}

TEST_F(ChinaRankingSettingsTest, ReadsAndWritesBack) {
  ChinaRankingSettings s;
  s.ReadFromDict(ReadFixture("china_ranking_settings.json"));
  EXPECT_EQ(s.startTime, At("2024-11-01T00:00:00Z"));
  // The file gives the offset in hours and the settings hold milliseconds, so 3 becomes 10800000.
  EXPECT_EQ(s.timeOffset, 3 * 3600000);
  // Fatal on purpose of the indexing below: with fewer than three leagues the next lines would
  // read past the end.
  ASSERT_EQ(s.leagues.Size(), 3u);
  EXPECT_TRUE(s.leagues[1].scoreProtection);
  EXPECT_TRUE(s.leagues[2].leagueProtection);
  EXPECT_EQ(Json(s.leagues[1].reward.data), R"({"money":2})");
  Dict out;
  s.WriteToDict(out);
  ChinaRankingSettings back;
  // This call also fills back from out, which is why the two lines after it can compare back with
  // s.
  ExpectRewritesTheSame(out, back);
  EXPECT_EQ(back.startTime, s.startTime);
  EXPECT_EQ(back.timeOffset, s.timeOffset);

  // A start time that does not parse keeps the one held; an offset left out is 0, not scaled again.
  back.ReadFromDict(FromJson(R"({"startTime":"soon"})"));
  EXPECT_EQ(back.startTime, s.startTime);
  EXPECT_EQ(back.timeOffset, 0);
  // Unlike the start time, the league list does not survive a document that leaves it out.
  EXPECT_TRUE(back.leagues.Empty());
  // An offset no clock needs is held at a bound instead of overflowing the milliseconds.
  back.ReadFromDict(FromJson(R"({"timeOffsetInHours":9223372036854775807})"));
  // The hours are limited to 1000000000 either way before scaling. That bound gives
  // 3600000000000000 ms, which fits an i64, while the raw input times 3600000 would not.
  EXPECT_EQ(back.timeOffset, 1000000000ll * 3600000);
  back.ReadFromDict(FromJson(R"({"timeOffsetInHours":-9223372036854775807})"));
  EXPECT_EQ(back.timeOffset, -1000000000ll * 3600000);

  Dict off;
  ChinaRankingSettings().WriteToDict(off);
  // Searching backwards from position 0 can match at the very start and nowhere else, so this is a
  // prefix test. The fields after the offset are left unchecked.
  EXPECT_EQ(Json(off).rfind(R"({"startTime":"1970-01-01T00:00:00Z","timeOffsetInHours":0,)", 0), 0u) << Json(off);
}

// The index is that of the last league whose minScore the score reaches: 99 stays in league 0, 100
// enters league 1, and 10000 stays in the last one.
TEST_F(ChinaRankingSettingsTest, LeagueIndex) {
  ChinaRankingSettings s;
  s.ReadFromDict(FromJson(R"({"chinaLeagues":[{"minScore":0},{"minScore":100},{"minScore":500}]})"));
  const struct {
    u32 score;
    i32 index;
  } cases[] = {{0, 0}, {99, 0}, {100, 1}, {499, 1}, {500, 2}, {10000, 2}};
  for (const auto& c : cases) EXPECT_EQ(s.GetLeagueIndex(c.score), c.index) << c.score;
  // Comparing addresses shows that the result points into s.leagues and is not a copy, so it must
  // not be kept across changes to that list.
  EXPECT_EQ(s.GetLeague(2), &s.leagues[2]);
  EXPECT_EQ(s.GetLeague(3), nullptr);
  s.leagues[0].minScore = 10;
  // With the lowest league starting at 10, a score of 5 reaches none. Callers have to expect -1
  // before they use the result as an index.
  EXPECT_EQ(s.GetLeagueIndex(5), -1);
}

// Months are counted by the calendar and start at 1, with 0 for a time before the start. A season
// begun on 10 November is in month 2 on 1 December, after only 21 days.
TEST_F(ChinaRankingSettingsTest, MonthClock) {
  ChinaRankingSettings s;
  EXPECT_EQ(s.SeasonMonthAt(At("2025-01-01T00:00:00Z")), 0u);  // off
  s.startTime = At("2024-11-10T00:00:00Z");
  const struct {
    const char* now;
    u32 month;
  } cases[] = {{"2024-11-09T23:59:59Z", 0}, {"2024-11-10T00:00:00Z", 1}, {"2024-11-30T23:59:59Z", 1},
               {"2024-12-01T00:00:00Z", 2}, {"2025-01-15T00:00:00Z", 3}, {"2025-03-01T00:00:00Z", 5},
               {"2025-11-01T00:00:00Z", 13}};
  // The year counts too: November 2025 against November 2024 is 12 months on, plus 1 for the first
  // month, which gives 13.
  for (const auto& c : cases) EXPECT_EQ(s.SeasonMonthAt(At(c.now)), c.month) << c.now;

  EXPECT_EQ(s.NextMonthStartAt(At("2024-12-31T23:00:00Z")), At("2025-01-01T00:00:00Z"));
  // The clock runs three hours behind: at 02:00 on the first it is still the month before.
  s.timeOffset = 3 * 3600000;
  // 02:00 less three hours is 23:00 on 30 November, so the next month starts one hour later, at
  // 03:00 UTC.
  EXPECT_EQ(s.NextMonthStartAt(At("2024-12-01T02:00:00Z")), At("2024-12-01T03:00:00Z"));
  // Past that boundary the shifted clock reads 01:00 on 1 December, so the answer moves on to
  // January, again at 03:00 UTC.
  EXPECT_EQ(s.NextMonthStartAt(At("2024-12-01T04:00:00Z")), At("2025-01-01T03:00:00Z"));
  // The month count uses the same shifted clock as NextMonthStartAt, so the number changes exactly
  // at 03:00 UTC. The two must stay in step.
  EXPECT_EQ(s.SeasonMonthAt(At("2024-12-01T02:00:00Z")), 1u);
  EXPECT_EQ(s.SeasonMonthAt(At("2024-12-01T03:00:00Z")), 2u);
}

}  // namespace
}  // namespace GameShared_ChinaRankingSettings_test
