/*
 * Keeps the adventures in a flat array filled from the script globals and answers two questions
 * from it: what keeps a user out of an adventure, and which adventure is featured now. LoadDefs
 * must run first, since lookups and the draw see just what it stored. User progress is not kept
 * here: ReadAdventureProgress turns a record into a value that callers pass in together with the
 * time. Both the expiry of daily completions and the featured draw rest on the same period
 * arithmetic.
 */
#include "GameShared/AdventureDefs.h"

#include "Core/Script/ScriptTable.h"
#include "GameShared/ServiceVariables.h"

namespace {
bool Holds(const Vector<SharedString>& list, const SharedString& name) {
  for (const SharedString& s : list)
    if (s == name) return true;
  return false;
}
// A daily completion of `name` whose period has not ended.
bool DailyCounts(const SharedString& name, const AdventureProgress& progress, i64 nowMs) {
  const DictValue* t = progress.dailyCompleted.FindByKey(name);
  // The comparison is strict, so a completion stops counting at the very millisecond its period
  // ends. With one-day periods, a completion at 100000000 ends at 172800000 and still counts at
  // 172799999.
  return t && AdventurePeriodEnd(t->ToInt64(), GetAdventurePeriodMs()) > nowMs;
}
}  // namespace

namespace {
void ReadNames(const Dict& record, const char* key, Vector<SharedString>& out) {
  out.Clear();
  const DictValue* v = record.Find(SharedStringKey(key));
  const DictArray* list = v ? v->AsArray() : nullptr;
  for (u32 i = 0, n = list ? list->Size() : 0; i < n; ++i) {
    const DictValue& e = (*list)[i];
    if (e.IsString() && e.AsStringView().len) out.PushBack(SharedString(e.AsStringView()));
  }
}
}  // namespace

bool ReadAdventureProgress(const DictValue& record, AdventureProgress& out) {
  const Dict* d = record.AsDict();
  if (!d) return false;
  ReadNames(*d, "completed", out.completed);
  ReadNames(*d, "completedPersistant", out.completedPersistant);
  const DictValue* daily = d->Find(SharedStringKey("dailyCompleted"));
  // Anything but an object clears the old completions, so a reused `out` cannot carry over those
  // of an earlier record.
  if (daily && daily->AsDict())
    out.dailyCompleted = *daily->AsDict();
  else
    out.dailyCompleted.Clear();
  return true;
}

i64 GetAdventurePeriodMs() {
  const i64 seconds = ServiceVars::adventureDailyDuration.Int();
  // A setting below 1 falls back to a day, so callers can divide by the result without meeting
  // zero.
  return seconds < 1 ? 86400000 : seconds * 1000;
}

i64 AdventurePeriodEnd(i64 timeMs, i64 periodMs) {
  // Negative times land in the first period too. Without this line the remainder, which rounds
  // toward zero, would put them in the wrong slice.
  if (timeMs < periodMs) return periodMs;
  const i64 start = timeMs - timeMs % periodMs;
  // Saturated: a time in the last period of the 64-bit range ends at its top.
  return start > INT64_MAX - periodMs ? INT64_MAX : start + periodMs;
}

bool IsAdventureCompleted(const SharedString& name, const AdventureProgress& progress, bool includePersistent,
                          i64 nowMs) {
  if (Holds(progress.completed, name)) return true;
  if (includePersistent && Holds(progress.completedPersistant, name)) return true;
  return DailyCounts(name, progress, nowMs);
}

u32 AdventureDef::GetLockReasons(const AdventureProgress& progress, u32 level, u32 rating, bool includePersistent,
                                 i64 nowMs) const {
  u32 bits = 0;
  if (level < requiredLevel) bits |= LockLevel;
  if (rating < requiredRating) bits |= LockRating;
  if (IsAdventureCompleted(name, progress, includePersistent, nowMs)) bits |= LockCompleted;
  // Persistent completions do not satisfy a requirement, even with includePersistent set, and one
  // met by a daily completion lapses with its period. A single missing adventure settles the bit,
  // hence the break. A user below the level who also lacks a requirement gets 1 | 8 = 9.
  for (const SharedString& r : requiredAdventures)
    if (!Holds(progress.completed, r) && !DailyCounts(r, progress, nowMs)) {
      bits |= LockRequirement;
      break;
    }
  return bits;
}

