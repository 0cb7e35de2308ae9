// Resource versions and contest settings: their checks from fixture files.
#include <gtest/gtest.h>

#include "GameShared/ContestSettings.h"

#include "Core/FileSystem/TempDir.h"
#include "FakeGameDefinitions.h"
#include "GameShared/ResourceVersionStorage.h"
#include "SettingsTestSupport.h"

namespace GameShared_EventSettings_test {
namespace {

using namespace settingstest;
using EventSettingsTest = StoragesTest;

// Runs the fixtures through the check, then installs the good one and reads it back by resource
// number and as JSON.
TEST_F(EventSettingsTest, ResourceVersionChecks) {
  const FixtureCase cases[] = {
      {"resource_version", "resource_version.json", true, ""},
      {"resource_version", "resource_version_not_temporary.json", false,
       "ResourceVersion: cannot change version for the resource 'Gasoline' since it's not a temporary event "
       "resource.\n"
       "ResourceVersion: cannot change version for the resource 'Platinum' since it's not a temporary event "
       "resource.\n"},
      {"resource_version", "resource_version_unknown_name.json", false,
       "ResourceVersion: unknown resource 'HaloweenMoney'.\n"},
  };
  CheckFixtures(cases);
  // A storage without entries is valid, so having no versions to change is not a fault.
  ResourceVersionStorage empty;
  String errors;
  EXPECT_TRUE(empty.Validate(errors));

  // The 9 here is the version of the storage as a whole. The 9 passed to Version below is the
  // number of a resource, and its answer of 3 comes from the file.
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("resource_version"), ReadFixture("resource_version.json"), 9));
  const auto* versions =
      static_cast<const ResourceVersionStorage*>(DataStorage::FindByKey("resource_version")->instance);
  EXPECT_EQ(versions->Version(9), 3);    // HalloweenMoney
  EXPECT_EQ(versions->Version(20), 12);  // ContestTickets
  // A resource without an entry answers 0 instead of failing.
  EXPECT_EQ(versions->Version(3), 0);
  Dict out;
  versions->WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"versions":{"HalloweenMoney":3,"ContestTickets":12}})");
}

// The expected messages show that the time comparisons are strict. Two stages with the same start
// fail the order check, and a stage starting exactly at the start or finish of its contest fails
// as well.
TEST_F(EventSettingsTest, ContestChecks) {
  const FixtureCase cases[] = {
      {"contest_settings", "contest_settings.json", true, ""},
      {"contest_settings", "contest_settings_eight_stages.json", false,
       "Contest 'long'. Number of stages exceeded optimal capacity. Consider increasing capacity. Current capacity "
       "is 8.\n"
       "Contest 'long'. No such reward desc: 'none_such'.\n"
       "Reward 'big'. Number of stages exceeded optimal capacity. Consider increasing capacity. Current capacity is "
       "8."},
      {"contest_settings", "contest_settings_stage_order.json", false,
       "Contest 'order'. Stage 1 cannot start after stage 2. first.startTime='2024-03-10T00:00:00Z', "
       "other.startTime='2024-03-10T00:00:00Z'.\n"
       "Contest 'order'. No such stage 9 in reward desc 'p'.\n"},
      {"contest_settings", "contest_settings_stage_edges.json", false,
       "Contest 'edges', stage 1. stage.startTime should be greater than contest.startTime. "
       "stage.startTime='2024-03-01T00:00:00Z', contest.startTime='2024-03-01T00:00:00Z'.\n"
       "Contest 'edges', stage 2. stage.startTime should be less than contest.finishTime. "
       "stage.startTime='2024-04-01T00:00:00Z', contest.finishTime='2024-04-01T00:00:00Z'.\n"
       "Contest 'backwards'. StartTime should be less than finishTime. startTime='2024-03-01T00:00:00Z', "
       "finishTime='2024-03-01T00:00:00Z'.\n"},
  };
  CheckFixtures(cases);
}

