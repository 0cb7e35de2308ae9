#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Metrics/MetricsDispatcher.h"
#include "Core/Metrics/StatCounter.h"

namespace Core_Metrics_Metrics_test {
namespace {

// Reads the values the way a sink must: each descriptor's width from its type.
struct RecordingSink : IMetricSink {
  std::vector<std::pair<i32, u32>> seen;  // metric id, first 4 bytes of each value
  void OnMetricReport(const MetricReport& report, const u8* cursor) override {
    for (u32 i = 0; i < report.valueCount; ++i) {
      u32 v;
      std::memcpy(&v, cursor, 4);
      seen.emplace_back(report.metricId, v);
      cursor += MetricValueWidth(report.values[i].valueType);
    }
  }
};

TEST(MetricsDispatcher, SlotsSinkListAndPackedValues) {
  MetricsDispatcher& hub = MetricsDispatcher::Get();
  RecordingSink a, b;
  ASSERT_TRUE(hub.AddSink(&a));
  ASSERT_TRUE(hub.AddSink(&b));
  ASSERT_TRUE(hub.Attach(42, &a));
  ASSERT_TRUE(hub.Attach(42, &b));
  ASSERT_TRUE(hub.Attach(1000, &b));

  // Three values: type 0 (4 bytes), type 3 (16 bytes), type 5 (32 bytes).
  MetricValueDesc desc[3];
  desc[0].valueType = 0;
  desc[0].kind = kMetricCounter;
  desc[1].valueType = 3;
  desc[1].kind = kMetricGauge;
  desc[2].valueType = 5;
  desc[2].kind = kMetricTiming;
  alignas(16) u8 packed[4 + 16 + 32] = {};
  const u32 v0 = 7, v1 = 8, v2 = 9;
  std::memcpy(packed, &v0, 4);
  std::memcpy(packed + 4, &v1, 4);
  std::memcpy(packed + 20, &v2, 4);
  hub.Publish(MetricReport{42, desc, 3}, packed);
  hub.Publish(MetricReport{1000, desc, 1}, packed);
  hub.Publish(MetricReport{7, desc, 1}, packed);   // nobody attached
  hub.Publish(MetricReport{-1, desc, 1}, packed);  // out of range: ignored
  hub.Publish(MetricReport{1 << 30, desc, 1}, packed);

  EXPECT_EQ(a.seen, (std::vector<std::pair<i32, u32>>{{42, 7}, {42, 8}, {42, 9}}));
  EXPECT_EQ(b.seen, (std::vector<std::pair<i32, u32>>{{42, 7}, {42, 8}, {42, 9}, {1000, 7}}));

  // Removing a sink takes it out of every channel.
  hub.RemoveSink(&b);
  b.seen.clear();
  hub.Publish(MetricReport{1000, desc, 1}, packed);
  hub.Publish(MetricReport{42, desc, 1}, packed);
  EXPECT_TRUE(b.seen.empty());
  EXPECT_EQ(a.seen.size(), 4u);
  hub.Detach(42, &a);
  hub.RemoveSink(&a);
  EXPECT_EQ(hub.SinkCount(), 0u);
}

TEST(MetricsDispatcher, SevenSlotsPerChannel) {
  MetricsDispatcher& hub = MetricsDispatcher::Get();
  RecordingSink sinks[8];
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(hub.Attach(5, &sinks[i]));
  EXPECT_FALSE(hub.Attach(5, &sinks[7]));
  EXPECT_FALSE(hub.Attach(-3, &sinks[7]));
  hub.Detach(5, &sinks[2]);
  EXPECT_TRUE(hub.Attach(5, &sinks[7]));  // the freed slot is reused
  for (auto& s : sinks) hub.Detach(5, &s);
}

TEST(MetricsDispatcherDeathTest, SinkTwiceInAChannelTraps) {
  EXPECT_DEATH(
      {
        RecordingSink s;
        MetricsDispatcher::Get().Attach(9, &s);
        MetricsDispatcher::Get().Attach(9, &s);
      },
      "");
}

TEST(StatCounter, NamedCountersAcrossThreads) {
  // The counters live for the process: what an earlier run left is the baseline.
  const u32 hit0 = StatCounter::Get("viscache hit"), miss0 = StatCounter::Get("viscache miss");
  EXPECT_EQ(StatCounter::Increment("viscache hit"), hit0 + 1);
  std::string name = "viscache miss";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i) {
        // A fresh buffer each time: the table keeps its own copy of the name.
        char n[] = "viscache miss";
        StatCounter::Increment(n);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(StatCounter::Get(name.c_str()), miss0 + 40000u);
  EXPECT_EQ(StatCounter::Add("viscache hit", 5), hit0 + 6);
  EXPECT_EQ(StatCounter::Get("viscache"), 0u);

  std::vector<std::pair<std::string, u32>> all;
  StatCounter::ForEach(
      [](StringView n, u32 v, void* user) {
        static_cast<std::vector<std::pair<std::string, u32>>*>(user)->emplace_back(std::string(n.sv()), v);
      },
      &all);
  EXPECT_EQ(all, (std::vector<std::pair<std::string, u32>>{{"viscache hit", hit0 + 6}, {"viscache miss", miss0 + 40000}}));
}

}  // namespace
}  // namespace Core_Metrics_Metrics_test
