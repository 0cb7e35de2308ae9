// Ranked events: the table's check from fixtures and per rule, the event's object form and the scores
// kept flat beside it.
#include "GameShared/RankedEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeGameDefinitions.h"
#include "GameShared/LeaderboardsSettings.h"
#include "GameShared/SettingsEnums.h"
#include "SettingsTestSupport.h"
#include "SettingsRewrite.h"

namespace GameShared_RankedEvents_test {
namespace {

using namespace settingstest;

// Checks ranked event settings against game definitions that the fixture fills with two stamps and
// the events they belong to. Whole documents go through CheckDoc or CheckFixtures and are judged
// by verdict and report text, while the reading and writing tests work on the settings objects
// directly. Because a later rule failure overwrites an earlier one, a document must be built so
// that the rule under test is the last to fail. The final test loads a fixture into the live
// storage and shows the leaderboard check changing its answer.
class RankedEventsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddDef(DefKind::Stamp, "stamp_spring");
    defs.AddDef(DefKind::Stamp, "stamp_other");
    // Both stamps exist but are tied to events other than 'ev'. Naming stamp_other in 'ev'
    // therefore gets past the unknown-stamp rule and fails on the mismatch with ranked_winter,
    // while no_such_stamp fails on the lookup itself.
    defs.stampEvents.PushBack({SharedString("stamp_spring"), SharedString("ranked_spring")});
    defs.stampEvents.PushBack({SharedString("stamp_other"), SharedString("ranked_winter")});
  }
  FakeGameDefinitions defs;
};

TEST_F(RankedEventsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"ranked_events", "ranked_events.json", true, ""},
      {"ranked_events", "ranked_events_empty.json", true, ""},
      {"ranked_events", "empty_settings_object.json", true, ""},
      // Rule failures replace one another: only the last one is reported.
      {"ranked_events", "ranked_events_bad.json", false,
       "Have same mission 'ranked_mission_a' for time collisioned RankedEvent's 'ranked_touching' and "
       "'ranked_spring'"},
  };
  CheckFixtures(cases);
}

