// Hangar visitors, faction war periods, queue A/B tests, review requests and the lore schedule: their
// checks from fixture files and how they read.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/ContentScheduleSettings.h"
#include "GameShared/SettingsFields.h"
#include "SettingsTestSupport.h"

namespace GameShared_ContentScheduleSettings_test {
namespace {

using namespace settingstest;

// Defines the four queues that the A/B test fixtures may name. The bad fixture also names q_zz,
// which is left undefined here and is therefore reported as no such queue.
class ContentScheduleTest : public StoragesTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, before any definitions are added.
    StoragesTest::SetUp();
    for (const char* q : {"q_a", "q_b", "q_c", "q_d"}) defs.AddDef(DefKind::Queue, q);
  }
  FakeGameDefinitions defs;
};

// Faction war periods must number five, and each must end at the very millisecond the next one
// starts. The mismatch in the fixture is an overlap of 86399999 ms, so overlaps are refused as
// well as gaps. Lore chapters that share a name are each reported, and the page checks still run
// for both, which is why the same three lines appear twice.
TEST_F(ContentScheduleTest, Checks) {
  const FixtureCase cases[] = {
      {"hangar_visitor_data", "hangar_visitor_data.json", true, ""},
      {"hangar_visitor_data", "hangar_visitor_data_bad.json", false,
       "One of the visitor def name are empty.\n"
       "Wrong time interval in 'Trader'.\n"
       "Smuggler: reward is not valid\n"
       "Wrong time interval in 'Ghost'.\n"},
      {"faction_war", "faction_war.json", true, ""},
      {"faction_war", "faction_war_four.json", false, "should be 5 periods"},
      {"faction_war", "faction_war_gap.json", false,
       "period[2].endTime != period[3].startTime (1717459200000 != 1717372800001)\n"},
      {"mm_queue_ab_test", "mm_queue_ab_test.json", true, ""},
      {"mm_queue_ab_test", "mm_queue_ab_test_bad.json", false,
       "MmQueueAbTestSettings. Duplicates are not allowed: 'q_a'.\n"
       "MmQueueAbTestSettings. Duplicates are not allowed: 'q_a'.\n"
       "MmQueueAbTestSettings. Can't use queue for more than one test: 'q_b'.\n"
       "MmQueueAbTestSettings. At least two queues are required for AB-test.\n"
       "MmQueueAbTestSettings. Can't use queue for more than one test: 'q_b'.\n"
       "MmQueueAbTestSettings. No such queue: 'q_zz'.\n"},
      {"review_request_settings", "review_request_settings.json", true, ""},
      {"review_request_settings", "review_request_settings_empty.json", true, ""},
      {"lore_schedule", "lore_schedule.json", true, ""},
      {"lore_schedule", "lore_schedule_bad.json", false,
       "Duplicate chapter name 'one'.\n"
       "Not continuous 'start' times for pages in chapter one; pages 0 and 1\n"
       "Not continuous 'start' times for pages in chapter one; pages 1 and 2\n"
       "Duplicate chapter name 'one'.\n"
       "Not continuous 'start' times for pages in chapter one; pages 0 and 1\n"
       "Not continuous 'start' times for pages in chapter one; pages 1 and 2\n"},
  };
  CheckFixtures(cases);
}

TEST_F(ContentScheduleTest, ReviewConditionsGoThroughTheInstalledCheck) {
  InstallConditionCheck([](const Condition& c, const char* context, String& errors) {
    errors.AppendFormat("%s: %s\n", context, ConditionFieldName(c.field));
    return false;
  });
  const FixtureCase cases[] = {
      {"review_request_settings", "review_request_settings.json", false, "ReviewRequestCondition: pvp_battles\n"},
  };
  CheckFixtures(cases);
  // The installed check is global and would outlive this test, making later review request checks
  // fail.
  InstallConditionCheck(nullptr);
}

TEST_F(ContentScheduleTest, Reads) {
  FactionWarConfig war;
  war.ReadFromDict(ReadFixture("faction_war.json"));
  ASSERT_EQ(war.periods.Size(), 5u);
  EXPECT_EQ(Settings::ReadLong(war.periods[0].rewardIfFactionWins[1].data, "money"), 2);  // the third is dropped

  MmQueueAbTestContainer ab;
  ab.ReadFromDict(ReadFixture("mm_queue_ab_test.json"));
  ASSERT_EQ(ab.tests.Size(), 2u);
  // Whether a threshold was given is kept apart from its value, so a missing one cannot be
  // mistaken for a threshold of 0.
  EXPECT_TRUE(ab.tests[0].hasFrustrationThreshold);
  EXPECT_EQ(ab.tests[0].frustrationThreshold, 12);
  EXPECT_EQ(ab.tests[0].minRegistrationTime, 1704067200000);
  EXPECT_FALSE(ab.tests[1].hasFrustrationThreshold);  // null is absent
  Dict out;
  ab.WriteToDict(out);
  // Optional values that were not given are left out when writing: the second test has neither a
  // threshold nor a registration time. The time goes out as ISO text although it is held in
  // milliseconds.
  EXPECT_EQ(Json(out),
            R"({"tests":[{"isEnabled":1,"seed":7,"queues":["q_a","q_b"],"frustrationThreshold":12,)"
            R"("minRegistrationTime":"2024-01-01T00:00:00Z"},{"isEnabled":0,"seed":0,"queues":["q_c","q_d"]}]})");

  HangarVisitorDataContainer visitors;
  visitors.ReadFromDict(ReadFixture("hangar_visitor_data.json"));
  // The list size is checked fatally because both rewards are indexed next.
  ASSERT_EQ(visitors.hangarVisitorsData[1].rewards.Size(), 2u);
  EXPECT_EQ(visitors.hangarVisitorsData[1].rewards[0].weight, 1);  // absent: 1
  EXPECT_EQ(visitors.hangarVisitorsData[1].rewards[1].weight, 3);

  LoreScheduleContainer lore;
  lore.ReadFromDict(ReadFixture("lore_schedule_bad.json"));
  // A page whose start cannot be read keeps its place with time 0 instead of being dropped, so the
  // page numbers in error messages still match the file.
  EXPECT_EQ(lore.chapters[0].pages[2], 0);  // not a time
  // Starts an empty document, otherwise the A/B tests written above would still be in it.
  out = Dict();
  lore.WriteToDict(out);
  LoreScheduleContainer again;
  again.ReadFromDict(out);
  EXPECT_EQ(again.chapters[1].pages[0], lore.chapters[1].pages[0]);
  // The page compared above lies before 1970, so its time is negative. This makes sure the round
  // trip really covered a negative time.
  EXPECT_LT(lore.chapters[1].pages[0], 0);
}

}  // namespace
}  // namespace GameShared_ContentScheduleSettings_test
