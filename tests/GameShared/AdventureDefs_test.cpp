/*
 * Checks the rules for adventures: when a period ends, what locks an adventure, which one is
 * featured, and how a player's progress is read from JSON. The table tests run a Lua chunk that
 * sets the global Adventure, load the definitions from the script globals and then query them. The
 * time is passed in as an argument, so no result depends on the clock. The definitions and the two
 * service settings are global state, so each test that changes them has to put them back.
 */
#include "GameShared/AdventureDefs.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Json.h"
#include "GameShared/ServiceVariables.h"

namespace GameShared_AdventureDefs_test {
namespace {

// One day in milliseconds, 24 * 3600 * 1000.
constexpr i64 kDay = 86400000;

class AdventureTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ScriptSystem::Create()); }
  // Without this cleanup the next test would start with these definitions and settings; the
  // featured adventure test needs an empty table at its start.
  void TearDown() override {
    AdventureDefs::Global().Clear();
    ServiceVars::adventureDailyDuration.ResetToDefault();
    ServiceVars::forcedDailyAdventure.ResetToDefault();
    ScriptSystem::Shutdown();
  }
  static void Load(const char* chunk) {
    // luaL_dostring gives 0 on success. A failed ASSERT leaves only this helper and the calling
    // test runs on.
    ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), chunk), 0) << chunk;
    AdventureDefs::Global().LoadDefs(ScriptSystem::Get()->Globals());
  }
  static const AdventureDef& Def(const char* name) {
    const AdventureDef* d = AdventureDefs::Global().Find(SharedString(StringView(name)));
    EXPECT_NE(d, nullptr) << name;
    // A function that returns a reference cannot use ASSERT, so a missing name is recorded as a
    // failure and an empty definition is returned in place of a null dereference.
    static const AdventureDef none;
    return d ? *d : none;
  }
};

TEST(AdventurePeriods, APeriodEndsAtTheNextMultipleOfItsLength) {
  struct Case {
    i64 time, period, end;
  } cases[] = {
      {0, kDay, kDay},                  // before the first period's end: the first end
      {kDay - 1, kDay, kDay},           // 23:59:59.999 of the first day
      {kDay, kDay, 2 * kDay},           // midnight starts the next period
      {3 * kDay + 5, kDay, 4 * kDay},
      {7200000 + 1, 3600000, 10800000},  // an hour's period
      {INT64_MAX - 1, kDay, INT64_MAX},  // no wrap at the top of the range
  };
  // The end lies strictly after the time: 7200001 / 3600000 is 2 whole periods, so the end is 3 *
  // 3600000 = 10800000. Near INT64_MAX the next multiple does not fit, and the result is held at
  // the maximum.
  for (const Case& c : cases) EXPECT_EQ(AdventurePeriodEnd(c.time, c.period), c.end) << c.time << " / " << c.period;
}

TEST(AdventurePeriods, ThePeriodLengthComesFromItsSetting) {
  struct Case {
    const char* seconds;
    i64 ms;
  } cases[] = {{"0", kDay}, {"-5", kDay}, {"3600", 3600000}, {"1", 1000}};
  // The setting is in seconds and the result in milliseconds. Zero and negative lengths fall back
  // to a day, which also keeps a zero divisor out of the period arithmetic.
  for (const Case& c : cases) {
    ServiceVars::adventureDailyDuration.ParseValue(StringView(c.seconds));
    EXPECT_EQ(GetAdventurePeriodMs(), c.ms) << c.seconds;
  }
  // This test does not use the fixture, so it has to restore the setting itself.
  ServiceVars::adventureDailyDuration.ResetToDefault();
}

TEST_F(AdventureTable, LockReasonsFollowLevelRatingCompletionsAndRequirements) {
  Load(R"(Adventure = {
    ruins = { require = { level = 5, universal_rating = 300, adventure = { "depot" } } },
    depot = { memories = true },
    tower = { require = { adventure = "depot" } },
  })");
  ASSERT_EQ(AdventureDefs::Global().Count(), 3u);
  // One second into day 10. The two daily stamps below lie on either side of that day's start: 10
  // * kDay belongs to a period ending at 11 * kDay and still counts, while one millisecond earlier
  // the period ended at 10 * kDay, which has passed.
  const i64 now = 10 * kDay + 1000;
  AdventureProgress none;
  AdventureProgress persistentOnly;
  persistentOnly.completedPersistant.PushBack(SharedString(StringView("depot")));
  AdventureProgress doneToday;
  doneToday.dailyCompleted.SetInt64(SharedStringKey("depot"), 10 * kDay);
  AdventureProgress doneYesterday;
  doneYesterday.dailyCompleted.SetInt64(SharedStringKey("depot"), 10 * kDay - 1);
  AdventureProgress done;
  done.completed.PushBack(SharedString(StringView("depot")));
  struct Case {
    const char* adventure;
    const AdventureProgress* progress;
    u32 level, rating;
    // Selects which completions lock the adventure itself: with the same progress, "depot" is
    // locked when this is true and open when it is false.
    bool persistent;
    u32 bits;
  } cases[] = {
      {"ruins", &none, 1, 100, false, LockLevel | LockRating | LockRequirement},
      {"ruins", &none, 5, 300, false, LockRequirement},
      {"ruins", &done, 5, 300, false, 0},
      {"ruins", &doneToday, 5, 300, false, 0},
      {"ruins", &doneYesterday, 5, 300, false, LockRequirement},  // the daily completion's period ended
      {"ruins", &persistentOnly, 5, 300, true, LockRequirement},  // a persistent one meets no requirement
      {"depot", &persistentOnly, 0, 0, false, 0},
      {"depot", &persistentOnly, 0, 0, true, LockCompleted},
      {"depot", &doneToday, 0, 0, false, LockCompleted},
      {"depot", &doneYesterday, 0, 0, false, 0},
      {"tower", &none, 0, 0, false, LockRequirement},  // one name instead of a list
  };
  // The whole mask is compared, so an extra reason fails as well as a missing one. Level 1 and
  // rating 100 give all three bits for "ruins", while exactly 5 and 300 clear the first two: the
  // minimums are inclusive.
  for (const Case& c : cases)
    EXPECT_EQ(Def(c.adventure).GetLockReasons(*c.progress, c.level, c.rating, c.persistent, now), c.bits)
        << c.adventure << " level " << c.level << " rating " << c.rating << " persistent " << c.persistent;
}

