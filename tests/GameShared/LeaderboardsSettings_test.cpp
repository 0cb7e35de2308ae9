// Leaderboard settings: the document check and the rules of one leaderboard description.
#include "GameShared/LeaderboardsSettings.h"

#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/RankedEvents.h"
#include "SettingsTestSupport.h"

namespace GameShared_LeaderboardsSettings_test {
namespace {

using namespace settingstest;
using LeaderboardsSettingsTest = StoragesTest;

// Runs whole documents through the check, where rules between entries count as well: unique names,
// routes that lead to an existing leaderboard, and leaderboards that no route reaches. Faults are
// collected, not cut off at the first, and the leaderboards without routes are reported after the
// routes themselves.
TEST_F(LeaderboardsSettingsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"leaderboards_settings", "leaderboards_settings.json", true, ""},
      {"leaderboards_settings", "leaderboards_settings_routes.json", false,
       "Leaderboard 3(a): name should be unique\n"
       "Route 1: invalid updateType\n"
       "Route 2: empty eventName\n"
       "Route 3: no leaderboard named 'nowhere' for event 'e3'.\n"
       "Leaderboard 3(a): no events routed here\n"
       "Leaderboard 4(b): no events routed here\n"},
      {"leaderboards_settings", "leaderboards_settings_rules.json", false,
       "Leaderboard 1(): name is empty\n"
       "Leaderboard 2(t): invalid entityType\n"
       "Leaderboard 3(d): invalid decay settings\n"
       "Leaderboard 4(p): invalid expiration settings\n"
       "Leaderboard 5(c): leaderboards can't be seasonal and per-clan at once\n"
       "Leaderboard 6(s): clanwar/rankedEvent/chinaRanking leaderboards should be split by season\n"
       "Leaderboard 7(r): reward.posMin == 0 || reward.posMax == 0\n"},
  };
  CheckFixtures(cases);
}

// Calls Check() on a single description, so rules that need the other leaderboards or the routes
// play no part here.
TEST(LeaderboardDescCheck, Rules) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each row sets just enough fields to reach one rule. Decay needs its interval as well as its
  // power, so leaving out the 3600 seconds makes the settings invalid. The seasonal row with
  // `Periodic` gives both of its times, so that only the season rule is left to fail. A visible
  // time from 5 to 5 is empty and refused, while 0 to 5 is accepted.
  const Case cases[] = {
      {R"({"name":"n"})", ""},
      {R"({"name":"n","decayPower":0.5,"decayIntervalInSeconds":3600,"firstDecayTime":5})", ""},
      {R"({"name":"n","decayPower":0.5,"firstDecayTime":5})", "invalid decay settings"},
      {R"({"name":"n","expirationCondition":"OneShot","firstExpirationTime":5})", ""},
      {R"({"name":"n","renewalIntervalInSeconds":60})", "invalid expiration settings"},
      {R"({"name":"n","expirationCondition":"Sometimes"})", "invalid expirationCondition"},
      {R"({"name":"n","splitBySeason":1,"expirationCondition":"RankedEventSeason"})", ""},
      {R"({"name":"n","splitBySeason":1,"expirationCondition":"Periodic","renewalIntervalInSeconds":9,"firstExpirationTime":9})",
       "seasonal leaderboards should expire on either ClanwarSeason or RankedEventSeason, ChinaRankingSeason"},
      {R"({"name":"n","splitByCid":1,"rewards":[{"posMin":1,"posMax":2,"reward":{"x":1}}]})",
       "per-clan leaderboards should have no rewards"},
      {R"({"name":"n","splitByCid":1,"entityType":"Clan"})", "only player leaderboards can be per-clan"},
      {R"({"name":"n","entityType":"DefName","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1}}]})",
       "kDefName leaderboards should have no rewards"},
      {R"({"name":"n","visibleTime":{"start":0,"end":5}})", ""},
      {R"({"name":"n","visibleTime":{"start":5,"end":5}})", "visibleTime is invalid"},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2}]})", "reward is empty"},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1},"timeBoundReward":"t"}]})", ""},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1},"timeBoundReward":"t","gameModule":"classic"}]})",
       "timeBoundReward is not supported in game modules"},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1},"timeBoundReward":"t","gameModule":"mars"}]})",
       "timeBoundReward is not supported in game modules"},
      {R"({"name":"n","splitByLeague":1})",
       "Option 'splitByLeague' is not supported for leaderboard 'n'. Only Ranked (+China) and ClanWar/ClanPvp "
       "leaderboards can do that."},
      {R"({"name":"n","splitByLeague":1,"splitBySeason":1,"expirationCondition":"ClanwarSeason"})", ""},
      {R"({"name":"n","resetDataWhenExpires":1,"splitBySeason":1,"expirationCondition":"ClanwarSeason"})",
       "can't reset seasonal leaderboards"},
  };
  for (const Case& c : cases) {
    LeaderboardDesc desc;
    desc.ReadFromDict(FromJson(c.json));
    StaticString512_t error;
    // Check() must not leave old text in the buffer: the rows that expect no error would otherwise
    // get "stale" back.
    error = "stale";
    EXPECT_STREQ(desc.Check(error).c_str(), c.error) << c.json;
  }
}

