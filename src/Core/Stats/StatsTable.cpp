/*
 * Collects numbers under name-and-tag keys in one fixed array and drains each period's values to
 * the metrics dispatcher. Producers reach an entry by a linear search under the spin lock, and the
 * first use of a key appends it. Entries are not removed or moved while the table lives, so their
 * indexes and addresses stay valid. Publish relies on that when it walks the array in batches and
 * releases the lock between them.
 */
#include "Core/Stats/StatsTable.h"

#include <atomic>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Metrics/MetricsDispatcher.h"

namespace {

// Far above the ids that owners pick by hand, so a table never shares a channel with them.
std::atomic<i32> g_nextMetricId{60000};

// `out` needs max + 1 bytes, since the terminator follows up to `max` characters.
void CopyText(char* out, u32 max, StringView text) {
  const u32 n = text.len < max ? text.len : max;
  if (n) std::memcpy(out, text.ptr, n);
  out[n] = 0;
}

// Cuts the searched text at the limit CopyText used, so a 40-character name still finds the entry
// stored under its first 31. Names that differ only beyond the limit share one entry.
bool SameText(const char* stored, StringView text, u32 max) {
  const u32 n = text.len < max ? text.len : max;
  return std::strlen(stored) == n && (n == 0 || std::memcmp(stored, text.ptr, n) == 0);
}

}  // namespace

struct StatsTable::Entry {
  char name[kNameMax + 1];
  char tag[kTagMax + 1];
  u16 kind;
  i32 metricIndex;
  u64 value;  // this period
  u64 total;  // since the table was made (counters)
};

StatsTable::StatsTable(const char* name, u32 capacity, i64 periodMs)
    : m_capacity(capacity), m_metricId(g_nextMetricId.fetch_add(1)), m_periodMs(periodMs) {
  CopyText(m_name, kNameMax, StringView(name));
  m_entries = static_cast<Entry*>(GlobalHeap::Alloc(sizeof(Entry) * capacity, alignof(Entry)));
  // New entries get their zero value and total from here; FindOrAddLocked sets neither.
  std::memset(static_cast<void*>(m_entries), 0, sizeof(Entry) * capacity);
}

StatsTable::~StatsTable() { GlobalHeap::Free(m_entries); }

StatsTable::Entry* StatsTable::FindLocked(StringView name, StringView tag) const {
  for (u32 i = 0; i < m_count; ++i)
    if (SameText(m_entries[i].name, name, kNameMax) && SameText(m_entries[i].tag, tag, kTagMax)) return &m_entries[i];
  return nullptr;
}

// The caller holds m_lock. The metric index of the creating call stays; a different one passed
// later is ignored.
StatsTable::Entry* StatsTable::FindOrAddLocked(StringView name, i32 metricIndex, u16 kind, StringView tag) {
  if (Entry* e = FindLocked(name, tag)) {
    CORE_CHECK(e->kind == kind);
    return e;
  }
  CORE_CHECK(m_count < m_capacity);
  Entry* e = &m_entries[m_count++];
  CopyText(e->name, kNameMax, name);
  CopyText(e->tag, kTagMax, tag);
  e->kind = kind;
  e->metricIndex = metricIndex;
  return e;
}

void StatsTable::Add(StringView name, i32 metricIndex, u64 value, StringView tag) {
  LockGuard<SpinLock> g(m_lock);
  Entry* e = FindOrAddLocked(name, metricIndex, kStatsSum, tag);
  e->value += value;
  e->total += value;
}

void StatsTable::SetMax(StringView name, i32 metricIndex, u64 value, StringView tag) {
  LockGuard<SpinLock> g(m_lock);
  Entry* e = FindOrAddLocked(name, metricIndex, kStatsMax, tag);
  if (value > e->value) e->value = value;
  // For a gauge this is the last value set, not a sum.
  e->total = value;
}

bool StatsTable::Publish(i64 nowMs, bool force) {
  if (m_periodStart < 0 || nowMs < m_periodStart) m_periodStart = nowMs;
  if (!force && nowMs - m_periodStart < m_periodMs) return false;
  // The next period counts from this call, not from the due time: with a period of 1000 started at
  // 0, publishing at 1300 moves the next one to 2300.
  m_periodStart = nowMs;
  // Copied out under the lock, sent without it: a sink may take its own locks.
  constexpr u32 kBatch = 32;
  MetricValueDesc descs[kBatch];
  u32 values[kBatch];
  u32 done = 0;
  for (;;) {
    u32 n = 0;
    {
      LockGuard<SpinLock> g(m_lock);
      // 70 entries go out as 32, 32 and 6; a fourth pass finds none and ends the loop.
      for (; n < kBatch && done + n < m_count; ++n) {
        Entry& e = m_entries[done + n];
        descs[n] = MetricValueDesc();
        descs[n].valueType = 0;
        descs[n].kind = e.kind == kStatsSum ? kMetricCounter : kMetricGauge;
        descs[n].nameIndex = e.metricIndex;
        // The pointer is used after the lock is released, which works because an entry's tag is
        // not rewritten once made.
        descs[n].tag = e.tag[0] ? e.tag : nullptr;
        // A sum above 32 bits is sent as the maximum and the excess is not carried over; total
        // keeps it.
        values[n] = e.value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(e.value);
        e.value = 0;
      }
    }
    if (n == 0) break;
    MetricReport report;
    report.metricId = m_metricId;
    report.values = descs;
    report.valueCount = n;
    MetricsDispatcher::Get().Publish(report, values);
    done += n;
  }
  return true;
}

void StatsTable::Clear() {
  LockGuard<SpinLock> g(m_lock);
  for (u32 i = 0; i < m_count; ++i) m_entries[i].value = 0;
  m_periodStart = -1;
}

u64 StatsTable::Value(StringView name, StringView tag) const {
  LockGuard<SpinLock> g(m_lock);
  const Entry* e = FindLocked(name, tag);
  return e ? e->value : 0;
}

u64 StatsTable::Total(StringView name, StringView tag) const {
  LockGuard<SpinLock> g(m_lock);
  const Entry* e = FindLocked(name, tag);
  return e ? e->total : 0;
}
