// The ring of waiting Redis requests: order through growth and wrap-around, and broken promises when
// requests are dropped.
#include <gtest/gtest.h>

#include "Persistence/VesnoRedis/RedisRequestRing.h"

namespace Persistence_VesnoRedis_RedisRequestRing_test {
namespace {

RedisPendingRequest Request(i64 n, Vector<DictValueFuture>* futures = nullptr) {
  RedisPendingRequest r;
  r.arguments.Append().SetString("GET");
  r.arguments.Append().SetInt(n);
  r.enqueueTicks = n;
  if (futures) futures->PushBack(r.promise.GetFuture());
  return r;
}

TEST(RedisRequestRing, TheThirtySecondWaitingRequestGrowsTheRingInOrder) {
  RedisRequestRing ring;
  EXPECT_EQ(ring.Capacity(), 0u);
  for (i64 i = 0; i < 31; ++i) ring.Push(Request(i));
  EXPECT_EQ(ring.Capacity(), 32u);
  EXPECT_EQ(ring.Length(), 31u);
  ring.Push(Request(31));
  EXPECT_EQ(ring.Capacity(), 128u);
  EXPECT_EQ(ring.Length(), 32u);
  for (i64 i = 0; i < 32; ++i) {
    RedisPendingRequest r;
    ASSERT_TRUE(ring.Pop(r));
    ASSERT_EQ(r.arguments.Count(), 2u);
    EXPECT_EQ(r.arguments[1].AsInt(), i);
    EXPECT_EQ(r.enqueueTicks, i);
  }
  RedisPendingRequest none;
  EXPECT_FALSE(ring.Pop(none));
  EXPECT_TRUE(ring.Empty());
}

TEST(RedisRequestRing, GrowingWhileWrappedKeepsTheOrder) {
  RedisRequestRing ring;
  i64 next = 0, expected = 0;
  for (; next < 20; ++next) ring.Push(Request(next));
  for (int i = 0; i < 15; ++i) {
    RedisPendingRequest r;
    ASSERT_TRUE(ring.Pop(r));
    EXPECT_EQ(r.arguments[1].AsInt(), expected++);
  }
  // The tail wraps past the end of the 32 entries, then the ring fills and grows.
  for (; next < 60; ++next) ring.Push(Request(next));
  EXPECT_EQ(ring.Capacity(), 128u);
  EXPECT_EQ(ring.Length(), 45u);
  RedisPendingRequest r;
  while (ring.Pop(r)) EXPECT_EQ(r.arguments[1].AsInt(), expected++);
  EXPECT_EQ(expected, 60);
}

TEST(RedisRequestRing, DroppedRequestsBreakTheirPromises) {
  Vector<DictValueFuture> futures;
  {
    RedisRequestRing ring;
    for (i64 i = 0; i < 40; ++i) ring.Push(Request(i, &futures));
    RedisPendingRequest first;
    ASSERT_TRUE(ring.Pop(first));
    first.promise.SetValue(DictValue::FromString("OK"));
  }
  EXPECT_EQ(futures[0].Code(), ErrorCode::OK);
  for (u32 i = 1; i < futures.Size(); ++i) EXPECT_EQ(futures[i].Code(), ErrorCode::PROMISE_BROKEN) << i;
}

}  // namespace
}  // namespace Persistence_VesnoRedis_RedisRequestRing_test
