/*
 * Reads, writes and checks the times at which missions are switched on or off, and works out
 * whether a repeating interval is open at a given moment. Times are held as whole minutes since
 * 1970 and spans as whole minutes, with 0 standing for "not set"; texts appear only at the
 * settings boundary. GetWindow does the arithmetic for one interval and answers in milliseconds.
 * The checks append to a shared report and judge success by whether it grew, so their order
 * affects only the order of the messages.
 */
#include "GameShared/MissionSchedule.h"

#include "Core/Base/Log.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "Core/Utils/DurationText/CompactDuration.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

constexpr i64 kMinute = 60000;
// A tick is 100 ns, so a minute has 600,000,000 of them. Spans use ticks and dates use
// milliseconds, so the two constants must not be swapped.
constexpr i64 kTicksPerMinute = 600000000;

// Seconds are cut off: 90,000 ms gives minute 1.
i32 ReadMinutes(const Dict& d, const char* key) { return i32(Settings::ReadIsoTime(d, key) / kMinute); }

void WriteMinutes(Dict& d, const char* key, i32 minutes) {
  StaticString32_t text;
  // The minutes are widened before multiplying, because a present-day date in milliseconds does
  // not fit in 32 bits.
  FormatIsoDateTime(text, i64(minutes) * kMinute, false);
  Settings::WriteText(d, key, text.View());
}

void WriteSpan(Dict& d, const char* key, i32 minutes) {
  StaticString512_t text;
  FormatCompactDuration(text, i64(minutes) * kTicksPerMinute);
  Settings::WriteText(d, key, text.View());
}

void ReadIntervals(const Dict& d, const char* key, Vector<MissionTimeInterval>& out) {
  Settings::ReadRecordList(d, key, out);
}

void WriteIntervals(Dict& d, const char* key, const Vector<MissionTimeInterval>& list) {
  Settings::WriteRecordList(d, key, list);
}

void ReadDefaults(const Dict& d, const char* key, Vector<DefaultMissionSchedule>& out) {
  Settings::ReadRecordList(d, key, out, [](DefaultMissionSchedule& s, const Dict& o) {
    s.name = Settings::ReadName(o, "name");
    ReadIntervals(o, "enableIntervals", s.enableIntervals);
  });
}

void WriteDefaults(Dict& d, const char* key, const Vector<DefaultMissionSchedule>& list) {
  Settings::WriteRecordList(d, key, list, [](const DefaultMissionSchedule& s, Dict& o) {
    Settings::WriteName(o, "name", s.name);
    WriteIntervals(o, "enableIntervals", s.enableIntervals);
  });
}

// Only appends text and returns nothing, so callers compare the report's length before and after.
void CheckIntervals(const Vector<MissionTimeInterval>& list, const char* name, String& errors) {
  for (const MissionTimeInterval& t : list) {
    if (t.start == 0 && (t.duration != 0 || t.period != 0))
      errors.AppendFormat("Periodic interval for mission '%s' lacks a start date.\n", name);
    // Either side may be 0 for "not set", and the order matters only when both are given.
    if (t.start != 0 && t.end != 0 && t.start >= t.end)
      errors.AppendFormat("Mission '%s' has invalid time interval. Start date should precede end date.\n", name);
    // A period equal to the duration is accepted: the windows then touch, and GetWindow treats the
    // interval as open throughout.
    if (t.period > 0 && t.period < t.duration)
      errors.AppendFormat("Mission '%s' has invalid time interval. 'duration' should not be longer than 'period'.",
                          name);
    if (t.period != 0 && t.duration == 0)
      errors.AppendFormat("Mission '%s' has periodic intervals with 0 duration.", name);
  }
}

}  // namespace

// A null or empty text is a quiet 0, while a malformed one is logged and also gives 0. Parts of a
// minute are dropped: a span of 90 seconds is 900,000,000 ticks and gives 1.
i32 ParseTimeSpanMinutes(const char* text) {
  if (!text || !text[0]) return 0;
  StringView view(text);
  const CompactDurationResult r = ParseCompactDuration(view);
  if (!r.valid) {
    CORE_LOG(LOG_ERROR, "Time string '%s' has wrong format", text);
    return 0;
  }
  return i32(r.ticks / kTicksPerMinute);
}

// In the result, nextStart is 0 while the interval is open, kNever when no further window comes,
// and otherwise the time the next one opens; windowEnd is 0 when no window is current. With start
// 100, duration 30, period 60 and no end, minute 175 is 15 into the period begun at 160: open
// until 190. Minute 200 is 40 into it: closed, and the next start is 220.
MissionTimeInterval::Window MissionTimeInterval::GetWindow(i64 nowMs) const {
  const i64 S = start, E = end, D = duration, P = period;
  const i64 N = nowMs / kMinute;
  const i64 endMs = E == 0 ? kNever : E * kMinute;
  // Not begun yet. Returning here also keeps N - S from being negative in the remainder below.
  if (S > N) return {S * kMinute, 0};
  if (E != 0 && E < N) return {kNever, 0};
  // Without a duration the interval is one unbroken stretch up to its end, or without limit if no
  // end is set.
  if (D == 0) return {0, endMs};
  // Windows that touch or overlap leave no gap, so the repetition can be ignored.
  if (P != 0 && P <= D) return {0, endMs};
  const i64 m = P > 1 ? P : 1;
  const i64 f = (N - S) % m;
  const i64 periodStart = N - f;
  i64 windowEnd = periodStart + D;
  i64 limit = D;
  // The interval's end cuts the last window short. With start 100, duration 30, period 60 and end
  // 170, the window begun at 160 lasts 10 minutes instead of 30 and closes at 170.
  if (E != 0) {
    if (E < windowEnd) windowEnd = E;
    if (E - periodStart < limit) limit = E - periodStart;
  }
  Window w;
  // When closed, another start is given only if the next period begins before the interval's end.
  if (f < limit)
    w.nextStart = 0;
  else if (P == 0 || (E != 0 && periodStart + P >= E))
    w.nextStart = kNever;
  else
    w.nextStart = (periodStart + P) * kMinute;
  w.windowEnd = windowEnd >= N ? windowEnd * kMinute : 0;
  return w;
}

