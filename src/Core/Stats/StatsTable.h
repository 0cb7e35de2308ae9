// `StatsTable`: a named table of statistics entries that producers add to from any thread and that
// publishes its values to the metrics dispatcher once per period (the "Proto" table of the proto
// servers, the "DB" table of the database endpoints).
//
// An entry is {metric name, kind, metric-name index, tag text}, found by name and tag and made on first
// use: a summing counter adds what it is given, a gauge keeps the largest value set during the period.
// `Publish` sends one report on the table's channel (its metric id, given out in creation order from 60000)
// with every entry's period value — counters as counters, gauges as gauges, each the metric-name index
// of the entry and its tag — and starts a new period; entries stay, and `Total` keeps what a counter
// summed since the table was made. A sink (statsd) attaches to the channel by the metric id.
//
// Room for `capacity` entries; one more is a broken invariant. Names and tags are copied (at most 31
// and 63 characters). Threads: Add, SetMax and the readers take the table's spin lock; Publish runs on
// the thread that owns the table's period (the main thread).
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

enum StatsEntryKind : u16 {
  kStatsSum = 0x100,  // summing counter
  kStatsMax = 0x200,  // gauge keeping the largest value of the period
};

class StatsTable {
 public:
  static constexpr u32 kNameMax = 31;
  static constexpr u32 kTagMax = 63;

  StatsTable(const char* name, u32 capacity, i64 periodMs);
  ~StatsTable();
  StatsTable(const StatsTable&) = delete;
  StatsTable& operator=(const StatsTable&) = delete;

  void Add(StringView name, i32 metricIndex, u64 value, StringView tag = StringView());
  void SetMax(StringView name, i32 metricIndex, u64 value, StringView tag = StringView());

  // When at least the period has passed since the last publication (or `force`): publishes and starts
  // a new period. The first call only starts the period, and so does a clock that went back. True when
  // it published.
  bool Publish(i64 nowMs, bool force = false);

  // Every period value to 0 and a new period from the next Publish (totals stay).
  void Clear();

  // The current period's value and, for counters, the sum since the table was made (0 for an entry
  // never touched).
  u64 Value(StringView name, StringView tag = StringView()) const;
  u64 Total(StringView name, StringView tag = StringView()) const;

  const char* Name() const { return m_name; }
  i32 MetricId() const { return m_metricId; }
  u32 EntryCount() const { return m_count; }
  i64 PeriodMs() const { return m_periodMs; }

 private:
  struct Entry;
  Entry* FindLocked(StringView name, StringView tag) const;
  Entry* FindOrAddLocked(StringView name, i32 metricIndex, u16 kind, StringView tag);

  char m_name[kNameMax + 1] = {};
  Entry* m_entries = nullptr;
  u32 m_capacity = 0;
  u32 m_count = 0;
  i32 m_metricId = 0;
  i64 m_periodMs = 0;
  i64 m_periodStart = -1;
  mutable SpinLock m_lock;
};
