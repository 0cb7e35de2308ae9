#include "Game/Network/RefusalLog.h"

#include <gtest/gtest.h>

#include "Core/Base/Log.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Game_Network_RefusalLog_test {
namespace {

struct RefusalLogTest : ::testing::Test {
  void SetUp() override { RefusalLog::Reset(); }
  void TearDown() override { RefusalLog::Reset(); }
};

// A flood of one kind from one client: the first of each second is logged, the rest counted and
// summed up once the second is over; another client or kind keeps its own second.
TEST_F(RefusalLogTest, TheFirstOfASecondIsLoggedAndTheRestSummedUp) {
  TestLog log;
  u32 logged = 0;
  for (u64 t = 0; t < 1000; t += 2)  // 500 refusals in the first second
    logged += RefusalLog::Take(3, RefusalLog::kStaleControl, 10000 + t) ? 1 : 0;
  EXPECT_EQ(logged, 1u);
  EXPECT_EQ(RefusalLog::Pending(3, RefusalLog::kStaleControl), 499u);
  EXPECT_TRUE(RefusalLog::Take(3, RefusalLog::kUnknownCall, 10500)) << "another kind";
  EXPECT_TRUE(RefusalLog::Take(4, RefusalLog::kStaleControl, 10500)) << "another client";
  EXPECT_TRUE(RefusalLog::Take(40, RefusalLog::kStaleControl, 10500)) << "out of range: always logged";

  RefusalLog::Flush(10999);
  EXPECT_EQ(log.Count(LOG_WARNING, "more refusals"), 0) << "the second is not over";
  RefusalLog::Flush(11000);
  EXPECT_EQ(log.Count(LOG_WARNING, "server: client 3: 499 more refusals of stale control states in the last second"), 1);
  EXPECT_EQ(log.Count(LOG_WARNING, "more refusals"), 1) << "no summary for a second with nothing held back";
  EXPECT_EQ(RefusalLog::Pending(3, RefusalLog::kStaleControl), 0u);
  EXPECT_TRUE(RefusalLog::Take(3, RefusalLog::kStaleControl, 11001)) << "a new second logs its first again";
}

// The summary also comes with the next refusal when no flush ran in between.
TEST_F(RefusalLogTest, ARefusalInANewSecondWritesTheLastSecondsSummary) {
  TestLog log;
  EXPECT_TRUE(RefusalLog::Take(0, RefusalLog::kForeignSlot, 0));
  EXPECT_FALSE(RefusalLog::Take(0, RefusalLog::kForeignSlot, 10));
  EXPECT_FALSE(RefusalLog::Take(0, RefusalLog::kForeignSlot, 999));
  EXPECT_TRUE(RefusalLog::Take(0, RefusalLog::kForeignSlot, 1500));
  EXPECT_EQ(log.Count(LOG_WARNING, "client 0: 2 more refusals of commands for another player"), 1);
}

}  // namespace
}  // namespace Game_Network_RefusalLog_test
