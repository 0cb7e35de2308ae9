/*
 * Reads, writes and checks the schedules of hangar visitors, faction war periods, queue tests,
 * review requests and lore chapters. Each container follows one pattern: ReadFromDict fills its
 * members without judging them, WriteToDict puts them back under the same keys, and Validate looks
 * for faults afterwards. Validate takes the length of the error text at the start and succeeds if
 * it has not grown, so a new check must append a message to count as a failure.
 */
#include "GameShared/ContentScheduleSettings.h"

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// Present when the key exists and is not null.
const DictValue* Optional(const Dict& d, const char* key) {
  const DictValue* v = Settings::Find(d, key);
  return v && !v->IsNull() ? v : nullptr;
}

}  // namespace

// ---- hangar visitors

bool HangarVisitorDataContainer::Validate(String& errors) const {
  // The text may already hold messages from other checks, so growth is tested rather than
  // emptiness.
  const u32 before = errors.Length();
  for (const HangarVisitorData& v : hangarVisitorsData) {
    if (v.visitorDef.Empty()) {
      errors.Append("One of the visitor def name are empty.\n");
      // Later messages identify a visitor by its name, so one without a name gets no further
      // checks.
      continue;
    }
    // Friends visit at any time.
    if (!v.timeInterval.IsWindow() && v.visitorDef != SharedString("Friends")) {
      errors.AppendFormat("Wrong time interval in '%s'.\n", v.visitorDef.c_str());
      continue;
    }
    // The result of CheckReward is not needed here: what it appends to errors makes the final
    // length comparison fail.
    for (const HangarVisitorReward& r : v.rewards)
      GameDefinitions::Get().CheckReward(r.rewardList, v.visitorDef.c_str(), errors);
  }
  return errors.Length() == before;
}

void HangarVisitorDataContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "hangarVisitorsData", hangarVisitorsData, [](HangarVisitorData& v, const Dict& o) {
    v.visitorDef = Settings::ReadName(o, "visitorDef");
    v.needCompletedAdventure = Settings::ReadName(o, "needCompletedAdventure");
    v.timeInterval.ReadFromDict(Settings::Nested(o, "timeInterval"));
    v.weight = Settings::ReadInt(o, "weight");
    Settings::ReadRecordList(o, "rewards", v.rewards, [](HangarVisitorReward& r, const Dict& ro) {
      SOCodec<RewardDesc>::FromDict(r.rewardList, ro, "rewardList");
      // A reward without a weight counts as 1, while the visitor's own weight above is read with
      // no such default.
      r.weight = Settings::ReadInt(ro, "weight", 1);
    });
  });
}

void HangarVisitorDataContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "hangarVisitorsData", hangarVisitorsData, [](const HangarVisitorData& v, Dict& o) {
    Settings::WriteName(o, "visitorDef", v.visitorDef);
    Settings::WriteName(o, "needCompletedAdventure", v.needCompletedAdventure);
    v.timeInterval.WriteToDict(Settings::WriteNested(o, "timeInterval"));
    Settings::WriteInt(o, "weight", v.weight);
    Settings::WriteRecordList(o, "rewards", v.rewards, [](const HangarVisitorReward& r, Dict& ro) {
      SOCodec<RewardDesc>::ToDict(r.rewardList, ro, "rewardList");
      Settings::WriteInt(ro, "weight", r.weight);
    });
  });
}

// ---- faction war

bool FactionWarConfig::Validate(String& errors) const {
  // Checked first, and with an early return, because the loop below indexes up to
  // kFactionWarPeriods - 1 without looking at the size.
  if (periods.Size() != kFactionWarPeriods) {
    errors.AppendFormat("should be %u periods", kFactionWarPeriods);
    return false;
  }
  const u32 before = errors.Length();
  // Neighbouring periods must meet exactly, with neither gap nor overlap: if period 0 ends at
  // 2000, period 1 must start at 2000.
  for (u32 k = 0; k + 1 < kFactionWarPeriods; ++k)
    if (periods[k].endTime != periods[k + 1].startTime)
      errors.AppendFormat("period[%u].endTime != period[%u].startTime (%lld != %lld)\n", k, k + 1,
                          static_cast<long long>(periods[k].endTime), static_cast<long long>(periods[k + 1].startTime));
  return errors.Length() == before;
}

