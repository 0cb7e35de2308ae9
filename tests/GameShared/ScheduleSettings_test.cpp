// Faction war periods, matchmaking A/B tests, review requests and the lore schedule: reading rules,
// round trips and checks.
#include <gtest/gtest.h>

#include "GameShared/Durnvale/MatchmakingQueueDefs.h"
#include "GameShared/FactionWarConfig.h"
#include "GameShared/LoreScheduleContainer.h"
#include "GameShared/MmQueueAbTestContainer.h"
#include "GameShared/ReviewRequestSettings.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settingstest;

// Covers four schedule-like settings documents. Review requests and A/B tests go through the
// generic round trip; faction war periods and lore chapters have their written text compared in
// the reading test instead, because reading or writing can change them. The remaining tests run
// whole documents through CheckDoc and compare full reports, so the order of messages matters as
// well. Queue names are global definitions, set and cleared inside the one test that needs them.
TEST(ScheduleSettings, RoundTrips) {
  const roundtrip::Record condition = {{"field", roundtrip::ENUM, nullptr, {"player_lvl", "active_days"}},
                                       {"op", roundtrip::ENUM, nullptr, {"mod", "=="}},
                                       {"value", roundtrip::INT},
                                       {"result", roundtrip::INT}};
  const roundtrip::Record review = {{"conditions", roundtrip::LIST, &condition}, {"maxRequestCount", roundtrip::INT}};
  roundtrip::Check<ReviewRequestSettings>({{"settings", roundtrip::NESTED, &review}});
  const roundtrip::Record test = {{"isEnabled", roundtrip::FLAG},
                                  {"seed", roundtrip::INT},
                                  {"queues", roundtrip::TEXTS},
                                  {"frustrationThreshold", roundtrip::INT},
                                  {"minRegistrationTime", roundtrip::TIMESTAMP}};
  roundtrip::Check<MmQueueAbTestContainer>({{"tests", roundtrip::LIST, &test}});
}

TEST(ScheduleSettings, ReadingRules) {
  FactionWarConfig war;
  // A period holds exactly two rewards, whatever the input has. One reward leaves the second
  // empty, the third of three is dropped, and an object in place of the list leaves both empty.
  // The written form below shows two entries in each case.
  war.ReadFromDict(FromJson(R"({"periods":[{"endTime":"2024-01-08T00:00:00Z","rewardIfFactionWins":[{"gold":5}]},
      {"rewardIfFactionWins":[{"a":1},{"b":2},{"c":3}]},{"rewardIfFactionWins":{"a":1}}]})"));
  ASSERT_EQ(war.periods.Size(), 3u);
  EXPECT_FALSE(war.periods[0].rewardIfFactionWins[0].IsEmpty());
  EXPECT_TRUE(war.periods[0].rewardIfFactionWins[1].IsEmpty());
  Dict out;
  war.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"periods":[{"startTime":"","endTime":"2024-01-08T00:00:00Z","rewardIfFactionWins":[)"
                       R"({"gold":5},{}]},{"startTime":"","endTime":"","rewardIfFactionWins":[{"a":1},{"b":2}]},)"
                       R"({"startTime":"","endTime":"","rewardIfFactionWins":[{},{}]}]})");

  MmQueueAbTestContainer ab;
  // Zero is a real threshold, so a separate flag records whether one was given. Null counts as not
  // given, and the writer then omits the key, as it does for an unset registration time.
  ab.ReadFromDict(FromJson(R"({"tests":[{"queues":["a","b","c"],"frustrationThreshold":null},
      {"frustrationThreshold":0,"minRegistrationTime":"2023-06-01T00:00:00Z"}]})"));
  ASSERT_EQ(ab.tests.Size(), 2u);
  EXPECT_EQ(ab.tests[0].queues.Size(), 3u);
  EXPECT_FALSE(ab.tests[0].hasFrustrationThreshold);
  EXPECT_TRUE(ab.tests[1].hasFrustrationThreshold);
  out = Dict();
  ab.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"tests":[{"isEnabled":0,"seed":0,"queues":["a","b","c"]},{"isEnabled":0,"seed":0,)"
                       R"("queues":[],"frustrationThreshold":0,"minRegistrationTime":"2023-06-01T00:00:00Z"}]})");

  ReviewRequestSettings review;
  // The settings are expected as an object. Wrapped in a list they are ignored, so the count stays
  // 0 instead of becoming 3.
  review.ReadFromDict(FromJson(R"({"settings":[{"maxRequestCount":3}]})"));
  EXPECT_EQ(review.settings.maxRequestCount, 0);
  EXPECT_TRUE(review.settings.conditions.Empty());

  LoreScheduleContainer lore;
  // Pages keep their place even when unreadable: the number and the text "x" both become time 0.
  // The half second is kept in memory but lost in writing, where 1709287200500 comes out as
  // 10:00:00Z.
  lore.ReadFromDict(FromJson(R"({"chapters":[{"name":"one","pages":[{"start":5000},
      {"start":"2024-03-01T10:00:00.500Z"},"x"]},{"name":"two"}]})"));
  ASSERT_EQ(lore.chapters[0].pages.Size(), 3u);
  EXPECT_EQ(lore.chapters[0].pages[0], 0);  // a number is not a page time
  EXPECT_EQ(lore.chapters[0].pages[1], 1709287200500);
  out = Dict();
  lore.WriteToDict(out);
  EXPECT_EQ(Json(out),
            R"({"chapters":[{"name":"one","pages":[{"start":"1970-01-01T00:00:00Z"},)"
            R"({"start":"2024-03-01T10:00:00Z"},{"start":"1970-01-01T00:00:00Z"}]},{"name":"two","pages":[]}]})");
}

