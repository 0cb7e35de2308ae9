// The running statistics a server keeps of each client's values.
#include <gtest/gtest.h>

#include <vector>

#include "Game/Network/NetworkSystem.h"

namespace Game_Network_RunningStats_test {
TEST(RunningStats, WelfordsMeanAndVarianceAndTheLargestRise) {
  const struct {
    std::vector<f32> values;
    f64 mean, variance;
    f32 minimum, maximum, rise;
  } table[] = {
      {{5}, 5.0, 0.0, 5, 5, 0},
      {{5, 3}, 4.0, 1.0, 3, 5, -2},  // the first difference counts even when it falls
      {{1, 4, 2, 8}, 3.75, 7.1875, 1, 8, 6},
  };
  for (const auto& t : table) {
    RunningStats s;
    for (f32 v : t.values) s.Add(v);
    EXPECT_EQ(s.count, t.values.size());
    EXPECT_DOUBLE_EQ(s.mean, t.mean);
    EXPECT_NEAR(s.Variance(), t.variance, 1e-12);
    EXPECT_EQ(s.minimum, t.minimum);
    EXPECT_EQ(s.maximum, t.maximum);
    EXPECT_EQ(s.largestRise, t.rise);
    EXPECT_EQ(s.last, t.values.back());
  }
}
}  // namespace Game_Network_RunningStats_test
