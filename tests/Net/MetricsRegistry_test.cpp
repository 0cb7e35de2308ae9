// The telemetry registry: series identity, cumulative buckets, the log-scale bins, concurrent counting.
#include "Net/MetricsRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Net_MetricsRegistry_test {
namespace {

// Each fixture test runs between a Start and a Stop of the one shared registry, so series made by
// one test are not counted in the next. The tests ask for series by name and label, feed them with
// Observe and read their atomics directly. Several expected values build on the registry's count
// of its own series, which Registered fetches.
class MetricsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { MetricsRegistry::Get().Start(); }
  void TearDown() override { MetricsRegistry::Get().Stop(); }
  static MetricsInstance* Registered() {
    return MetricsRegistry::Get().GetCounter("telemetry_metrics_registered", StringView());
  }
};

TEST_F(MetricsRegistryTest, StartsWithItsOwnTwoSeries) {
  EXPECT_EQ(MetricsRegistry::Get().FamilyCount(), 2u);
  EXPECT_EQ(Registered()->count.load(), 2u);
  MetricsInstance* sizes = MetricsRegistry::Get().GetHistogram("telemetry_metrics_labels_size_bytes", StringView(), 64);
  // One label size was recorded for each of the two built-in series; both have no labels, so the
  // sum stays 0.
  EXPECT_EQ(sizes->count.load(), 2u);
  EXPECT_EQ(sizes->sum.load(), 0.0);
  EXPECT_EQ(sizes->bounds[0], 128.0);
  EXPECT_EQ(sizes->bounds[4], 2048.0);
}

TEST_F(MetricsRegistryTest, EqualLabelsShareASeriesAndOneByteMakesAnother) {
  MetricsRegistry& r = MetricsRegistry::Get();
  MetricsInstance* a = r.GetSeries(2, "game_net_sm_snapshot_size_bytes", "map=a");
  EXPECT_EQ(r.GetSeries(2, "game_net_sm_snapshot_size_bytes", "map=a"), a);
  // Read after the first series exists, so the difference covers just the two made below.
  const u64 before = Registered()->count.load();
  MetricsInstance* b = r.GetSeries(2, "game_net_sm_snapshot_size_bytes", "map=b");
  MetricsInstance* c = r.GetSeries(2, "game_net_sm_snapshot_size_bytes", "map=bb");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(Registered()->count.load(), before + 2);
  EXPECT_EQ(r.FindFamily("game_net_sm_snapshot_size_bytes")->series.Size(), 3u);
}

TEST_F(MetricsRegistryTest, HistogramBucketsAreCumulative) {
  MetricsInstance* s = MetricsRegistry::Get().GetHistogram("http_server_request_duration", "route=/x", 64);
  for (f64 v : {100.0, 200.0, 5000.0}) s->Observe(v);
  // 100 fits the first bound, 128, and so counts in all five buckets; 200 joins from the second
  // on; 5000 lies above the last bound, 2048, and shows only in count and sum.
  const u32 expected[5] = {1, 2, 2, 2, 2};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(s->bucketCounts[i].load(), expected[i]) << i;
  EXPECT_EQ(s->count.load(), 3u);
  EXPECT_EQ(s->sum.load(), 5300.0);
}

TEST_F(MetricsRegistryTest, LogScaleBinsPutPowersOfTenWhereTheyEnd) {
  // The expected bins follow 20 per decade, rounded up: 1.0 gives 179, 10.0 gives 199, and 2.0
  // gives 179 + 6.02, so 186.
  struct Case {
    f64 value;
    i32 bin;  // -1 underflow, 512 overflow
  } cases[] = {{1.0, 179}, {2.0, 186}, {10.0, 199}, {0.0, -1}, {-5.0, -1}, {1e-9, -1}, {1e20, 512}, {1e16, 499}};
  int n = 0;
  for (const Case& c : cases) {
    // A fresh label per case gives each value its own series, so every count below is exactly 1.
    const std::string label = "case=" + std::to_string(n++);
    MetricsInstance* s = MetricsRegistry::Get().GetCounter("bins", label.c_str());
    s->Observe(c.value);
    MetricsAutoHisto* h = s->autoHisto.load();
    ASSERT_NE(h, nullptr);
    if (c.bin < 0) {
      EXPECT_EQ(h->underflow.load(), 1u) << c.value;
    } else if (c.bin >= 512) {
      EXPECT_EQ(h->overflow.load(), 1u) << c.value;
    } else {
      EXPECT_EQ(h->bins[c.bin].load(), 1u) << c.value;
      // One mask bit stands for 32 bins: bin 179 sets bit 5.
      EXPECT_NE(h->groupMask & (u64(1) << (c.bin / 32)), 0u);
    }
    EXPECT_EQ(s->count.load(), 1u);
  }
}

TEST_F(MetricsRegistryTest, ConcurrentObservationsAreAllCounted) {
  MetricsInstance* s = MetricsRegistry::Get().GetCounter("http_server_bytes_received_total", "");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([s] {
      for (int i = 0; i < 5000; ++i) s->Observe(1.0);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(s->count.load(), 20000u);
  // Whole numbers this small add exactly in f64, so a lost update would show.
  EXPECT_EQ(s->sum.load(), 20000.0);
  EXPECT_EQ(s->autoHisto.load()->bins[179].load(), 20000u);
}

// Uses no fixture, because SetUp would start the registry.
TEST(MetricsRegistryLife, GettingASeriesBeforeStartTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(MetricsRegistry::Get().GetCounter("x", ""), "");
}

}  // namespace
}  // namespace Net_MetricsRegistry_test