TEST(ScheduleSettings, FactionWarPeriods) {
  // The closing brackets are left off so that the variants below can extend or alter the text. Six
  // dates make five periods, since each end is also the next start.
  std::string five = R"({"periods":[)";
  const char* times[] = {"2024-01-01", "2024-01-08", "2024-01-15", "2024-01-22", "2024-01-29", "2024-02-05"};
  for (int i = 0; i < 5; ++i) {
    five += std::string(i ? "," : "") + R"({"startTime":")" + times[i] + R"(T00:00:00Z","endTime":")" + times[i + 1] +
            R"(T00:00:00Z"})";
  }
  EXPECT_EQ(CheckDoc<FactionWarConfig>(FromJson((five + "]}").c_str())), std::make_pair(true, std::string()));
  // A gap between periods 2 and 3.
  std::string gap = five;
  // The closing brace in the search text singles out the end of period 2, as the same date also
  // starts period 3. Replacing its ten date characters moves that end back one day, which is the
  // difference of 86400000 ms between the two times in the report.
  gap.replace(gap.find("2024-01-22T00:00:00Z\"}"), 10, "2024-01-21");
  EXPECT_EQ(CheckDoc<FactionWarConfig>(FromJson((gap + "]}").c_str())),
            std::make_pair(false,
                           std::string("period[2].endTime != period[3].startTime (1705795200000 != 1705881600000)\n")));
  // Four or six periods: only the count is reported.
  const std::string six = five + R"(,{"startTime":"2024-02-05T00:00:00Z"}]})";
  EXPECT_EQ(CheckDoc<FactionWarConfig>(FromJson(six.c_str())),
            std::make_pair(false, std::string("should be 5 periods")));
  EXPECT_EQ(CheckDoc<FactionWarConfig>(FromJson(R"({"periods":[{},{},{},{}]})")),
            std::make_pair(false, std::string("should be 5 periods")));
}

