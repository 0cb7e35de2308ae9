// Leviathan reward settings: the first failing rule is the report, and the three difficulty entries.
#include "GameShared/LeviathanSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "SettingsTestSupport.h"

namespace GameShared_LeviathanSettings_test {
namespace {

using namespace settingstest;
using LeviathanSettingsTest = StoragesTest;

// Runs reward settings through two routes: whole documents checked for pass or fail plus the exact
// report, and a settings object read, validated and written by hand. Fixture documents go through
// the storage registered under their key, while the rule table builds its documents in code and
// checks them with CheckDoc. Reports are compared as whole strings, so both the wording and the
// order in which rules are tried are fixed here. The last test reuses a single object, and its
// steps depend on what the earlier reads left in it.
TEST_F(LeviathanSettingsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"leviathan_settings", "leviathan_settings.json", true, ""},
      {"leviathan_settings", "empty_settings_object.json", false, "avgDamageDiv must be possitive"},
      // Entries the array does not give keep zero divisors.
      {"leviathan_settings", "leviathan_settings_short.json", false, "avgDamageDiv must be possitive"},
  };
  CheckFixtures(cases);
}

// The first two difficulty entries stay good and only the third varies, so a row also proves that
// the check reaches the last entry. Rows with two faults pin the order of the rules: with
// avgLifeTimeDiv 0 and killMult -1 the report names killMult, so that rule is tried before the
// avgLifeTimeDiv one.
TEST_F(LeviathanSettingsTest, FirstFailingRule) {
  const std::string good = R"({"killMult":1,"avgLifeTimeDiv":1,"avgDamageDiv":1,"pointsToReward":1,"battleMult":1})";
  const struct {
    const char* entry;  // the third difficulty entry
    // Extra members placed after the difficultyParams array. A non-empty text has to begin with a
    // comma, because it is pasted directly behind the closing bracket.
    const char* scalars;
    // The exact text expected. An empty string means the document must pass, so no separate flag
    // is kept.
    const char* report;
  } cases[] = {
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", "", ""},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":0})", "", "avgDamageDiv must be possitive"},
      {R"({"avgLifeTimeDiv":0,"avgDamageDiv":1,"killMult":-1})", "", "killMult must be non negative"},
      {R"({"avgLifeTimeDiv":0,"avgDamageDiv":1,"battleMult":-0.1})", "", "battleMult must be non negative"},
      {R"({"avgLifeTimeDiv":0,"avgDamageDiv":1})", "", "avgLifeTimeDiv must be possitive"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1,"pointsToReward":-1})", "", "rewardConversion must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"maxBattleValue":0.99,"maxKillValue":0)",
       "maxBattleValue must be not lesser than 1.0"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"maxKillValue":0.5)",
       "maxKillValue must be not lesser than 1.0"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"minDamageValue":-1)", "minDamageValue must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"maxDamageValue":-1)", "maxDamageValue must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"minLifeTimeValue":-1)",
       "minLifeTimeValue must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"maxLifeTimeValue":-1)",
       "maxLifeTimeValue must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"minWinRateValue":-1)", "minWinRateValue must be non negative"},
      {R"({"avgLifeTimeDiv":1,"avgDamageDiv":1})", R"(,"valueToPoints":-1)", "valueToPoints must be non negative"},
  };
  for (const auto& c : cases) {
    const std::string json =
        R"({"data":{"difficultyParams":[)" + good + "," + good + "," + c.entry + "]" + c.scalars + "}}";
    // Each row starts from a fresh document, so a value set by one row cannot reach the next.
    const auto [ok, report] = CheckDoc<LeviathanSettings>(FromJson(json.c_str()));
    // A zero first character means an empty report. For the 0.99 row the text is not empty, so ok
    // must be false.
    EXPECT_EQ(ok, c.report[0] == 0) << json;
    EXPECT_EQ(report, c.report) << json;
  }
}

TEST_F(LeviathanSettingsTest, ReadsThreeEntriesAndWritesBack) {
  LeviathanSettings s;
  s.ReadFromDict(ReadFixture("leviathan_settings.json"));
  // Index 2 is the last entry held; a longer array in the document must neither overwrite it nor
  // fail the read.
  EXPECT_EQ(s.data.difficultyParams[2].avgDamageDiv, 12000.0f);  // the fourth element is not read
  EXPECT_EQ(s.data.maxBattleValue, 1.0f);
  EXPECT_EQ(s.data.maxKillValue, 1.5f);  // missing: the default
  EXPECT_EQ(s.data.valueToPoints, 20000.0f);

  String errors;
  EXPECT_TRUE(s.Validate(errors)) << errors.c_str();
  // A value that is not a number fails the bound it is held to.
  s.data.minWinRateValue = std::numeric_limits<f32>::quiet_NaN();
  // A comparison with NaN is false, so a rule written as "value < 0 is bad" would let it through.
  // This expects the bound to be tested in a form that NaN fails.
  EXPECT_FALSE(s.Validate(errors));
  EXPECT_STREQ(errors.c_str(), "minWinRateValue must be non negative");

  // Reading into the used object must bring back defaults instead of keeping old values. The NaN
  // in minWinRateValue is written below as 0.250, and valueToPoints goes from 20000 to 10000,
  // though this document names neither.
  s.ReadFromDict(FromJson(R"({"data":{"difficultyParams":[{"killMult":2}]}})"));
  EXPECT_EQ(s.data.difficultyParams[0].killMult, 2.0f);
  EXPECT_EQ(s.data.difficultyParams[0].battleMult, 0.1f);
  // The second entry is missing from the array, yet it gets the battleMult default of 0.1 just as
  // the first does. The multiplier and divisors without a default of their own become 0.
  EXPECT_EQ(s.data.difficultyParams[1].battleMult, 0.1f);
  EXPECT_EQ(s.data.difficultyParams[1].killMult, 0.0f);

  Dict out;
  s.WriteToDict(out);
  // Fixes the order of the members, the three decimals and the count of three entries, even though
  // the document that was read gave one.
  EXPECT_EQ(
      Json(out),
      R"({"data":{"difficultyParams":[)"
      R"({"killMult":2.000,"avgLifeTimeDiv":0.000,"avgDamageDiv":0.000,"pointsToReward":0.000,"battleMult":0.100},)"
      R"({"killMult":0.000,"avgLifeTimeDiv":0.000,"avgDamageDiv":0.000,"pointsToReward":0.000,"battleMult":0.100},)"
      R"({"killMult":0.000,"avgLifeTimeDiv":0.000,"avgDamageDiv":0.000,"pointsToReward":0.000,"battleMult":0.100}],)"
      R"("maxBattleValue":1.250,"maxKillValue":1.500,"minDamageValue":0.250,"maxDamageValue":2.000,)"
      R"("minLifeTimeValue":0.250,"maxLifeTimeValue":2.000,"minWinRateValue":0.250,"valueToPoints":10000.000}})");
}

}  // namespace
}  // namespace GameShared_LeviathanSettings_test
