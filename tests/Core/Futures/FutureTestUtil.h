// Fixture of the futures tests: the core is started (so the main thread is known) and every pool the
// futures use must be empty again when a test ends.
#pragma once
#include <gtest/gtest.h>

#include "Core/CoreStartup.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseCompletion.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Futures/WhenAll.h"

namespace futuretest {

template <class T>
u64 LiveStates() {
  return PromisePool<T>().LiveCount();
}

class FuturesTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
  void TearDown() override {
    EXPECT_EQ(PromiseCompletion::PendingCount(), 0u);
    EXPECT_EQ(LiveStates<DictValue>(), 0u);
    EXPECT_EQ(LiveStates<int>(), 0u);
    EXPECT_EQ(LiveStates<i64>(), 0u);
    EXPECT_EQ(LiveStates<ResultList<DictValue>>(), 0u);
    EXPECT_EQ(LiveStates<ResultList<int>>(), 0u);
    EXPECT_EQ(PromiseRef::LiveRecords(), 0u);
  }
};

inline DictValue Int(i64 v) { return DictValue::FromInt(v); }

}  // namespace futuretest