TEST(ScheduleSettings, AbTestQueues) {
  Vector<SharedString> defined;
  for (const char* q : {"solo", "solo_b", "duo", "duo_b"}) defined.PushBack(SharedString(q));
  MatchmakingQueueDefs::Set(defined);
  // Using solo_b in the first and third tests is reported from both, even though the third is
  // disabled. The repeated 'solo' is reported once for each occurrence, after the conflict between
  // tests, and counts as a duplicate, not as use by two tests. 'ffa' was left out of the
  // definitions above.
  const auto r = CheckDoc<MmQueueAbTestContainer>(FromJson(
      R"({"tests":[{"queues":["solo","solo_b","solo"]},{"queues":["duo"]},{"isEnabled":false,"queues":["duo_b","ffa","solo_b"]}]})"));
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second,
            "MmQueueAbTestSettings. Can't use queue for more than one test: 'solo_b'.\n"
            "MmQueueAbTestSettings. Duplicates are not allowed: 'solo'.\n"
            "MmQueueAbTestSettings. Duplicates are not allowed: 'solo'.\n"
            "MmQueueAbTestSettings. At least two queues are required for AB-test.\n"
            "MmQueueAbTestSettings. No such queue: 'ffa'.\n"
            "MmQueueAbTestSettings. Can't use queue for more than one test: 'solo_b'.\n");
  EXPECT_TRUE(CheckDoc<MmQueueAbTestContainer>(
                  FromJson(R"({"tests":[{"queues":["solo","solo_b"]},{"queues":["duo","duo_b"]}]})"))
                  .first);
  MatchmakingQueueDefs::Clear();
}

TEST(ScheduleSettings, ReviewConditionsAndLorePages) {
  // The first and last conditions are valid, and the three between them give one message each, in
  // order. For 'mod' with value 7, a result of 9 is refused and 3 is accepted.
  const auto review = CheckDoc<ReviewRequestSettings>(FromJson(R"({"settings":{"conditions":[
      {"field":"player_lvl","op":">=","value":10},{"field":"level","op":"<","value":1},
      {"field":"active_days","op":"mod","value":7},{"field":"active_days","op":"mod","value":7,"result":9},
      {"field":"active_days","op":"mod","value":7,"result":3}]}})"));
  EXPECT_FALSE(review.first);
  EXPECT_EQ(review.second,
            "Incorrect condition field ('ReviewRequestCondition').\n"
            "Condition with op 'mod' must have 'result' field ('ReviewRequestCondition').\n"
            "'result' value is bigger than 'value' ('ReviewRequestCondition').\n");

  // Page times must rise strictly within a chapter, so the equal pair in 'two' fails, as does the
  // empty page that follows January 4 in 'three'. A start before 1970 is refused although the next
  // page is later. Chapters are not compared by time: 'two' begins at the moment of the last page
  // of 'one' without a message.
  const auto lore = CheckDoc<LoreScheduleContainer>(FromJson(R"({"chapters":[
      {"name":"one","pages":[{"start":"2024-01-01T00:00:00Z"},{"start":"2024-01-02T00:00:00Z"}]},
      {"name":"two","pages":[{"start":"2024-01-02T00:00:00Z"},{"start":"2024-01-02T00:00:00Z"}]},
      {"name":"one","pages":[{"start":"1969-12-31T00:00:00Z"},{"start":"2024-01-01T00:00:00Z"}]},
      {"name":"three","pages":[{"start":"2024-01-03T00:00:00Z"},{"start":"2024-01-04T00:00:00Z"},{}]}]})"));
  EXPECT_FALSE(lore.first);
  EXPECT_EQ(lore.second,
            "Duplicate chapter name 'one'.\n"
            "Not continuous 'start' times for pages in chapter two; pages 0 and 1\n"
            "Duplicate chapter name 'one'.\n"
            "Not continuous 'start' times for pages in chapter one; pages 0 and 1\n"
            "Not continuous 'start' times for pages in chapter three; pages 1 and 2\n");
}

}  // namespace