// One event that passes, with one key replaced per case; the message of the last failing rule.
TEST_F(RankedEventsTest, RulesOfOneEvent) {
  // The inside of an object without its braces, so that a case can append keys. It has three
  // leagues, and list lengths in the cases are measured against that: [1,2] is too short for
  // clan_money_reward_by_league, [1,2,3,4] too long for clan_money_limit_inc_by_league.
  const std::string base =
      R"("name":"ev","start_time":"2024-01-01T00:00:00Z","end_time":"2024-02-01T00:00:00Z","missions":["m1"],)"
      R"("leagues_by_rating":[0,100,200],"leagues_names":["a","b","c"],"leagues_ui_names":["ua","ub","uc"])";
  // League and row numbers in the messages count from zero: in [0,100,50] the 50 at index 2 is
  // below the 100 before it, hence league '2', and an equal 100 fails too. The case with no rating
  // boundaries empties both name lists as well, so that their size rules have nothing to report.
  // Two elo rows of 100 report the missing zero row, not the duplicate.
  struct Case {
    const char* extra;  // keys after the base ones (a later key replaces an earlier one)
    const char* report;
  } cases[] = {
      {"", ""},
      {R"(,"name":"")", "RankedEvent has empty name"},
      {R"(,"start_time":"not a time")", "RankedEvent 'ev' has incorrect start_time"},
      {R"(,"end_time":"2023-12-31T00:00:00Z")", "RankedEvent 'ev' has incorrect end_time"},
      {R"(,"missions":[])", "Empty missions list for RankedEvent 'ev'"},
      {R"(,"leagues_by_rating":[],"leagues_names":[],"leagues_ui_names":[])",
       "incorrect leagues_by_rating is empty 'ev'"},
      {R"(,"leagues_by_rating":[5,100,200])", "incorrect leagues_by_rating[0] is not zero 'ev'"},
      {R"(,"leagues_by_rating":[0,100,100])", "incorrect leagues_by_rating table in RankedEvent 'ev' for league '2'"},
      {R"(,"leagues_by_rating":[0,100,50])", "incorrect leagues_by_rating table in RankedEvent 'ev' for league '2'"},
      {R"(,"leagues_names":["a"])", "leagues_names size != leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"leagues_ui_names":["a","b","c","d"])",
       "leagues_ui_names size != leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"rewards_by_league_extraction":[{},{}])",
       "rewards_by_league size < leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"bottom_pos_for_top_league":10,"rewards_by_league":[{},{},{"money":1}])",
       "rewards_by_league isn`t used for top league 'ev'"},
      {R"(,"rewards_by_league_classic":[{},{"invalid":1},{}])", "RankedEvent.ev.League[1]: reward is not valid\n"},
      // End-of-event rewards are not passed through the reward check.
      {R"(,"event_end_rewards_by_league":[{},{"invalid":1},{}])", ""},
      {R"(,"event_end_rewards_by_league":[{}])",
       "event_end_rewards_by_league size < leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"bottom_pos_for_top_league":10,"event_end_rewards_by_league":[{},{},{"money":1}])",
       "event_end_rewards_by_league isn`t used for top league 'ev'"},
      {R"(,"clan_money_reward_by_league":[1,2])",
       "clan_money_reward_by_league size != leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"clan_money_limit_inc_by_league":[1,2,3,4])",
       "clan_money_limit_inc_by_league size != leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"mission_resource_reward_coef_by_league":[1])",
       "mission_resource_reward_coef_by_league size != leagues_by_rating size for RankedEvent 'ev'"},
      {R"(,"bottom_pos_for_top_league":10,"mission_resource_reward_coef_by_league":[1.0,1.2,1.5])",
       "mission_resource_reward_coef_by_league for top != mission_resource_reward_coef_by_league for preTop 'ev'"},
      {R"(,"mission_resource_reward_coef_by_league":[1.0,1.2,1.5])", ""},
      {R"(,"missions":["m1","m2","m1"])", "Multiple time definition for mission 'm1' in RankedEvent 'ev'"},
      {R"(,"stamp_appearance_reward":"no_such_stamp")",
       "Unknown stamp_appearance_reward 'no_such_stamp' in RankedEvent 'ev'."},
      {R"(,"stamp_appearance_reward":"stamp_other")",
       "Stamp 'stamp_other' has different RankedEvent 'ranked_winter', but it setted in RankedEvent 'ev'."},
      {R"(,"elo_coefs":[{"fromRating":100},{"fromRating":100}])",
       "RankedEvent 'ev': elo_coefs error. Expected coef with fromRating = 0."},
      {R"(,"elo_coefs":[{"fromRating":0},{"fromRating":100},{"fromRating":100}])",
       "RankedEvent 'ev': elo_coefs error. Duplicate fromRating in 2 and 1."},
  };
  for (const Case& c : cases) {
    // The braces left off the base are added here. The first case appends nothing and so proves
    // that the base passes before the other cases alter it.
    const std::string json = R"({"ranked_events":[{)" + base + c.extra + "}]}";
    const auto [ok, report] = CheckDoc<RankedEvents>(FromJson(json.c_str()));
    EXPECT_EQ(ok, c.report[0] == 0) << c.extra;
    EXPECT_EQ(report, c.report) << c.extra;
  }
}

