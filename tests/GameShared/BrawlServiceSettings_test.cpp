// Brawl service settings: checks from fixture files and the slot reading.
#include "GameShared/BrawlServiceSettings.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"

namespace GameShared_BrawlServiceSettings_test {
namespace {

using namespace settingstest;
using BrawlServiceSettingsTest = StoragesTest;

TEST_F(BrawlServiceSettingsTest, FixtureChecks) {
  // The settings also pass when the file is the empty one. The last file exceeds only the exhibit
  // limit, so that check is seen apart from the others.
  const FixtureCase cases[] = {
      {"brawl_service_settings", "brawl_service_settings.json", true, ""},
      {"brawl_service_settings", "brawl_service_settings_empty.json", true, ""},
      {"brawl_service_settings", "brawl_service_settings_bad.json", false,
       "BrawlServiceSettings: Error in brawl slot '1'. activeBrawlRefreshInterval equals zero, service will be "
       "refreshed every frame.\n"
       "BrawlServiceSettings: maxBrawlsExhibited must be not more than 1000.\n"
       "BrawlServiceSettings: popularityDecay value must belong to [0, 1] interval."},
      {"brawl_service_settings", "brawl_service_settings_too_many.json", false,
       "BrawlServiceSettings: maxBrawlsExhibited must be not more than 1000.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(BrawlServiceSettingsTest, FirstThreeSlotsOnly) {
  BrawlServiceSettings s;
  s.ReadFromDict(ReadFixture("brawl_service_settings.json"));
  EXPECT_EQ(s.data.refreshParams[0].firstActiveBrawlRefreshTime, 1714564800000);
  EXPECT_EQ(s.data.refreshParams[0].params.age, 604800);
  EXPECT_EQ(s.data.refreshParams[1].params.samplesCount, 2);
  // This file passes in FixtureChecks although the slot's interval is 0, so a zero interval alone
  // does not make a slot an error.
  EXPECT_EQ(s.data.refreshParams[2].activeBrawlRefreshInterval, 0);  // the fourth element is not read
  EXPECT_EQ(s.data.analyticsAdditionalSampleCount, 20);

  // Reads into the object that still holds the first file. An element that is no table gives a
  // blank slot, and slots missing from the list are reset too, so nothing from the earlier read
  // remains.
  s.ReadFromDict(FromJson(R"({"data":{"refreshParams":[7]}})"));
  EXPECT_EQ(s.data.refreshParams[0].params.samplesCount, 0);
  EXPECT_EQ(s.data.refreshParams[1].firstActiveBrawlRefreshTime, 0);
  Dict out;
  s.WriteToDict(out);
  BrawlServiceSettings again;
  again.ReadFromDict(out);
  String errors;
  EXPECT_TRUE(again.Validate(errors));
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text. A refresh time of 0 is written as an empty string, and reading it back still
  // gives settings that pass.
  EXPECT_EQ(Json(out).rfind(R"({"data":{"refreshParams":[{"firstActiveBrawlRefreshTime":"",)", 0), 0u) << Json(out);
}

}  // namespace
}  // namespace GameShared_BrawlServiceSettings_test
