// The weekend event schedule: its checks from fixture files and from small documents against the
// definitions and the fusion settings, the forms of its times and module lists, and the queries that say
// which events run.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/FusionEventSettings.h"
#include "GameShared/WeekendEventSchedule.h"
#include "SettingsRewrite.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace GameShared_WeekendEventSchedule_test {
namespace {

using namespace settingstest;

// Times are milliseconds since 1970 in UTC. Days there have a fixed length of 24 * 60 * 60 * 1000
// = 86400000, so kJune1 + 7 * kDay is exactly midnight on June 8.
constexpr i64 kJune1 = 1717200000000;  // 2024-06-01T00:00:00Z
constexpr i64 kDay = 86400000;

class WeekendEventScheduleTest : public StoragesTest {
 protected:
  void SetUp() override {
    // The storages must exist before a test looks one up; the base call also clears what an
    // earlier test registered.
    StoragesTest::SetUp();
    defs.AddDef(DefKind::Craftsman, "smith");
    defs.AddDef(DefKind::QuestChain, "chain_a");
    defs.battlePasses.PushBack({SharedString("bp_main"), 0, false});
    defs.battlePasses.PushBack({SharedString("bp_temp"), 0, true});
    // The 1 is the index of the classic module, where the two passes above carry 0 for the main
    // game. An event of the main game that names this pass is reported as a module mismatch.
    defs.battlePasses.PushBack({SharedString("bp_classic"), 1, false});
    defs.periodicPresets.PushBack({SharedString("daily3"), 3});
    // Both presets are known names, but daily3 passes the checks while daily9 is reported as
    // invalid. An unknown name such as 'nope' gets a different message.
    defs.periodicPresets.PushBack({SharedString("daily9"), 9});
    // The event slot has to stay the first entry: QuestEventsRunningAtOnce reaches it as
    // questSlots[0] to raise its count.
    defs.questSlots.PushBack({QST_EVENT, 1});
    defs.questSlots.PushBack({QST_DAILY, 3});
    defs.missions.PushBack({SharedString("m_important"), true});
  }
  template <class T>
  static T& Live(const char* key) {
    // This hands out the registry's own object, so a change made through it is seen by later
    // checks in the same test. The cast is not checked: the key must be registered, and T must be
    // the type stored under it.
    return *static_cast<T*>(DataStorage::FindByKey(key)->instance);
  }
  // Builds a schedule by reading alone, with no validation and no registry. Query tests can
  // therefore use pass names that are not in defs, or a module such as "moon", which the checks
  // would report.
  static WeekendEventSchedule Schedule(const char* json) {
    WeekendEventSchedule s;
    s.ReadFromDict(FromJson(json));
    return s;
  }
  FakeGameDefinitions defs;
};

TEST_F(WeekendEventScheduleTest, Checks) {
  // In a message the number after # is the event's position counted from 1, and the id is printed
  // beside it, so events with equal ids can still be told apart. One event can yield several
  // messages: an unknown module does not stop the look at its times.
  const FixtureCase cases[] = {
      {"weekend_schedule", "weekend_schedule.json", true, ""},
      // A date alone does not parse; null is an empty calendar text.
      {"weekend_schedule", "weekend_schedule_events.json", false,
       "WeekendEventSchedule: unknown game_module for WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: start or finish time is invalid for WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: start or finish time is invalid for WeekendEvent#2(id=2) \n"
       "WeekendEventSchedule: unknown craftsman 'tailor' in WeekendEvent#3(id=3) \n"
       "WeekendEventSchedule: empty string #2 in 'calendarStrings' in WeekendEvent#3(id=3) \n"
       "WeekendEventSchedule: empty string #3 in 'calendarStrings' in WeekendEvent#3(id=3) \n"},
      {"weekend_schedule", "weekend_schedule_defs.json", false,
       "WeekendEventSchedule: unknown battle pass 'bp_none' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: game modules mismatch for battle pass 'bp_classic' and event 'WeekendEvent#1(id=1)' \n"
       "WeekendEventSchedule: battle pass reward expire time mismatch for 'bp_temp' in WeekendEvent#2(id=2) \n"
       "WeekendEventSchedule: unknown quest chain 'chain_x' in WeekendEvent#2(id=2) \n"
       "WeekendEventSchedule: unknown periodic quest preset 'nope' in WeekendEvent#3(id=3) \n"},
      // A resource that is traded is named before a name that is no resource.
      {"weekend_schedule", "weekend_schedule_content.json", false,
       "WeekendEventSchedule: invalid periodic quest preset 'daily9' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: unknown importantMission 'm_none' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: tradeable resource 'Gasoline' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: unknown resource in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: start or finish time is invalid for WeekendEvent#2(id=0) \n"},
  };
  CheckFixtures(cases);
}

TEST_F(WeekendEventScheduleTest, FusionEventNamesAreJudgedOnceTheirStoragesHoldEvents) {
  // Before the fusion storages have content (at start, or earlier in a batch of updates) the names pass.
  const FixtureCase before[] = {{"weekend_schedule", "weekend_schedule_fusion.json", true, ""}};
  // This has to run first. The storages filled below keep their content for the rest of the test,
  // and the very same fixture is then refused.
  CheckFixtures(before);
  // The content is read straight into the live objects instead of going through SetData, so these
  // minimal documents need not pass the checks of their own storages.
  Live<FusionEventConfig>("fusion_events").ReadFromDict(FromJson(R"({"fusionEvents": [{"event": "fuse1"}]})"));
  Live<CollectionFusionEventConfig>("collection_fusion_event")
      .ReadFromDict(FromJson(R"({"collectionFusionEvent": [{"event": "c1"}]})"));
  Live<FusionEraseEventContainer>("fusion_erase_event").ReadFromDict(FromJson(R"({"events": [{"event": "e1"}]})"));
  const FixtureCase after[] = {
      {"weekend_schedule", "weekend_schedule_fusion.json", false,
       "WeekendEventSchedule: Invalid fusion event: 'fuse_none' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: Invalid collection fusion event: 'coll_none' in WeekendEvent#1(id=1) \n"
       "WeekendEventSchedule: Invalid fusion erase event: 'erase_none' in WeekendEvent#1(id=1) \n"},
  };
  CheckFixtures(after);
}

TEST_F(WeekendEventScheduleTest, PairsOfOverlappingEventsOfOneModule) {
  // Both events hold the same two entries in opposite order, so the expected report can show whose
  // order the messages follow: gun and then cab, as in fuse1.
  Live<FusionEventConfig>("fusion_events")
      .ReadFromDict(FromJson(R"({"fusionEvents": [{"event": "fuse1", "entries": [{"def": "gun"}, {"def": "cab"}]},
                                                  {"event": "fuse2", "entries": [{"def": "cab"}, {"def": "gun"}]}]})"));
  // c1 and c2 are different events that share a collection, which is what makes them clash; c3 has
  // another collection and may overlap with c1.
  Live<CollectionFusionEventConfig>("collection_fusion_event").ReadFromDict(FromJson(R"({"collectionFusionEvent": [
          {"event": "c1", "data": {"collection": "dye_collection01_OBT"}},
          {"event": "c2", "data": {"collection": "dye_collection01_OBT"}},
          {"event": "c3", "data": {"collection": "decal_collection01_OBT"}}]})"));
  // The filters need not be equal to clash: rarity 2 and rarity 7 are expected to be reported as
  // overlapping.
  Live<FusionEraseEventContainer>("fusion_erase_event")
      .ReadFromDict(FromJson(R"({"events": [{"event": "e1", "entries": [{"rarity": 2}]},
                                            {"event": "e2", "entries": [{"rarity": 7}]}]})"));
  const char* const prefix = "WeekendEventSchedule: WeekendEvent#1(id=1) and WeekendEvent#2(id=2) ";
  // The craftsman, pass and preset named in the rows exist in defs, so no message about an unknown
  // name mixes with the one under test. The first row has two different values, 1.5 and -1: it is
  // enough that both events set the multiplier. Festivals clash by name, so summer and winter may
  // overlap.
  const struct {
    const char* first;    // extra keys of each event: both run over the same days of the main game
    const char* second;   // null: the same as the first
    const char* message;  // after the prefix; "" for none
  } cases[] = {
      {R"("expMul": 1.5)", R"("expMul": -1)", "overlap and both change exp_mul \n"},
      {R"("resourceMul": 2)", nullptr, "overlap and both change resource_mul \n"},
      {R"("hireCoef": [{"craftsman": "smith"}])", nullptr, "overlap and both change craftsman hire cost \n"},
      {R"("calendarStrings": ["a"])", nullptr, "overlap and both change calendarStrings \n"},
      {R"("festival": "summer")", nullptr, "overlap and both change same festival summer \n"},
      {R"("festival": "summer")", R"("festival": "winter")", ""},
      {R"("battle_pass": "bp_main")", nullptr, "overlap and both have battle_pass quest_chain \n"},
      {R"("mission_progress": "bp_main")", nullptr, "overlap and both have mission_progress quest chain \n"},
      {R"("daily_quests": "daily3")", nullptr, "overlap and both have daily_quests.\n"},
      {R"("expMul": 1.5, "game_module": "classic")", R"("expMul": 2)", ""},  // other modules overlap freely
  };
  for (const auto& c : cases) {
    // The first event runs from June 1 to 5 and the second from June 4 to 9, so they share June 4.
    // The row's text is pasted in as further keys of each event.
    const std::string doc =
        std::string(R"({"schedule": [{"id": 1, "start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", )") +
        c.first + R"(}, {"id": 2, "start": "2024-06-04T00:00", "finish": "2024-06-09T00:00", )" +
        (c.second ? c.second : c.first) + "}]}";
    const auto [ok, report] = CheckDoc<WeekendEventSchedule>(FromJson(doc.c_str()));
    // The prefix must vanish along with the message, otherwise a row without a clash would expect
    // a bare prefix. The next two comparisons then tie the result to the report: validation
    // succeeds exactly when nothing was written.
    const std::string expected = c.message[0] ? std::string(prefix) + c.message : "";
    EXPECT_EQ(report, expected) << doc;
    EXPECT_EQ(ok, expected.empty()) << doc;
  }
  // The fusion pairs: one message per entry of the first event's fusion event that the second's names too.
  const auto check = [](const char* extra1, const char* extra2) {
    // The dates are the same as in the table above, but the fusion messages do not share its
    // prefix, so the whole report is returned and compared in full.
    const std::string doc =
        std::string(R"({"schedule": [{"id": 1, "start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", )") + extra1 +
        R"(}, {"id": 2, "start": "2024-06-04T00:00", "finish": "2024-06-09T00:00", )" + extra2 + "}]}";
    return CheckDoc<WeekendEventSchedule>(FromJson(doc.c_str())).second;
  };
  EXPECT_EQ(check(R"("fusion_event": "fuse1")", R"("fusion_event": "fuse2")"),
            std::string("WeekendEventSchedule: Events WeekendEvent#1(id=1) and WeekendEvent#2(id=2) overlap and both "
                        "contain entry with def: `gun` \n") +
                "WeekendEventSchedule: Events WeekendEvent#1(id=1) and WeekendEvent#2(id=2) overlap and both contain "
                "entry with def: `cab` \n");
  EXPECT_EQ(check(R"("collection_fusion_event": "c1")", R"("collection_fusion_event": "c2")"),
            "WeekendEventSchedule: Events WeekendEvent#1(id=1) and WeekendEvent#2(id=2) overlap and both contain entry "
            "with collection: `dye_collection01_OBT` \n");
  EXPECT_EQ(check(R"("collection_fusion_event": "c1")", R"("collection_fusion_event": "c3")"), "");
  EXPECT_EQ(check(R"("fusion_erase_event": "e1")", R"("fusion_erase_event": "e2")"),
            "WeekendEventSchedule: Fusion erase events 'WeekendEvent#1(id=1)' and 'WeekendEvent#2(id=2)' overlap and "
            "contain entries with overlapping item filters \n");

  // The same id is refused whatever the modules and times; touching events do not overlap.
  EXPECT_EQ(CheckDoc<WeekendEventSchedule>(FromJson(R"({"schedule": [
                {"id": 7, "start": "2024-06-01T00:00", "finish": "2024-06-02T00:00", "expMul": 2},
                {"id": 7, "start": "2024-06-02T00:00", "finish": "2024-06-03T00:00", "expMul": 2, "game_module": "classic"}]})"))
                .second,
            "WeekendEventSchedule: WeekendEvent#1(id=7) and WeekendEvent#2(id=7) has same id 7 \n");
}