TEST_F(RankedEventsTest, RulesAcrossEvents) {
  // The events in this test have one league with boundary 0, which satisfies the league rules, so
  // that what gets reported comes from comparing events with one another.
  const char* twice = R"({"ranked_events":[
      {"name":"ev","start_time":"2024-01-01T00:00:00Z","end_time":"2024-02-01T00:00:00Z","missions":["m1"],
       "leagues_by_rating":[0],"leagues_names":["a"],"leagues_ui_names":["ua"]},
      {"name":"ev","start_time":"2025-01-01T00:00:00Z","end_time":"2025-02-01T00:00:00Z","missions":["m1"],
       "leagues_by_rating":[0],"leagues_names":["a"],"leagues_ui_names":["ua"]}]})";
  // Each event of the name reports it; events of one name are not compared for their missions.
  EXPECT_EQ(CheckDoc<RankedEvents>(FromJson(twice)),
            std::make_pair(false, std::string("Multiple time definition for RankedEvent 'ev'")));

  // A mission shared by spans that do not meet is allowed.
  const char* apart = R"({"ranked_events":[
      {"name":"a","start_time":"2024-01-01T00:00:00Z","end_time":"2024-02-01T00:00:00Z","missions":["m1"],
       "leagues_by_rating":[0],"leagues_names":["x"],"leagues_ui_names":["ux"]},
      {"name":"b","start_time":"2024-02-01T00:00:00.001Z","end_time":"2024-03-01T00:00:00Z","missions":["m1"],
       "leagues_by_rating":[0],"leagues_names":["x"],"leagues_ui_names":["ux"]}]})";
  // The second event starts one millisecond after the first ends, the narrowest gap these times
  // can express.
  EXPECT_EQ(CheckDoc<RankedEvents>(FromJson(apart)), std::make_pair(true, std::string()));

  // The last event meets both earlier ones: the later of them, and the last mission of its own list that
  // the other lists, make the report.
  const char* three = R"({"ranked_events":[
      {"name":"a","start_time":"2024-01-01T00:00:00Z","end_time":"2024-03-01T00:00:00Z","missions":["m1","m2"],
       "leagues_by_rating":[0],"leagues_names":["x"],"leagues_ui_names":["ux"]},
      {"name":"b","start_time":"2024-01-01T00:00:00Z","end_time":"2024-03-01T00:00:00Z","missions":["m3","m1"],
       "leagues_by_rating":[0],"leagues_names":["x"],"leagues_ui_names":["ux"]},
      {"name":"c","start_time":"2024-02-01T00:00:00Z","end_time":"2024-04-01T00:00:00Z","missions":["m1","m3","m2"],
       "leagues_by_rating":[0],"leagues_names":["x"],"leagues_ui_names":["ux"]}]})";
  // All three spans overlap. 'b' and 'a' share m1, and 'c' shares m2 with 'a', but both findings
  // are replaced by the pair 'c' and 'b'. Walking the list of 'c', m1 and m3 are also in 'b' and
  // m2 is not, so m3 is the last match and the one named.
  EXPECT_EQ(
      CheckDoc<RankedEvents>(FromJson(three)),
      std::make_pair(false, std::string("Have same mission 'm3' for time collisioned RankedEvent's 'c' and 'b'")));

  // Rows built out of order are judged as well as read ones: the last pair in row order.
  RankedEvents built;
  RankedEvent& e = built.events.EmplaceBack();
  e.ReadFromDict(
      FromJson(R"({"name":"ev","start_time":"2024-01-01T00:00:00Z","end_time":"2024-02-01T00:00:00Z",)"
               R"("missions":["m1"],"leagues_by_rating":[0],"leagues_names":["a"],"leagues_ui_names":["u"]})"));
  // Pushing rows straight into the list bypasses the reader. Rows 0 and 2 both hold 7, rows 3 and
  // 4 both hold 3, so the later pair is reported as "4 and 3". The 0 in row 1 keeps the
  // missing-zero rule from failing instead.
  for (u32 from : {7u, 0u, 7u, 3u, 3u}) e.scores.eloCoefs.PushBack({from, 1.0f, 1.0f});
  String errors;
  EXPECT_FALSE(built.Validate(errors));
  EXPECT_STREQ(errors.c_str(), "RankedEvent 'ev': elo_coefs error. Duplicate fromRating in 4 and 3.");
}