TEST_F(AdventureTable, TheFeaturedAdventureIsTheSameThroughAPeriodAndForcedOnlyWhenMemorable) {
  SharedString nothing;
  EXPECT_FALSE(AdventureDefs::Global().GetMemorableAdventure(nothing, nullptr, 0)) << "no table";
  Load(R"(Adventure = { a = { memories = true }, b = { }, c = { memories = true }, d = { memories = true } })");
  // The draw of a period's number, as every process makes it.
  EXPECT_EQ(AdventureDrawPcg32(0), 3894649422u);
  // 20455 is the number of the period used below. Exact values are pinned because a changed draw
  // would feature another adventure than processes still using the old one.
  EXPECT_EQ(AdventureDrawPcg32(20455), 1924251698u);

  SharedString first, again, next;
  f64 left = -1.0;
  const i64 start = 20455 * kDay;
  ASSERT_TRUE(AdventureDefs::Global().GetMemorableAdventure(first, &left, start + 1000));
  // The time left is in seconds: (86400000 - 1000) / 1000 = 86399.
  EXPECT_DOUBLE_EQ(left, 86399.0);
  // The last millisecond of the same period; the pointer for the time left may be null.
  ASSERT_TRUE(AdventureDefs::Global().GetMemorableAdventure(again, nullptr, start + kDay - 1));
  EXPECT_EQ(first, again) << "one featured adventure for the whole period";
  EXPECT_NE(first, SharedString(StringView("b"))) << "only memorable adventures are drawn";

  ServiceVars::forcedDailyAdventure.ParseValue(StringView("c"));
  ASSERT_TRUE(AdventureDefs::Global().GetMemorableAdventure(next, &left, start));
  EXPECT_EQ(next, SharedString(StringView("c")));
  // A forced adventure has no period to run out, so its time left is 0.
  EXPECT_EQ(left, 0.0);
  ServiceVars::forcedDailyAdventure.ParseValue(StringView("b"));
  SharedString untouched(StringView("x"));
  // A forced name that is not memorable makes the call fail. It does not fall back to the draw,
  // and the caller's string keeps its value.
  EXPECT_FALSE(AdventureDefs::Global().GetMemorableAdventure(untouched, &left, start)) << "not memorable";
  EXPECT_EQ(untouched, SharedString(StringView("x")));
}

TEST(AdventureProgressRecord, TheRecordsObjectReplacesTheProgressAndSkipsWhatIsNoName) {
  struct Case {
    const char* json;  // the record's "adventure" value
    bool read;
    const char* completed;  // the names, joined by ','
    const char* persistent;
    i64 daily;  // "dailyCompleted"."x", -1 when absent
  } cases[] = {
      {R"({"completed": ["a", "b"], "completedPersistant": ["c"], "dailyCompleted": {"x": 7}})", true, "a,b", "c", 7},
      {R"({"completed": ["a", 3, "", null, {}], "completedPersistant": "c"})", true, "a", "", -1},
      {R"({})", true, "", "", -1},  // an empty object empties what was held
      {R"([])", false, "old", "old", 1},
      {R"("text")", false, "old", "old", 1},
  };
  // Each case starts with old values, so a replaced record can be told from an untouched one: an
  // object clears even the fields it lacks, while an array or a text is refused and changes
  // nothing. Inside a list, entries that are not non-empty strings are skipped, and a bare string
  // in place of the list gives no names.
  for (const Case& c : cases) {
    AdventureProgress p;
    p.completed.PushBack(SharedString(StringView("old")));
    p.completedPersistant.PushBack(SharedString(StringView("old")));
    p.dailyCompleted.SetInt64(SharedStringKey("x"), 1);
    DictValue value;
    ASSERT_TRUE(ParseJSON(StringView(c.json), value)) << c.json;
    EXPECT_EQ(ReadAdventureProgress(value, p), c.read) << c.json;
    const auto joined = [](const Vector<SharedString>& names) {
      std::string out;
      for (const SharedString& n : names) out += (out.empty() ? "" : ",") + std::string(n.c_str());
      return out;
    };
    EXPECT_EQ(joined(p.completed), c.completed) << c.json;
    EXPECT_EQ(joined(p.completedPersistant), c.persistent) << c.json;
    // The default -1 separates an absent entry from the old value 1.
    EXPECT_EQ(p.dailyCompleted.GetInt64("x", -1), c.daily) << c.json;
  }
}

}  // namespace
}  // namespace GameShared_AdventureDefs_test
