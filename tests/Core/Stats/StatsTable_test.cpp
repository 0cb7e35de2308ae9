/*
 * Checks a stats table that collects counters and gauges over a period and hands them to the
 * metrics dispatcher. The test attaches a sink to the table's metric id, feeds entries, and calls
 * Publish with explicit times, so no real clock is involved. A successful Publish reaches the
 * sink, which decodes the packed values for comparison. A second test adds from several threads at
 * once and compares the total.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Metrics/MetricsDispatcher.h"
#include "Core/Stats/StatsTable.h"

namespace Core_Stats_StatsTable_test {
namespace {

struct Seen {
  i32 metricId;
  u8 kind;
  i32 nameIndex;
  std::string tag;
  u32 value;
};

// Values arrive packed back to back, so the cursor advances by the width of each value type. The
// memcpy reads four bytes without requiring alignment. A null tag is stored as empty text, so it
// can be compared as a string.
struct TableSink : IMetricSink {
  std::vector<Seen> seen;
  void OnMetricReport(const MetricReport& report, const u8* cursor) override {
    for (u32 i = 0; i < report.valueCount; ++i) {
      const MetricValueDesc& d = report.values[i];
      u32 v;
      std::memcpy(&v, cursor, 4);
      seen.push_back({report.metricId, d.kind, d.nameIndex, d.tag ? d.tag : "", v});
      cursor += MetricValueWidth(d.valueType);
    }
  }
};

TEST(StatsTable, PublishesCountersAndGaugesOncePerPeriod) {
  StatsTable table("Test", 8, 10000);
  TableSink sink;
  ASSERT_TRUE(MetricsDispatcher::Get().Attach(table.MetricId(), &sink));

  EXPECT_FALSE(table.Publish(1000));  // starts the period
  table.Add("bytes-in", 6, 100);
  table.Add("bytes-in", 6, 23);
  table.Add("queue-len", 2, 5, "type=dispatch");
  table.SetMax("links", 15, 3);
  table.SetMax("links", 15, 7);
  table.SetMax("links", 15, 2);  // a gauge keeps the period's largest
  EXPECT_EQ(table.Value("bytes-in"), 123u);
  EXPECT_EQ(table.Value("links"), 7u);
  EXPECT_EQ(table.Value("queue-len"), 0u) << "found by name and tag";
  EXPECT_EQ(table.Value("queue-len", "type=dispatch"), 5u);

  // The period runs 10000 from the first call at 1000: 10999 is one short, and 11000 is due.
  EXPECT_FALSE(table.Publish(10999));
  EXPECT_TRUE(sink.seen.empty());
  EXPECT_TRUE(table.Publish(11000));
  ASSERT_EQ(sink.seen.size(), 3u);
  const Seen expected[] = {
      {table.MetricId(), kMetricCounter, 6, "", 123},
      {table.MetricId(), kMetricCounter, 2, "type=dispatch", 5},
      {table.MetricId(), kMetricGauge, 15, "", 7},
  };
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(sink.seen[i].metricId, expected[i].metricId) << i;
    EXPECT_EQ(sink.seen[i].kind, expected[i].kind) << i;
    EXPECT_EQ(sink.seen[i].nameIndex, expected[i].nameIndex) << i;
    EXPECT_EQ(sink.seen[i].tag, expected[i].tag) << i;
    EXPECT_EQ(sink.seen[i].value, expected[i].value) << i;
  }

  // A new period starts from zero; the counter's total goes on.
  table.Add("bytes-in", 6, 1);
  EXPECT_EQ(table.Value("bytes-in"), 1u);
  EXPECT_EQ(table.Total("bytes-in"), 124u);
  EXPECT_EQ(table.Value("links"), 0u);
  sink.seen.clear();
  // Only 1000 has passed since the last publication, so the true argument is what forces this one.
  EXPECT_TRUE(table.Publish(12000, true));
  ASSERT_EQ(sink.seen.size(), 3u);
  // Entries outlive the period and keep their order, so an untouched gauge is still sent, as 0.
  EXPECT_EQ(sink.seen[0].value, 1u);
  EXPECT_EQ(sink.seen[2].value, 0u);
  MetricsDispatcher::Get().Detach(table.MetricId(), &sink);
}

TEST(StatsTable, TablesGetTheirOwnChannelsAndConcurrentAddsAllCount) {
  StatsTable a("A", 2, 1000), b("B", 2, 1000);
  EXPECT_NE(a.MetricId(), b.MetricId());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) a.Add("bytes-out", 7, 3);
    });
  for (std::thread& t : threads) t.join();
  // 4 threads x 10000 adds x 3 = 120000, and racing first adds must still create a single entry.
  EXPECT_EQ(a.Value("bytes-out"), 120000u);
  EXPECT_EQ(a.EntryCount(), 1u);
}

}  // namespace
}  // namespace Core_Stats_StatsTable_test