// Reads a fixture, writes it out and reads that output into a second object, so that the reader
// and the writer are tested against each other.
TEST_F(EventSettingsTest, ContestReadsAndWritesBack) {
  ContestSettings settings;
  settings.ReadFromDict(ReadFixture("contest_settings.json"));
  ASSERT_EQ(settings.contests.Size(), 1u);
  const ContestDesc& c = settings.contests[0];
  // Times are held as milliseconds since 1970 in UTC: this is 2024-03-01T00:00:00Z, the form the
  // output below uses.
  EXPECT_EQ(c.startTime, 1709251200000);
  ASSERT_EQ(c.stages.Size(), 2u);
  // Two stages have to fit in the list's inline storage without an allocation.
  EXPECT_FALSE(c.stages.OnHeap());
  EXPECT_EQ(settings.FindReward(SharedString("spring_prizes"))->stages[1].prizeCoins, 5000);
  Dict out;
  settings.WriteToDict(out);
  ContestSettings again;
  again.ReadFromDict(out);
  String errors;
  // Validates the second object, which proves that the written form is itself acceptable content.
  EXPECT_TRUE(again.Validate(errors)) << errors.c_str();
  EXPECT_EQ(Json(out),
            R"({"contests":[{"name":"spring","rewardName":"spring_prizes","uiName":"ui_spring",)"
            R"("startTime":"2024-03-01T00:00:00Z","finishTime":"2024-04-01T00:00:00Z","stages":[)"
            R"({"stage":1,"startTime":"2024-03-02T00:00:00Z"},{"stage":2,"startTime":"2024-03-15T00:00:00Z"}]}],)"
            R"("rewards":[{"name":"spring_prizes","stages":[{"stage":1,"prizePlaces":10,"prizeCoins":500},)"
            R"({"stage":2,"prizePlaces":3,"prizeCoins":5000}]}]})");
}

TEST_F(EventSettingsTest, ContestLeaderboards) {
  FakeGameDefinitions defs;
  ContestSettings settings;
  // "spring" pays stage 2 twice (the first entry counts) and not stage 3, whose start is past the finish;
  // "summer" names no prize table.
  settings.ReadFromDict(
      FromJson(R"({"contests":[{"name":"spring","rewardName":"p","startTime":1000,"finishTime":9000,"stages":[)"
               R"({"stage":2,"startTime":2000},{"stage":1,"startTime":3000},{"stage":3,"startTime":9000}]},)"
               R"({"name":"summer","rewardName":"none","startTime":1000,"finishTime":9000,"stages":[{"stage":-4}]}],)"
               R"("rewards":[{"name":"p","stages":[{"stage":1,"prizeCoins":"6000000000"},{"stage":2,"prizeCoins":7},)"
               R"({"stage":2,"prizeCoins":8}]}]})"));
  Vector<LeaderboardDesc> boards;
  // A leftover entry that must be gone afterwards: BuildLeaderboards replaces the list and does
  // not add to it.
  boards.EmplaceBack().name = SharedString("stale");
  LogCapture log;
  settings.BuildLeaderboards(boards);
  struct Expected {
    const char* name;
    i64 visibleStart;
    i64 coins;  // 0: no reward band
  };
  // One board per stage, in the order the stages are listed and not by number, so stage 2 comes
  // before stage 1. The name is built from contest and stage, and a negative number is kept as it
  // is.
  const Expected expected[] = {
      {"Contest.spring.2", 2000, 7},
      {"Contest.spring.1", 3000, 6000000000},
      {"Contest.spring.3", 9000, 0},
      {"Contest.summer.-4", 0, 0},
  };
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(boards.Size(), std::size(expected));
  for (u32 i = 0; i < boards.Size(); ++i) {
    const LeaderboardDesc& lb = boards[i];
    const Expected& e = expected[i];
    EXPECT_EQ(lb.name, SharedString(e.name)) << i;
    EXPECT_EQ(lb.entityType, LET_PLAYER);
    EXPECT_EQ(lb.expirationCondition, LEC_NONE);
    EXPECT_FALSE(lb.splitBySeason);
    // The start comes from the stage and the end from the contest. The stage of "summer" gives no
    // start, which reads as 0.
    EXPECT_EQ(lb.visibleStart, e.visibleStart) << e.name;
    EXPECT_EQ(lb.visibleEnd, 9000) << e.name;
    if (!e.coins) {
      EXPECT_TRUE(lb.rewards.Empty()) << e.name;
      continue;
    }
    // A paid stage has a single band from place 1 to the largest i32, so the same reward covers
    // all places. The 6000000000 coins do not fit in 32 bits and show that the amount stays
    // 64-bit.
    ASSERT_EQ(lb.rewards.Size(), 1u) << e.name;
    EXPECT_EQ(lb.rewards[0].posMin, 1);
    EXPECT_EQ(lb.rewards[0].posMax, 2147483647);
    EXPECT_EQ(Json(lb.rewards[0].reward.data), "{\"money\":" + std::to_string(e.coins) + "}") << e.name;
  }
  // Only the stage that starts at the finish fails its check; it stays in the list.
  u32 errors = 0;
  // Adds 1 for each line at error level. Stage 3 runs from 9000 to 9000 and is the one counted;
  // "summer", from 0 to 9000, passes although it has no reward.
  for (const auto& line : log.lines) errors += line.first == LOG_ERROR;
  EXPECT_EQ(errors, 1u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Error init contest leaderboard: 'visibleTime is invalid'."));

  // Settings without contests leave no leaderboards behind.
  settings.contests.Clear();
  settings.BuildLeaderboards(boards);
  EXPECT_TRUE(boards.Empty());
}

}  // namespace
}  // namespace GameShared_EventSettings_test