TEST_F(WeekendEventScheduleTest, QuestEventsRunningAtOnce) {
  const auto report = [](const char* a, const char* b) {
    // Both events use a chain that defs knows and set nothing else that could clash, so the report
    // can hold just the message about quests running at once.
    const std::string doc = std::string(R"({"schedule": [{"id": 1, "delayedQuestChain": "chain_a", )") + a +
                            R"(}, {"id": 2, "delayedQuestChain": "chain_a", )" + b + "}]}";
    return CheckDoc<WeekendEventSchedule>(FromJson(doc.c_str())).second;
  };
  // The two events share June 15 to 20 while the event slot count is 1, so two at once is one too
  // many. The message lists the ids of the events, not their positions.
  EXPECT_EQ(report(R"("start": "2024-06-10T00:00", "finish": "2024-06-20T00:00")",
                   R"("start": "2024-06-15T00:00", "finish": "2024-06-30T00:00")"),
            "WeekendEventSchedule: at least 2 events with quests runs at once, IDs are:1 2 \n");
  // The finish is not part of the run: an event ending at midnight on June 20 and one starting at
  // that moment are not running at once.
  EXPECT_EQ(report(R"("start": "2024-06-10T00:00", "finish": "2024-06-20T00:00")",
                   R"("start": "2024-06-20T00:00", "finish": "2024-06-30T00:00")"),
            "");
  // The check takes the slot count from the definitions when it validates, so changing it here is
  // enough: the overlap refused above now fits into two slots.
  defs.questSlots[0].count = 2;
  EXPECT_EQ(report(R"("start": "2024-06-10T00:00", "finish": "2024-06-20T00:00")",
                   R"("start": "2024-06-15T00:00", "finish": "2024-06-30T00:00")"),
            "");
}