// Covers how the validity of the reward itself combines with the leaderboard's own rules. With the
// fake definitions in place, a reward holding `invalid` is refused and one holding `x` is
// accepted.
TEST(LeaderboardDescCheck, RewardsGoThroughTheirOwnCheck) {
  FakeGameDefinitions defs;
  struct Case {
    const char* json;
    const char* error;
  };
  // The rows fix the order of the rules. A position of 0 is reported before the reward's content
  // is looked at, and bad content is reported before the rule about time-bound rewards in game
  // modules. The index in `reward[1]` counts from zero, so it means the second reward, unlike the
  // numbers of leaderboards and routes, which start at one.
  const Case cases[] = {
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1}},{"posMin":3,"posMax":4,"reward":{"x":1}}]})",
       ""},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"x":1}},{"posMin":3,"posMax":4,"reward":{"invalid":1}}]})",
       "reward[1]: LeaderboardDesc: reward is not valid\n"},
      // The first failing rule of the first failing reward ends the check.
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":0,"reward":{"invalid":1}},{"posMin":3,"posMax":4,"reward":{"invalid":1}}]})",
       "reward.posMin == 0 || reward.posMax == 0"},
      {R"({"name":"n","rewards":[{"posMin":1,"posMax":2,"reward":{"invalid":1},"timeBoundReward":"t","gameModule":"mars"}]})",
       "reward[0]: LeaderboardDesc: reward is not valid\n"},
  };
  for (const Case& c : cases) {
    LeaderboardDesc desc;
    desc.ReadFromDict(FromJson(c.json));
    StaticString512_t error;
    EXPECT_STREQ(desc.Check(error).c_str(), c.error) << c.json;
  }
}

// A route for an event that is also a ranked event must lead to a leaderboard of the same name.
// Here `season_ranked` goes to `other`, which is a fault only as long as the ranked events table
// knows that event.
TEST_F(LeaderboardsSettingsTest, RankedEventRoutes) {
  // The live ranked events table names the event; the fixture drops it again.
  RankedEvents* table = static_cast<RankedEvents*>(DataStorage::FindByKey("ranked_events")->instance);
  // Changes the live instance in place, without SetData(), because the leaderboard check looks the
  // event up there.
  table->events.EmplaceBack().name = SharedString("season_ranked");
  LeaderboardsSettings s;
  // The route has no update type, and the check that passes below shows that leaving it out is
  // allowed.
  s.ReadFromDict(
      FromJson(R"({"leaderboards":[{"name":"other"}],"routes":[{"eventName":"season_ranked","lbName":"other"}]})"));
  String errors;
  EXPECT_FALSE(s.Validate(errors));
  EXPECT_STREQ(errors.c_str(), "Route 1: leaderboard name differs from rankedEvent name 'season_ranked'\n");
  // The settings stay as they are and only the table changes. The second check then passes, which
  // shows that the table is consulted on each call.
  table->events.Clear();
  // Drops the message of the first check, so that a failure below prints only its own.
  errors = String();
  EXPECT_TRUE(s.Validate(errors)) << errors.c_str();

  Dict out;
  // Set only after both checks, as an invalid type would be a fault of its own. It is written as
  // an empty name, not left out.
  s.routes[0].updateType = kLeaderboardUpdateTypeInvalid;
  s.routes[0].WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"eventName":"season_ranked","lbName":"other","updateType":""})");
}

// Reads a good document, writes it, reads the result into a second object and checks that one.
// This proves that the written form can be read and still keeps the rules, but it does not compare
// the two objects field by field, so a value lost without breaking a rule would go unnoticed.
TEST(LeaderboardsSettingsRoundTrip, WrittenFormChecksAgain) {
  LeaderboardsSettings s;
  s.ReadFromDict(settingstest::ReadFixture("leaderboards_settings.json"));
  Dict out;
  s.WriteToDict(out);
  LeaderboardsSettings again;
  again.ReadFromDict(out);
  String errors;
  // Prints the written document along with the errors, as the fixture file alone would not show
  // what the second object was read from.
  EXPECT_TRUE(again.Validate(errors)) << errors.c_str() << "\n" << settingstest::Json(out);
}

}  // namespace
}  // namespace GameShared_LeaderboardsSettings_test