void FactionWarConfig::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "periods", periods, [](FactionWarPeriodDesc& p, const Dict& o) {
    p.startTime = Settings::ReadTimestamp(o, "startTime");
    p.endTime = Settings::ReadTimestamp(o, "endTime");
    const DictValue* v = Settings::Find(o, "rewardIfFactionWins");
    const DictArray* rewards = v ? v->AsArray() : nullptr;
    // The position in the array selects the slot, and entries past the second are ignored.
    for (u32 i = 0; i < 2; ++i) {
      // Each slot is emptied first, so a short or missing array, or an entry that is not an
      // object, leaves an empty reward.
      p.rewardIfFactionWins[i] = RewardDesc();
      if (!rewards || i >= rewards->Size()) continue;
      if (const Dict* r = (*rewards)[i].AsDict()) p.rewardIfFactionWins[i].data = *r;
    }
  });
}

void FactionWarConfig::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "periods", periods, [](const FactionWarPeriodDesc& p, Dict& o) {
    Settings::WriteTimestamp(o, "startTime", p.startTime);
    Settings::WriteTimestamp(o, "endTime", p.endTime);
    // Both slots are written even when a reward is empty; leaving out the first would move the
    // second into its place on the next read.
    DictArray& rewards = Settings::WriteArray(o, "rewardIfFactionWins", 2);
    for (const RewardDesc& r : p.rewardIfFactionWins) rewards.Append().MakeDict() = r.data;
  });
}

// ---- queue A/B tests

bool MmQueueAbTestContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 t = 0; t < tests.Size(); ++t) {
    const MmQueueAbTest& test = tests[t];
    for (const SharedString& q : test.queues) {
      if (!GameDefinitions::Get().HasDef(DefKind::Queue, q))
        errors.AppendFormat("MmQueueAbTestSettings. No such queue: '%s'.\n", q.c_str());
      // Compares with all other tests, not just later ones, so a queue shared by two tests is
      // reported once from each side. isEnabled is not consulted: a disabled test still holds its
      // queues.
      for (u32 o = 0; o < tests.Size(); ++o) {
        if (o == t) continue;
        for (const SharedString& other : tests[o].queues)
          if (other == q)
            errors.AppendFormat("MmQueueAbTestSettings. Can't use queue for more than one test: '%s'.\n", q.c_str());
      }
    }
    // This counts entries, not distinct names. A list of the same queue twice passes here and is
    // caught by the loop below.
    if (test.queues.Size() < 2) errors.Append("MmQueueAbTestSettings. At least two queues are required for AB-test.\n");
    // Both orders of a pair are visited, so one repeated queue gives two messages.
    for (u32 i = 0; i < test.queues.Size(); ++i)
      for (u32 j = 0; j < test.queues.Size(); ++j)
        if (i != j && test.queues[i] == test.queues[j])
          errors.AppendFormat("MmQueueAbTestSettings. Duplicates are not allowed: '%s'.\n", test.queues[i].c_str());
  }
  return errors.Length() == before;
}

void MmQueueAbTestContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "tests", tests, [](MmQueueAbTest& t, const Dict& o) {
    t.isEnabled = Settings::ReadFlag(o, "isEnabled");
    t.seed = Settings::ReadInt(o, "seed");
    Settings::ReadNameList(o, "queues", t.queues);
    const DictValue* f = Optional(o, "frustrationThreshold");
    // The flag tells an absent or null threshold from one that is really 0, which the number alone
    // could not show.
    t.hasFrustrationThreshold = f != nullptr;
    // Integers, floats and strings are converted. Another kind, such as a list, gives 0 with the
    // flag still set.
    t.frustrationThreshold = f && (f->IsInt() || f->IsFloat() || f->IsString()) ? i32(f->ToInt64()) : 0;
    const DictValue* m = Optional(o, "minRegistrationTime");
    t.hasMinRegistrationTime = m != nullptr;
    t.minRegistrationTime = m ? Settings::TimestampFromValue(m) : 0;
  });
}

void MmQueueAbTestContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "tests", tests, [](const MmQueueAbTest& t, Dict& o) {
    Settings::WriteFlag(o, "isEnabled", t.isEnabled);
    Settings::WriteInt(o, "seed", t.seed);
    Settings::WriteNameList(o, "queues", t.queues);
    // The flags decide, not the values: a threshold of 0 is written out again, and an absent one
    // stays absent.
    if (t.hasFrustrationThreshold) Settings::WriteInt(o, "frustrationThreshold", t.frustrationThreshold);
    if (t.hasMinRegistrationTime) Settings::WriteTimestamp(o, "minRegistrationTime", t.minRegistrationTime);
  });
}

// ---- review requests

bool ReviewRequestSettings::Validate(String& errors) const {
  const u32 before = errors.Length();
  // A faulty condition does not end the loop, so each one in the list is checked.
  for (const Condition& c : settings.conditions) CheckCondition(c, "ReviewRequestCondition", errors);
  return errors.Length() == before;
}

void ReviewRequestSettings::ReadFromDict(const Dict& in) {
  // Both values lie one level down, inside the "settings" object, and WriteToDict nests them the
  // same way.
  const Dict& s = Settings::Nested(in, "settings");
  ReadConditionList(s, "conditions", settings.conditions);
  settings.maxRequestCount = Settings::ReadInt(s, "maxRequestCount");
}

void ReviewRequestSettings::WriteToDict(Dict& out) const {
  // This is a reference into out, so what is written to s needs no storing back.
  Dict& s = Settings::WriteNested(out, "settings");
  WriteConditionList(s, "conditions", settings.conditions);
  Settings::WriteInt(s, "maxRequestCount", settings.maxRequestCount);
}

// ---- lore

bool LoreScheduleContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  // Each chapter is compared with all the others and stops at its first match, so two chapters
  // with one name give two messages and three give three.
  for (u32 c = 0; c < chapters.Size(); ++c) {
    const LoreChapterSchedule& chapter = chapters[c];
    for (u32 o = 0; o < chapters.Size(); ++o)
      if (o != c && chapters[o].name == chapter.name) {
        errors.AppendFormat("Duplicate chapter name '%s'.\n", chapter.name.c_str());
        break;
      }
    // Pages are released in order: every start is a time (not before 1970) and later than the one before.
    const Vector<i64>& p = chapter.pages;
    // The test of i + 1 against the size keeps the last page from reading past the end; that page
    // is only checked for being negative. Equal times are a fault: starts of 100, 200, 200 are
    // reported for pages 1 and 2.
    for (u32 i = 0; i < p.Size(); ++i)
      if (p[i] < 0 || (i + 1 < p.Size() && p[i + 1] <= p[i]))
        errors.AppendFormat("Not continuous 'start' times for pages in chapter %s; pages %d and %d\n",
                            chapter.name.c_str(), i32(i), i32(i + 1));
  }
  return errors.Length() == before;
}

void LoreScheduleContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "chapters", chapters, [](LoreChapterSchedule& c, const Dict& o) {
    c.name = Settings::ReadName(o, "name");
    // A page is an object with a "start" text in the dictionary but a bare number in memory, so
    // the list is just the release times in order.
    Settings::ReadRecordList(o, "pages", c.pages,
                             [](i64& start, const Dict& po) { start = Settings::ReadIsoTime(po, "start"); });
  });
}

void LoreScheduleContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "chapters", chapters, [](const LoreChapterSchedule& c, Dict& o) {
    Settings::WriteName(o, "name", c.name);
    // Wraps each number in an object of its own again, with the time as ISO text, which is the
    // form ReadFromDict expects.
    DictArray& pages = Settings::WriteArray(o, "pages", c.pages.Size());
    for (i64 start : c.pages) {
      StaticString32_t text;
      FormatIsoDateTime(text, start, false);
      pages.Append().MakeDict().SetString(SharedStringKey("start"), text.c_str());
    }
  });
}
