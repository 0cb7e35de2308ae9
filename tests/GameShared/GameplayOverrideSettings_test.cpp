// Gameplay overrides: the check from fixture files, the optional records and number lists as they read
// and write, and the lookup by gameplay.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "SettingsRewrite.h"
#include "SettingsTestSupport.h"

namespace GameShared_GameplayOverrideSettings_test {
namespace {

using namespace settingstest;

// Defines the two gameplay names the check accepts here. Another name in a fixture, including an
// empty one, is reported as invalid.
class GameplayOverrideSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddGameplay("pve_waves", 2);
    defs.AddGameplay("clan_capture");
  }
  FakeGameDefinitions defs;
};

TEST_F(GameplayOverrideSettingsTest, Checks) {
  // Three entries named pve_waves give 2 + 1 + 0 = 3 duplicate lines. The line for
  // no_such_gameplay stands between them because the entries are walked in order: the first
  // pve_waves reports both later ones before that entry is reached, the second reports its one
  // afterwards.
  const FixtureCase cases[] = {
      {"gameplay_override_settings", "gameplay_override_settings.json", true, ""},
      // Each entry reports every later one of its name; a non-object element is an entry without a name.
      {"gameplay_override_settings", "gameplay_override_settings_bad.json", false,
       "Duplicate gameplay name 'pve_waves'.\n"
       "Duplicate gameplay name 'pve_waves'.\n"
       "Invalid gameplay name 'no_such_gameplay'.\n"
       "Duplicate gameplay name 'pve_waves'.\n"
       "Invalid gameplay name ''.\n"},
  };
  CheckFixtures(cases);
  CheckReport report;
  // An object without a settings list is valid too: having no overrides is not an error.
  EXPECT_TRUE(DataStorage::FindByKey("gameplay_override_settings")->validate(FromJson("{}"), report));
}

TEST_F(GameplayOverrideSettingsTest, ReadsOptionalsAndNumberLists) {
  // The defaults matter to readers of the record: the countdown and the respawn limit start at -1,
  // while the pick time starts at 0. Each optional part has a flag of its own that tells an absent
  // value from one that was given.
  GameplayOverrideSettings empty;
  empty.ReadFromDict(FromJson("{}"));
  EXPECT_EQ(empty.countdownDuration, -1.0f);
  EXPECT_EQ(empty.pickCarDuration, 0.0f);
  EXPECT_EQ(empty.maxFreePveRespawns, -1);
  EXPECT_FALSE(empty.hasClanPvpRatingSettings || empty.hasClanPveLeviathanRatingSettings ||
               empty.hasScoreCoeffPartDetachHelicopter);
  Dict written;
  // Optional parts that are not set are left out of the output altogether, while plain fields and
  // empty lists are written even at their defaults.
  empty.WriteToDict(written);
  EXPECT_EQ(Json(written),
            R"({"gameplayName":"","countdownDuration":-1.000,"pickCarDuration":0.000,"maxFreePveRespawns":-1,)"
            R"("captureTime":[],"scoreForWave":[]})");

  GameplayOverrideSettings s;
  // For an optional part null means absent, but another value that is no object, such as 5, makes
  // it present with its default numbers. List numbers are cut to whole ones, 1.9 to 1, and the
  // text "3" is read as 3.
  s.ReadFromDict(FromJson(R"({"clanPvpRatingSettings": null, "clanPveLeviathanRatingSettings": 5,
                              "scoreCoeffPartDetachHelicopter": null, "scoreForWave": [1.9, "3"]})"));
  EXPECT_FALSE(s.hasClanPvpRatingSettings);
  EXPECT_FALSE(s.hasScoreCoeffPartDetachHelicopter);
  ASSERT_TRUE(s.hasClanPveLeviathanRatingSettings);
  EXPECT_EQ(s.clanPveLeviathanRatingSettings.mainScorePart, 0.7f);
  EXPECT_EQ(s.clanPveLeviathanRatingSettings.maxGameDurationSec, 1200.0f);
  ASSERT_EQ(s.scoreForWave.Size(), 2u);
  EXPECT_EQ(s.scoreForWave[0], 1);
  EXPECT_EQ(s.scoreForWave[1], 3);

  // Reads into the object filled above on purpose, to show that nothing of the earlier read
  // survives.
  s.ReadFromDict(FromJson(R"({"clanPvpRatingSettings": 5})"));
  ASSERT_TRUE(s.hasClanPvpRatingSettings);
  EXPECT_EQ(s.clanPvpRatingSettings.victoryCoef, 1.0f);
  EXPECT_EQ(s.clanPvpRatingSettings.minGameDurationSec, 60.0f);
  EXPECT_EQ(s.clanPvpRatingSettings.maxGameDurationSec, 1200.0f);
  EXPECT_FALSE(s.hasClanPveLeviathanRatingSettings);  // a second read starts from nothing
  EXPECT_TRUE(s.scoreForWave.Empty());
}

TEST_F(GameplayOverrideSettingsTest, RoundTripsTheFixture) {
  // Goes through the data storage rather than a local container, because FindLive looks only at
  // the data installed there.
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("gameplay_override_settings"),
                                   ReadFixture("gameplay_override_settings.json"), 3));
  const GameplayOverrideSettings* waves = GameplayOverrideSettingsContainer::FindLive(SharedString("pve_waves"));
  ASSERT_NE(waves, nullptr);
  // Four kill scores leave the record's own room for three and keep their order.
  const auto& kills = waves->clanPveLeviathanRatingSettings.scoreLeviathanKill;
  ASSERT_EQ(kills.Size(), 4u);
  EXPECT_EQ(kills[3], 40);
  Dict out;
  LiveStorage<GameplayOverrideSettingsContainer>("gameplay_override_settings")->WriteToDict(out);
  // What was written is read and written once more and must come out the same, so no field may be
  // lost or changed on the way.
  ExpectRewritesTheSame<GameplayOverrideSettingsContainer>(out);
  // Both searches look for a piece of the text. Floats are written with three decimals, as in
  // -1.000 above, so 0.25 also matches the beginning of 0.250.
  EXPECT_NE(Json(out).find(R"("scoreLeviathanKill":[5,10,20,40])"), std::string::npos) << Json(out);
  EXPECT_NE(Json(out).find(R"("scoreCoeffPartDetachHelicopter":0.25)"), std::string::npos) << Json(out);
}

TEST_F(GameplayOverrideSettingsTest, FindsTheFirstEntryOfAGameplayOnly) {
  GameplayOverrideSettingsContainer c;
  EXPECT_EQ(c.Find(SharedString("pve_waves")), nullptr);
  // Two entries share a name and differ in the respawn count, so the 2 expected below proves that
  // the first one wins and the later 3 is never reached by name.
  c.ReadFromDict(FromJson(R"({"settings": [{"gameplayName": "AllPveGameplay", "maxFreePveRespawns": 1},
                                           {"gameplayName": "pve_waves", "maxFreePveRespawns": 2},
                                           {"gameplayName": "pve_waves", "maxFreePveRespawns": 3}]})"));
  ASSERT_NE(c.Find(SharedString("pve_waves")), nullptr);
  EXPECT_EQ(c.Find(SharedString("pve_waves"))->maxFreePveRespawns, 2);
  EXPECT_EQ(c.Find(SharedString("clan_capture")), nullptr);  // the all-PvE entry answers only its own name
  EXPECT_EQ(c.Find(SharedString("AllPveGameplay"))->maxFreePveRespawns, 1);
}

}  // namespace
}  // namespace GameShared_GameplayOverrideSettings_test