TEST_F(WeekendEventScheduleTest, TimesAndModuleLists) {
  // Seconds and fractions may be left out, but the time of day and the T may not. A text that does
  // not parse gives 0 and no error. For the first row, June 1 minus 15 days plus 10 hours is
  // 1715940000000, and the fraction adds 250.
  const struct {
    const char* text;
    i64 ms;
  } times[] = {
      {"2024-05-17T10:00:00.250Z", 1715940000250},
      {"2024-05-17T10:00", 1715940000000},
      {"2024-05-17", 0},
      {"2024-05-17 10:00:00", 0},
  };
  for (const auto& t : times) {
    WeekendEvent e;
    e.ReadFromDict(FromJson((std::string(R"({"start": ")") + t.text + "\"}").c_str()));
    EXPECT_EQ(e.start, t.ms) << t.text;
  }
  WeekendEvent e;
  // The input mixes bad parts with good ones to show that reading carries on: the unknown resource
  // "Moon" is dropped, whereas the 3 among the hire coefficients still yields an entry with
  // default values.
  e.ReadFromDict(FromJson(R"({"id": 5, "start": "2024-05-17T10:00:00.250Z", "tempResources": ["Glory", "Moon", "Badge"],
                              "hireCoef": [{"craftsman": "smith", "coef": "cheap"}, 3], "game_module": "extraction"})"));
  ASSERT_EQ(e.hireCoef.Size(), 2u);
  EXPECT_EQ(e.hireCoef[0].coef, 0.0f);  // a coefficient that is no number
  EXPECT_EQ(e.hireCoef[1].coef, 1.0f);  // none given
  Dict out;
  e.WriteToDict(out);
  // Resources are written in the order of their numbers, Badge (14) before Glory (18), not in the
  // order given. The finish was not set, so it is 0 and appears as the start of 1970, while unset
  // names are left out. Fractions of a second are lost.
  EXPECT_EQ(Json(out), R"({"id":5,"start":"2024-05-17T10:00:00Z","finish":"1970-01-01T00:00:00Z",)"
                       R"("tempResources":["Badge","Glory"],"hireCoef":[{"craftsman":"smith","coef":0.000},)"
                       R"({"craftsman":"","coef":1.000}],"game_module":"extraction"})");

  // A mask has one bit per module: 1 for durnvale, 2 for classic, 4 for extraction. With no list
  // the event shows in the main game alone. An exclude list by itself is taken from all modules,
  // 0b111 without 0b010 giving 0b101; with both lists, 0b110 without 0b100 gives 0b010. Semicolon,
  // bar and comma all separate names, and "Num" counts as unknown.
  const struct {
    const char* lists;
    u32 mask;
    u32 unknown;
  } modules[] = {
      {"", 0b001, 0},
      {R"("ui_game_modules_visibility_exclude": "classic")", 0b101, 0},
      {R"("ui_game_modules_visibility": "classic;extraction", "ui_game_modules_visibility_exclude": "extraction")",
       0b010, 0},
      {R"("ui_game_modules_visibility": "durnvale|Num,moon")", 0b001, 2},
  };
  for (const auto& m : modules) {
    WeekendEvent v;
    v.ReadFromDict(FromJson((std::string("{") + m.lists + "}").c_str()));
    EXPECT_EQ(v.uiGameModuleMask, m.mask) << m.lists;
    EXPECT_EQ(v.unknownUiGameModules.Size(), m.unknown) << m.lists;
  }
  // Unknown module names are only logged.
  EXPECT_TRUE(CheckDoc<WeekendEventSchedule>(
                  FromJson(R"({"schedule": [{"id": 1, "start": "2024-06-01T00:00", "finish": "2024-06-02T00:00",
                                             "ui_game_modules_visibility": "moon"}]})"))
                  .first);
}