void MissionTimeInterval::ReadFromDict(const Dict& in) {
  start = ReadMinutes(in, "start");
  end = ReadMinutes(in, "end");
  const DictValue* d = Settings::Find(in, "duration");
  const DictValue* p = Settings::Find(in, "period");
  // A number in place of a span text reads as not set.
  duration = d && d->IsString() ? ParseTimeSpanMinutes(d->ToCString()) : 0;
  period = p && p->IsString() ? ParseTimeSpanMinutes(p->ToCString()) : 0;
}

void MissionTimeInterval::WriteToDict(Dict& out) const {
  // The start is written even when it is 0, as the 1970 date, while the other three are left out
  // when not set.
  WriteMinutes(out, "start", start);
  if (end != 0) WriteMinutes(out, "end", end);
  if (duration != 0) WriteSpan(out, "duration", duration);
  if (period != 0) WriteSpan(out, "period", period);
}

bool MissionSchedule::Check(String& errors) const {
  const u32 before = errors.Length();
  const char* n = name.c_str();
  bool enabled = false;
  // The default state is looked at only for a mission that was found. Intervals must work against
  // that default: enabling ones for a mission that is off, disabling ones for a mission that is
  // on.
  if (!GameDefinitions::Get().FindMission(name, enabled)) {
    errors.AppendFormat("Invalid mission name '%s'.\n", n);
  } else if ((enabled && !enableIntervals.Empty()) || (!enabled && !disableIntervals.Empty())) {
    const char* word = enabled ? "en" : "dis";
    errors.AppendFormat("Mission %s is %sabled by default. Signing %sable intervals to it is pointless.\n", n, word,
                        word);
  }
  // Here both ends are compulsory: 0 has no special meaning, and a start equal to the end is
  // refused.
  for (const TimeInterval& t : outOfScheduleVisibilityIntervals)
    if (t.start >= t.end)
      errors.AppendFormat("Mission '%s' has invalid time interval. Start date should precede end date.\n", n);
  CheckIntervals(enableIntervals, n, errors);
  CheckIntervals(disableIntervals, n, errors);
  return errors.Length() == before;
}

bool MissionScheduleContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const MissionSchedule& s : schedules) {
    // The result can be ignored, because a failed check has lengthened the report that is compared
    // at the end.
    s.Check(errors);
    u32 same = 0;
    // The count includes the item itself, so 1 means unique. Each item of a repeated mission adds
    // its own line.
    for (const MissionSchedule& o : schedules) same += o.name == s.name ? 1 : 0;
    if (same >= 2)
      errors.AppendFormat("All time intervals for mission '%s' should be declared within a single item.\n",
                          s.name.c_str());
  }
  return errors.Length() == before;
}

void MissionScheduleContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "schedules", schedules, [](MissionSchedule& s, const Dict& o) {
    s.name = Settings::ReadName(o, "name");
    ReadIntervals(o, "enableIntervals", s.enableIntervals);
    ReadIntervals(o, "disableIntervals", s.disableIntervals);
    Settings::ReadRecordList(o, "outOfScheduleVisibilityIntervals", s.outOfScheduleVisibilityIntervals);
  });
  defaultCarMission = Settings::ReadName(in, "defaultCarMission");
  defaultHelicopterMission = Settings::ReadName(in, "defaultHelicopterMission");
  defaultLegsMission = Settings::ReadName(in, "defaultLegsMission");
  ReadDefaults(in, "defaultCarMissionSchedule", defaultCarMissionSchedule);
  ReadDefaults(in, "defaultHelicopteMissionSchedule", defaultHelicopterMissionSchedule);  // spelled so
  ReadDefaults(in, "defaultLegsMissionSchedule", defaultLegsMissionSchedule);
}

void MissionScheduleContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "schedules", schedules, [](const MissionSchedule& s, Dict& o) {
    Settings::WriteName(o, "name", s.name);
    WriteIntervals(o, "enableIntervals", s.enableIntervals);
    WriteIntervals(o, "disableIntervals", s.disableIntervals);
    Settings::WriteRecordList(o, "outOfScheduleVisibilityIntervals", s.outOfScheduleVisibilityIntervals);
  });
  Settings::WriteName(out, "defaultCarMission", defaultCarMission);
  Settings::WriteName(out, "defaultHelicopterMission", defaultHelicopterMission);
  Settings::WriteName(out, "defaultLegsMission", defaultLegsMission);
  WriteDefaults(out, "defaultCarMissionSchedule", defaultCarMissionSchedule);
  // The key must keep the same spelling as in ReadFromDict, or the helicopter schedule would be
  // lost on the next read.
  WriteDefaults(out, "defaultHelicopteMissionSchedule", defaultHelicopterMissionSchedule);
  WriteDefaults(out, "defaultLegsMissionSchedule", defaultLegsMissionSchedule);
}