AdventureDefs& AdventureDefs::Global() {
  // Lives to the end of the process: its names must not outlive the shared-string table.
  static AdventureDefs* defs = new AdventureDefs();
  return *defs;
}

// Both lists go together because m_memorable holds positions in m_defs.
void AdventureDefs::Clear() {
  m_defs.Clear();
  m_memorable.Clear();
}

void AdventureDefs::LoadDefs(const ScriptTable& globals) {
  Clear();
  ScriptTable table;
  if (!globals.IsValid() || !globals.GetTable("Adventure", table)) return;
  ScriptTableIterator it(table);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key || !*key || it.GetValueType() != ScriptValueType::Table) continue;
    AdventureDef d;
    d.name = SharedString(StringView(key));
    const ScriptTable def = it.GetValueTable();
    ScriptTable require;
    if (def.GetTable("require", require)) {
      i64 v = 0;
      if (require.GetInt("level", v)) d.requiredLevel = static_cast<u32>(v);
      v = 0;
      if (require.GetInt("universal_rating", v)) d.requiredRating = static_cast<u32>(v);
      const char* one = nullptr;
      ScriptTable list;
      // The requirement may be a list of names or one plain string; both end up in the same
      // vector.
      if (require.GetTable("adventure", list)) {
        for (i32 i = 0, n = list.Length(); i < n; ++i)
          if (list.GetStringAt(i, one) && one && *one) d.requiredAdventures.PushBack(SharedString(StringView(one)));
      } else if (require.GetString("adventure", one) && one && *one) {
        d.requiredAdventures.PushBack(SharedString(StringView(one)));
      }
    }
    def.GetBool("memories", d.memorable);
    // Must come before the PushBack below: the current size is the index this definition is about
    // to get.
    if (d.memorable) m_memorable.PushBack(m_defs.Size());
    m_defs.PushBack(std::move(d));
  }
  it.End();
}

// The pointer refers into m_defs, so it must not be kept across LoadDefs or Clear.
const AdventureDef* AdventureDefs::Find(const SharedString& name) const {
  for (const AdventureDef& d : m_defs)
    if (d.name == name) return &d;
  return nullptr;
}

u32 AdventureDrawPcg32(u64 seed) {
  constexpr u64 kMultiplier = 6364136223846793005ull;
  constexpr u64 kIncrement = 1442695040888963407ull;
  // Unsigned arithmetic wraps here by design. Changing a constant changes which adventure is
  // drawn, and processes with different constants would disagree.
  const u64 state = (seed + kIncrement) * kMultiplier + kIncrement;
  const u32 xorshifted = static_cast<u32>(((state >> 18) ^ state) >> 27);
  const u32 rot = static_cast<u32>(state >> 59);
  // Rotates right by `rot`. The mask matters for rot = 0, where a shift by 32 would be undefined;
  // it becomes a shift by 0 and the value comes out unchanged.
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

bool AdventureDefs::GetMemorableAdventure(SharedString& name, f64* secondsLeft, i64 nowMs) const {
  if (m_memorable.Empty()) return false;
  const char* forcedText = ServiceVars::forcedDailyAdventure.GetString();
  if (forcedText && *forcedText) {
    const SharedString forced{StringView(forcedText)};
    for (u32 i : m_memorable)
      if (m_defs[i].name == forced) {
        name = forced;
        if (secondsLeft) *secondsLeft = 0.0;
        return true;
      }
    return false;
  }
  const i64 period = GetAdventurePeriodMs();
  // With one-day periods, 1000000000000 ms gives index 11574; that period ends at 1000080000000,
  // so 80000 seconds are left. Processes agree only while they share the period length and the
  // order of the memorable list.
  const i64 index = nowMs / period;
  name = m_defs[m_memorable[AdventureDrawPcg32(static_cast<u64>(index)) % m_memorable.Size()]].name;
  if (secondsLeft) *secondsLeft = static_cast<f64>(AdventurePeriodEnd(nowMs, period) - nowMs) * 0.001;
  return true;
}