TEST_F(WeekendEventScheduleTest, WhatRunsNow) {
  // WeekendEventSchedule::Live() reads the registered storage, so the fixture has to be accepted
  // here before any query below can answer.
  ASSERT_TRUE(
      DataStorage::SetData(PersistableDataTypeOf("weekend_schedule"), ReadFixture("weekend_schedule.json"), 17));
  const WeekendEventSchedule* s = WeekendEventSchedule::Live();
  ASSERT_NE(s, nullptr);
  const i64 june8 = kJune1 + 7 * kDay;
  Vector<const WeekendEvent*> running;
  // An event runs from its start up to, but not including, its finish. One millisecond before June
  // 8 the first event still counts; at June 8 it does not.
  s->GetEventsAt(june8 - 1, running);
  EXPECT_EQ(running.Size(), 2u);
  // The result vector is refilled, not extended: it held two events already and holds two again.
  s->GetEventsAt(june8, running);  // the first has finished, the second begins
  ASSERT_EQ(running.Size(), 2u);
  EXPECT_EQ(running[0]->id, 2);

  EXPECT_EQ(s->GetExpMul(kJune1), 3.0f);  // the largest of every module
  EXPECT_EQ(s->GetExpMul(june8), 3.0f);
  // The multiplier queries answer 0 when no running event sets a value, unlike GetHireCoef, whose
  // neutral answer is 1.
  EXPECT_EQ(s->GetResourceMul(kJune1), 0.0f);
  EXPECT_EQ(s->GetResourceMul(june8), 1.25f);
  // A negative multiplier does not beat the starting value of 0, so it counts as none. Schedule
  // reads without checking, which lets such a value get this far.
  EXPECT_EQ(Schedule(R"({"schedule": [{"start": "2024-06-01T00:00", "finish": "2024-06-02T00:00", "expMul": -2}]})")
                .GetExpMul(kJune1),
            0.0f);

  // The start value of -1 is no possible answer, so the check below proves that the call wrote the
  // finish.
  i64 finish = -1;
  EXPECT_EQ(s->GetHireCoef(SharedString("smith"), kJune1, &finish), 0.5f);
  EXPECT_EQ(finish, june8);
  // With no discount for this craftsman the finish is set back to 0; the June 8 left by the
  // previous call does not survive.
  EXPECT_EQ(s->GetHireCoef(SharedString("tailor"), kJune1, &finish), 1.0f);
  EXPECT_EQ(finish, 0);

  Vector<SharedString> names;
  // Here kUnknownEventGameModule asks for the names of every module. Passed to FindActiveEvent,
  // the same value finds nothing.
  s->GetActiveEventNames(kUnknownEventGameModule, kJune1, names);
  EXPECT_EQ(Names(names), "summer;");
  EXPECT_EQ(s->FindActiveEvent(0, kJune1)->id, 1);
  EXPECT_EQ(s->FindActiveEvent(1, kJune1)->id, 3);
  EXPECT_EQ(s->FindActiveEvent(2, kJune1), nullptr);
  EXPECT_EQ(s->GetActiveMainEvent(kJune1), nullptr);  // no mission-progress pass
  EXPECT_EQ(s->FindActiveCalendarEvent(kJune1)->id, 1);
  EXPECT_EQ(s->FindActiveCalendarEvent(june8), nullptr);
  // The festival passes from event 1 to event 2 under the same name, so the search returns the
  // event running at the given moment and not the first with that name.
  EXPECT_EQ(s->FindActiveFestivalEvent(SharedString("summer"), june8)->id, 2);
  EXPECT_EQ(s->FindActiveTempResourceEvent(18, kJune1)->id, 1);  // Glory
  EXPECT_EQ(s->FindActiveTempResourceEvent(3, kJune1), nullptr);
  Vector<const WeekendEvent*> quests;
  s->GetActiveQuestEvents(june8, quests);
  ASSERT_EQ(quests.Size(), 1u);
  EXPECT_EQ(quests[0]->id, 2);

  // Unlike the queries for running events, this one looks at the start alone, so a later moment
  // can only add passes. On June 1 bp_temp has not started yet. The vector is replaced by each
  // call, as the second result shows.
  s->GetStartedBattlePasses(0, kJune1 + 20 * kDay, names);  // finished ones too
  EXPECT_EQ(Names(names), "bp_main;bp_temp;");
  s->GetStartedBattlePasses(0, kJune1, names);
  EXPECT_EQ(Names(names), "bp_main;");

  Vector<ImportantMission> important;
  // The list is carried from one call to the next: the June 1 call adds the mission of the running
  // event, and the June 8 call removes it once that event is over.
  s->UpdateImportantMissions(kJune1, important);
  ASSERT_EQ(important.Size(), 1u);
  EXPECT_EQ(important[0].time, kJune1);
  s->UpdateImportantMissions(june8, important);
  EXPECT_TRUE(important.Empty());

  Dict out;
  s->WriteToDict(out);
  ExpectRewritesTheSame<WeekendEventSchedule>(out);
}

