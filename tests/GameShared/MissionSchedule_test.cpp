// Mission schedules: the windows of periodic intervals, how intervals read and write, and the check
// from fixture files.
#include <gtest/gtest.h>

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "FakeGameDefinitions.h"
#include "GameShared/MissionSchedule.h"
#include "SettingsTestSupport.h"

namespace GameShared_MissionSchedule_test {
namespace {

using namespace settingstest;

// Compares mission windows, interval texts and whole schedules with times written as ISO text,
// which this helper turns into milliseconds. Intervals hold their times in minutes while windows
// are given in milliseconds, so the tests divide by 60000 when they fill an interval but not when
// they state a result. Window cases call the interval directly, and the schedule checks go through
// the registered storage with two missions from the fixture. A text that does not parse fails the
// test and yields 0.
i64 At(const char* iso) {
  i64 ms = 0;
  EXPECT_TRUE(ParseIsoDateTime(StringView(iso), ms)) << iso;
  return ms;
}

class MissionScheduleTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    // The flag tells whether a mission is on by default. One of each is needed, because enable
    // intervals make sense only for night_raid and disable intervals only for harvest.
    defs.missions.PushBack({SharedString("night_raid"), false});
    defs.missions.PushBack({SharedString("harvest"), true});
  }
  FakeGameDefinitions defs;
};

TEST_F(MissionScheduleTest, Windows) {
  MissionTimeInterval daily;
  // Minutes since 1970 fit in 32 bits, where milliseconds would not. This interval opens at 10:00
  // each day and lasts two hours.
  daily.start = i32(At("2024-01-01T10:00:00Z") / 60000);
  daily.duration = 120;
  daily.period = 1440;
  MissionTimeInterval ending = daily;
  // The end falls inside the window of the tenth, one hour after it opens, so that window is cut
  // to 11:00 and none follows it.
  ending.end = i32(At("2024-01-10T11:00:00Z") / 60000);
  MissionTimeInterval once;
  // No period and no duration: a single window that runs from start to end.
  once.start = daily.start;
  once.end = i32(At("2024-01-02T00:00:00Z") / 60000);
  MissionTimeInterval overlapping = daily;  // a period shorter than the window: always on
  overlapping.duration = 180;
  overlapping.period = 120;
  const struct {
    const MissionTimeInterval* interval;
    const char* now;
    // 0 while a window is open, otherwise the time the next one opens, or kNever when there is
    // none left.
    i64 nextStart;
    // 0 when no window applies. At the exact closing time it still holds that time while nextStart
    // already names the next window, so at 12:00:00 both are set; by 15:00 it is 0.
    i64 windowEnd;
  } cases[] = {
      {&daily, "2024-01-01T09:59:00Z", At("2024-01-01T10:00:00Z"), 0},
      {&daily, "2024-01-05T11:59:00Z", 0, At("2024-01-05T12:00:00Z")},
      {&daily, "2024-01-05T12:00:00Z", At("2024-01-06T10:00:00Z"), At("2024-01-05T12:00:00Z")},
      {&daily, "2024-01-05T15:00:00Z", At("2024-01-06T10:00:00Z"), 0},
      {&ending, "2024-01-09T11:30:00Z", 0, At("2024-01-09T12:00:00Z")},
      {&ending, "2024-01-10T10:30:00Z", 0, At("2024-01-10T11:00:00Z")},
      {&ending, "2024-01-10T11:00:00Z", kNever, At("2024-01-10T11:00:00Z")},
      {&ending, "2024-01-10T11:01:00Z", kNever, 0},
      {&once, "2024-01-01T10:00:00Z", 0, At("2024-01-02T00:00:00Z")},
      {&once, "2024-01-01T23:59:59Z", 0, At("2024-01-02T00:00:00Z")},
      {&overlapping, "2024-03-01T00:00:00Z", 0, kNever},
  };
  for (const auto& c : cases) {
    const MissionTimeInterval::Window w = c.interval->GetWindow(At(c.now));
    EXPECT_EQ(w.nextStart, c.nextStart) << c.now;
    EXPECT_EQ(w.windowEnd, c.windowEnd) << c.now;
  }
}