TEST_F(RankedEventsTest, ReadsAndWritesTheEventForm) {
  RankedEvents t;
  t.ReadFromDict(ReadFixture("ranked_events.json"));
  ASSERT_EQ(t.events.Size(), 2u);  // the element that is not an object is skipped
  const RankedEvent& e = t.events[0];
  EXPECT_EQ(e.startTime, 1709251200000);
  EXPECT_EQ(e.lbTimeBoundRewardEnd, 1712534400500);  // three digits after the point are milliseconds
  EXPECT_EQ(e.rewardsByLeague[GM_DURNVALE].Size(), 3u);
  EXPECT_EQ(e.rewardsByLeague[GM_CLASSIC].Size(), 3u);
  EXPECT_TRUE(e.rewardsByLeague[GM_EXTRACTION].Empty());
  EXPECT_EQ(e.scores.victoryCoef, 1.5f);
  EXPECT_EQ(e.scores.maxAssistScore, RankedEventScores::kNoLimit);
  ASSERT_EQ(e.scores.eloCoefs.Size(), 3u);
  EXPECT_EQ(e.scores.eloCoefs[0].fromRating, 0u);
  EXPECT_EQ(e.scores.eloCoefs[1].fromRating, 200u);
  EXPECT_EQ(e.scores.eloCoefs[2].fromRating, 500u);
  // Find returns the address of the table's own element rather than a copy, so the result depends
  // on the list staying in place. Names are matched with regard to case.
  EXPECT_EQ(t.Find(SharedString("ranked_summer")), &t.events[1]);
  EXPECT_EQ(t.Find(SharedString("RANKED_SUMMER")), nullptr);

  // List elements are taken as their text: numbers as written, objects as the empty text.
  RankedEvent listed;
  listed.ReadFromDict(FromJson(R"({"missions":["m",12,{}],"leagues_names":[true],"name":5})"));
  ASSERT_EQ(listed.missions.Size(), 3u);
  EXPECT_STREQ(listed.missions[1].c_str(), "12");
  EXPECT_STREQ(listed.missions[2].c_str(), "");
  EXPECT_STREQ(listed.leaguesNames[0].c_str(), "true");
  EXPECT_STREQ(listed.name.c_str(), "5");

  Dict out;
  t.WriteToDict(out);
  RankedEvents again;
  // The second table has to come out of this call filled, because it is validated below: a
  // document that was written and read again must still satisfy the rules.
  ExpectRewritesTheSame(out, again);
  String errors;
  EXPECT_TRUE(again.Validate(errors)) << errors.c_str();

  // A bare event writes its times as the epoch, every list, and no score key.
  Dict bare;
  RankedEvent().WriteToDict(bare);
  // The text comparison also fixes the order of the keys. Reward lists are an exception to the
  // empty lists written here: with no rewards, neither the rewards_by_league nor the
  // event_end_rewards_by_league keys appear.
  EXPECT_EQ(Json(bare),
            R"({"name":"","season":0,"start_time":"1970-01-01T00:00:00Z","end_time":"1970-01-01T00:00:00Z",)"
            R"("lb_time_bound_reward_end":"1970-01-01T00:00:00Z","team_max_reward":0,"stamp_appearance_reward":"",)"
            R"("bottom_pos_for_top_league":0,"leaderboard_only_for_top_league":false,)"
            R"("need_show_daily_rating_change":false,"missions":[],"leagues_by_rating":[],"leagues_names":[],)"
            R"("leagues_ui_names":[],"clan_money_reward_by_league":[],"clan_money_limit_inc_by_league":[],)"
            R"("mission_resource_reward_coef_by_league":[]})");
}

TEST_F(RankedEventsTest, ScoresReadConvertAndWriteOnlyChanges) {
  RankedEventScores s;
  // One input for each kind of bad value. A null number becomes 0 instead of keeping the default,
  // a list given for script_coef leaves it empty, and the 3 among the elo rows is dropped, so one
  // row remains, with its missing coefficients at 0.
  s.ReadFromDict(
      FromJson(R"({"victory_coef":null,"script_coef":[1],"assist_as_kill":true,"elo_coefs":[3,{"fromRating":7}]})"));
  EXPECT_EQ(s.victoryCoef, 0.0f);  // present but no number
  EXPECT_TRUE(s.scriptCoef.Empty());
  ASSERT_EQ(s.eloCoefs.Size(), 1u);
  Dict out;
  s.WriteToDict(out);
  // The zero victory_coef is written because it differs from the default. The flag goes out as 1,
  // not true, which is why it is read back below.
  EXPECT_EQ(
      Json(out),
      R"({"victory_coef":0.000,"assist_as_kill":1,"elo_coefs":[{"fromRating":7,"coefDefeat":0.000,"coefWin":0.000}]})");
  RankedEventScores back;
  back.ReadFromDict(out);
  EXPECT_TRUE(back.assistAsKill);
}

// The leaderboard routes' check asks the live table whether an event name is a ranked event's.
TEST_F(RankedEventsTest, LiveTableAnswersTheRouteCheck) {
  const Dict routes =
      FromJson(R"({"leaderboards":[{"name":"other"}],"routes":[{"eventName":"ranked_spring","lbName":"other"}]})");
  CheckReport report;
  DataStorageDesc* leaderboards = DataStorage::FindByKey("leaderboards_settings");
  // Nothing has been loaded for ranked events yet, so ranked_spring counts as an ordinary event
  // name and may lead to a leaderboard called "other". This call has to come before SetData.
  EXPECT_TRUE(leaderboards->validate(routes, report)) << report.c_str();
  ASSERT_TRUE(
      DataStorage::SetData(DataStorage::FindByKey("ranked_events")->type, ReadFixture("ranked_events.json"), 3));
  EXPECT_TRUE(IsRankedEventName(SharedString("ranked_spring")));
  // The same routes now fail, since a ranked event's leaderboard must carry the event's name. The
  // report object is reused, so the exact match below also shows that the passing call left no
  // text in it. Routes are numbered from 1.
  EXPECT_FALSE(leaderboards->validate(routes, report));
  EXPECT_STREQ(report.c_str(), "Route 1: leaderboard name differs from rankedEvent name 'ranked_spring'\n");
}

}  // namespace
}  // namespace GameShared_RankedEvents_test