TEST_F(WeekendEventScheduleTest, FestivalNamesAndModules) {
  // All four events run at the same time, so the results differ by module and name alone. Winter
  // occurs in two of them to test for duplicates, and the last event has no festival and must not
  // add an empty name.
  const WeekendEventSchedule s = Schedule(R"({"schedule": [
      {"start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "festival": "winter"},
      {"start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "festival": "autumn", "game_module": "classic"},
      {"start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "festival": "winter", "game_module": "moon"},
      {"start": "2024-06-01T00:00", "finish": "2024-06-05T00:00"}]})");
  Vector<SharedString> names;
  s.GetActiveEventNames(kUnknownEventGameModule, kJune1, names);
  // Names come out sorted and without repeats: winter stands first in the schedule, and twice, but
  // is listed once after autumn.
  EXPECT_EQ(Names(names), "autumn;winter;");
  s.GetActiveEventNames(0, kJune1, names);
  EXPECT_EQ(Names(names), "winter;");
  s.GetActiveEventNames(1, kJune1, names);
  EXPECT_EQ(Names(names), "autumn;");
}

TEST_F(WeekendEventScheduleTest, PassesAndDiscountsOfRunningEvents) {
  // The events share one start, so which of them answers a query depends on their fields and their
  // order. Event 3 has the lowest coefficient and the longest run, which lets its finish be told
  // apart from those of events 1 and 2.
  const WeekendEventSchedule s = Schedule(R"({"schedule": [
      {"id": 1, "start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "hireCoef": [{"craftsman": "smith", "coef": 1.5}]},
      {"id": 2, "start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "hireCoef": [{"craftsman": "smith", "coef": 0.8}]},
      {"id": 3, "start": "2024-06-01T00:00", "finish": "2024-06-06T00:00", "hireCoef": [{"craftsman": "smith", "coef": 0.6}],
       "battle_pass": "bp_x"},
      {"id": 4, "start": "2024-06-01T00:00", "finish": "2024-06-03T00:00", "mission_progress": "mp"},
      {"id": 5, "start": "2024-06-01T00:00", "finish": "2024-06-03T00:00", "mission_progress": "mp_classic",
       "game_module": "classic"},
      {"id": 6, "start": "2024-06-01T00:00", "finish": "2024-06-03T00:00", "battle_pass": "bp_moon", "game_module": "moon"}]})");
  i64 finish = 0;
  EXPECT_EQ(s.GetHireCoef(SharedString("smith"), kJune1, &finish), 0.6f);  // the smallest below 1
  // The finish belongs to the event whose coefficient was chosen, June 6 of event 3, and not to
  // the first event that lists the craftsman.
  EXPECT_EQ(finish, kJune1 + 5 * kDay);
  // This search takes the first running event with any hire coefficient, here 1.5, and does not
  // compare values; it can therefore name a different event from the one GetHireCoef used.
  EXPECT_EQ(s.FindActiveHireCoefEvent(kJune1)->id, 1);
  // An event of the module without a pass is passed over; one of no module never answers a module.
  EXPECT_EQ(s.FindActiveEvent(0, kJune1)->id, 3);
  // Event 6 is running, has a pass and belongs to an unknown module, yet asking for the unknown
  // module does not return it.
  EXPECT_EQ(s.FindActiveEvent(kUnknownEventGameModule, kJune1), nullptr);
  EXPECT_EQ(s.GetActiveMainEvent(kJune1)->id, 4);
  // June 3 is the exact finish of event 4, so it no longer counts.
  EXPECT_EQ(s.GetActiveMainEvent(kJune1 + 2 * kDay), nullptr);
  const WeekendEventSchedule discountOnly = Schedule(R"({"schedule": [
      {"start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "hireCoef": [{"craftsman": "smith", "coef": 1.0}]}]})");
  EXPECT_EQ(discountOnly.GetHireCoef(SharedString("smith"), kJune1, &finish), 1.0f);  // 1 or more is never chosen
  EXPECT_EQ(finish, 0);
}

TEST_F(WeekendEventScheduleTest, TemporaryResourceChains) {
  // Glory in 1 and 2 (overlapping), in 4 (overlapping 2 only), Badge in 3 (overlapping 1).
  const WeekendEventSchedule s = Schedule(R"({"schedule": [
      {"id": 1, "start": "2024-06-01T00:00", "finish": "2024-06-05T00:00", "tempResources": ["Glory"]},
      {"id": 2, "start": "2024-06-04T00:00", "finish": "2024-06-10T00:00", "tempResources": ["Glory"]},
      {"id": 3, "start": "2024-06-02T00:00", "finish": "2024-06-20T00:00", "tempResources": ["Badge"]},
      {"id": 4, "start": "2024-06-09T00:00", "finish": "2024-06-12T00:00", "tempResources": ["Glory"]},
      {"id": 5, "start": "2024-06-12T00:00", "finish": "2024-06-14T00:00", "tempResources": ["Glory"]}]})");
  const u32 glory = 18, badge = 14;
  // A chain starts at the given event and is extended by overlapping events that list the same
  // resource. Event 1 reaches 2, which reaches 4, so Glory lasts until June 12: day 10 is alive
  // and day 11, which is June 12, is not. On day 5 event 2 is running with Glory, but the chain of
  // event 5 does not include it. Badge on day 3 fails although event 3 lists it, because event 1
  // does not.
  const struct {
    u32 resource;
    i64 event;
    i64 day;  // days after June 1
    bool alive;
  } cases[] = {
      {glory, 1, 0, true},   {glory, 1, 10, true},  // through 2 into 4
      {glory, 1, 11, false},                        // 5 only touches 4
      {glory, 5, 12, true},  {glory, 5, 5, false},  //
      {badge, 1, 3, false},                         // 1 does not list Badge
      {badge, 3, 18, true},  {glory, 9, 0, false},  // no such event
  };
  // The function is static and gets the list of events as an argument, so it works on this local
  // schedule and does not need the live storage.
  for (const auto& c : cases)
    EXPECT_EQ(WeekendEventSchedule::IsTempResourceAlive(c.resource, c.event, s.schedule, kJune1 + c.day * kDay),
              c.alive)
        << c.resource << " " << c.event << " " << c.day;
}