TEST_F(MissionScheduleTest, IntervalTexts) {
  EXPECT_EQ(ParseTimeSpanMinutes("1h30m"), 90);
  EXPECT_EQ(ParseTimeSpanMinutes("90"), 0);  // no unit: logged, not set
  EXPECT_EQ(ParseTimeSpanMinutes(""), 0);
  EXPECT_EQ(ParseTimeSpanMinutes(nullptr), 0);
  // Nine days of 1440 minutes.
  EXPECT_EQ(ParseTimeSpanMinutes("1w2d"), 12960);
  MissionTimeInterval t;
  t.ReadFromDict(FromJson(R"({"start":"2024-01-01T10:00:30Z","duration":"1h30m","period":90,"end":"soon"})"));
  // The 30 seconds are dropped, not rounded.
  EXPECT_EQ(t.start, i32(At("2024-01-01T10:00:00Z") / 60000));  // whole minutes
  // Text that is not a date leaves the end at 0, which is how an interval without an end is held,
  // so it is not written below either.
  EXPECT_EQ(t.end, 0);
  EXPECT_EQ(t.duration, 90);
  EXPECT_EQ(t.period, 0);  // a number is not a span text
  Dict out;
  t.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"start":"2024-01-01T10:00:00Z","duration":"1h30m"})");
  out = Dict();
  MissionTimeInterval().WriteToDict(out);
  // The start is written even at 0, while the end, duration and period are left out when they are
  // 0.
  EXPECT_EQ(Json(out), R"({"start":"1970-01-01T00:00:00Z"})");
}

// Faults add up in one report, and their order is part of the expectation. Some messages end
// without a line break, so in the last case two of them run together in the expected text.
TEST_F(MissionScheduleTest, Checks) {
  const FixtureCase cases[] = {
      {"mission_schedule", "mission_schedule.json", true, ""},
      {"mission_schedule", "mission_schedule_bad.json", false,
       "Invalid mission name 'nowhere'.\n"
       "Mission harvest is enabled by default. Signing enable intervals to it is pointless.\n"
       "Periodic interval for mission 'harvest' lacks a start date.\n"
       "Mission 'night_raid' has invalid time interval. Start date should precede end date.\n"
       "Mission 'night_raid' has invalid time interval. Start date should precede end date.\n"
       "Mission 'night_raid' has invalid time interval. 'duration' should not be longer than 'period'."},
      {"mission_schedule", "mission_schedule_twice.json", false,
       "Mission 'night_raid' has periodic intervals with 0 duration."
       "All time intervals for mission 'night_raid' should be declared within a single item.\n"
       "Mission night_raid is disabled by default. Signing disable intervals to it is pointless.\n"
       "All time intervals for mission 'night_raid' should be declared within a single item.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(MissionScheduleTest, ContainerWritesBack) {
  MissionScheduleContainer s;
  s.ReadFromDict(ReadFixture("mission_schedule.json"));
  ASSERT_EQ(s.defaultHelicopterMissionSchedule.Size(), 1u);
  // One week: 7 times 1440 minutes.
  EXPECT_EQ(s.defaultHelicopterMissionSchedule[0].enableIntervals[0].period, 10080);
  Dict out;
  s.WriteToDict(out);
  MissionScheduleContainer again;
  again.ReadFromDict(out);
  Dict twice;
  again.WriteToDict(twice);
  // Compares the first written form with the second, not with the fixture, so another spelling of
  // the same span in the fixture does no harm, but a value lost or changed on reading back does.
  EXPECT_EQ(Json(out), Json(twice));
  // Visibility intervals hold their times in milliseconds, so there is no division here, unlike
  // the enable intervals.
  EXPECT_EQ(again.schedules[0].outOfScheduleVisibilityIntervals[0].end, At("2024-01-02T00:00:00Z"));
}

}  // namespace
}  // namespace GameShared_MissionSchedule_test
