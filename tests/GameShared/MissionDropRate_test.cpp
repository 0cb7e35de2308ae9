// Mission drop rates: checks against the mission table, the rate lookup and the written form.
#include "GameShared/MissionDropRate.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "FakeGameDefinitions.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "SettingsTestSupport.h"

namespace GameShared_MissionDropRate_test {
namespace {

using namespace settingstest;

// Judges drop rates per mission and resource against a small mission table that the fixture fills
// before each test. Documents and hand-built entries pass through validation, which gathers all
// the faults it finds where other settings stop at the first. The table is part of the shared game
// definitions, so a test can remove it to see every mission become unknown. Lookup and writing are
// tried on a document that is known to be good.
class MissionDropRateTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.missions.PushBack({SharedString("pve_mission_a"), true});
    defs.missions.PushBack({SharedString("pve_mission_b"), false});
  }
  FakeGameDefinitions defs;
};

TEST_F(MissionDropRateTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"mission_drop_rate", "mission_drop_rate.json", true, ""},
      {"mission_drop_rate", "empty_settings_object.json", true, ""},
      {"mission_drop_rate", "mission_drop_rate_bad.json", false,
       "MissionDropRate: Negative resource Supply rate -0.500000 in mission 'pve_mission_a'.\n"
       "MissionDropRate: Unknown mission 'unknown_mission'.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(MissionDropRateTest, DuplicatesAndNotNumbers) {
  MissionDropRate s;
  // Three entries with one name give three reports, one for each pair: 0 with 1, 0 with 2 and 1
  // with 2.
  for (u32 i = 0; i < 3; ++i) s.entries.EmplaceBack().mission = SharedString("pve_mission_a");
  // NaN is not below zero, but it must still be refused, and it is reported with the wording used
  // for negative rates.
  s.entries[2].rate[ResourceTypeByName("Gasoline")] = std::numeric_limits<f32>::quiet_NaN();
  String errors;
  EXPECT_FALSE(s.Validate(errors));
  // Each earlier entry reports each later one.
  EXPECT_STREQ(errors.c_str(),
               "MissionDropRate: Duplicate mission 'pve_mission_a' settings.\n"
               "MissionDropRate: Duplicate mission 'pve_mission_a' settings.\n"
               "MissionDropRate: Duplicate mission 'pve_mission_a' settings.\n"
               "MissionDropRate: Negative resource Gasoline rate nan in mission 'pve_mission_a'.\n");

  // Text stops past what a report keeps; the result still counts every fault.
  MissionDropRate many;
  // 2000 equal names make 1,999,000 pairs. Without a stop, the text would grow by one message for
  // each of them.
  for (u32 i = 0; i < 2000; ++i) many.entries.EmplaceBack().mission = SharedString("pve_mission_b");
  String manyErrors;
  EXPECT_FALSE(many.Validate(manyErrors));
  // The bound is looser than the size of a report, since the last message added may run past the
  // limit.
  EXPECT_LT(manyErrors.Length(), 600u);
  EXPECT_EQ(std::string(manyErrors.c_str()).rfind("MissionDropRate: Duplicate mission 'pve_mission_b' settings.\n", 0),
            0u);

  // Without the mission table every mission is unknown.
  GameDefinitions::Install(nullptr);
  // The same document passes in FixtureChecks, so the missing table alone causes the failure.
  const auto [ok, report] = CheckDoc<MissionDropRate>(ReadFixture("mission_drop_rate.json"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(report,
            "MissionDropRate: Unknown mission 'pve_mission_a'.\nMissionDropRate: Unknown mission 'pve_mission_b'.\n");
}

TEST_F(MissionDropRateTest, RatesAndWrittenForm) {
  MissionDropRate s;
  s.ReadFromDict(ReadFixture("mission_drop_rate.json"));
  ASSERT_EQ(s.entries.Size(), 2u);  // a value that is no object is skipped
  const SharedString a("pve_mission_a");
  EXPECT_EQ(s.Rate(a, ResourceTypeByName("Supply")), 2.0f);
  EXPECT_EQ(s.Rate(a, ResourceTypeByName("Platinum")), 0.5f);
  // A mission that has an entry but no rate for this resource gets 1, the neutral multiplier, as
  // do a mission with an empty entry and a name that has no entry.
  EXPECT_EQ(s.Rate(a, ResourceTypeByName("ClassicMoney")), 1.0f);
  EXPECT_EQ(s.Rate(SharedString("pve_mission_b"), 0), 1.0f);
  EXPECT_EQ(s.Rate(SharedString("not_a_mission_entry"), 0), 1.0f);

  // NaN has no form in JSON. The value is left out when writing, but its mission stays as an empty
  // object, so the entry itself is not lost.
  s.entries[1].rate[0] = std::numeric_limits<f32>::quiet_NaN();  // not written
  Dict out;
  s.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"pve_mission_a":{"Platinum":0.500,"Supply":2.000},"pve_mission_b":{}})");
}

}  // namespace
}  // namespace GameShared_MissionDropRate_test