TEST(WeekendEventScheduleRoundTrip, RandomDocuments) {
  // The times are always written, to the second; the names only when set.
  using namespace roundtrip;
  // Optional marks the keys that are left out when unset; id, start and finish are written even
  // when they are 0. The keys game_module, tempResources and hireCoef are not part of this table;
  // TimesAndModuleLists compares their written form instead.
  const Record event = {{"id", LONG},
                        {"start", DATE},
                        {"finish", DATE},
                        Optional({"festival", NAME}),
                        Optional({"fusion_event", NAME}),
                        Optional({"collection_fusion_event", NAME}),
                        Optional({"fusion_erase_event", NAME}),
                        Optional({"battle_pass", NAME}),
                        Optional({"mission_progress", NAME}),
                        Optional({"battle_pass_reward_expire_time", TIMESTAMP}),
                        Optional({"delayedQuestChain", NAME}),
                        Optional({"daily_quests", NAME}),
                        Optional({"weekly_quests", NAME}),
                        Optional({"clan_quests", NAME}),
                        Optional({"ui_game_modules_visibility", TEXT}),
                        Optional({"ui_game_modules_visibility_exclude", TEXT})};
  Check<WeekendEventSchedule>({{"schedule", LIST, &event}});
}

}  // namespace
}  // namespace GameShared_WeekendEventSchedule_test
