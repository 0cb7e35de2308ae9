/*
 * Joins several futures into one and checks when the joined future completes and what it holds.
 * Completion waits for the last input, whatever order they finish in, and a failed or broken input
 * becomes an entry in the list instead of failing the join. The joins consume the handles passed
 * in, so the tests drive the inputs through their promises.
 */
#include "Core/Futures/WhenAll.h"

#include <gtest/gtest.h>

#include "FutureTestUtil.h"

namespace Core_Futures_WhenAll_test {
using namespace futuretest;

namespace {

TEST_F(FuturesTest, WhenAllKeepsEveryResultInInputOrderAndNeverFailsItself) {
  ResultPromise a, b, c;
  Vector<ResultFuture> inputs;
  inputs.PushBack(a.GetFuture());
  inputs.PushBack(MakeReadyResultFuture(ErrorCode::OK, Int(20)));  // already complete
  inputs.PushBack(b.GetFuture());
  inputs.PushBack(c.GetFuture());
  bool ran = false;
  Future<ResultList<DictValue>> all = WhenAll(std::move(inputs));
  EXPECT_FALSE(all.IsReady());

  // Two inputs finish out of order and without a value. Neither may complete the join or stop it
  // from waiting for a.
  b.SetError(ErrorCode::SO_NOT_FOUND, Int(-2));
  c.Release();                  // broken
  EXPECT_FALSE(all.IsReady());  // the first input is still out
  // Attached while a is still out, so the step runs inside a.SetValue. It captures ran by
  // reference, which therefore has to outlive the join.
  ResultFuture summary = std::move(all).Then([&](ResultList<DictValue>& results) {
    ran = true;
    EXPECT_EQ(results.Size(), 4u);
    return Int(results.Size());
  });
  EXPECT_FALSE(ran);
  a.SetValue(Int(10));
  EXPECT_TRUE(ran);
  EXPECT_EQ(summary.Code(), ErrorCode::OK);

  // Inspect the list itself.
  ResultPromise x, y;
  Future<ResultFuture::ValueType> fx = x.GetFuture();
  ResultFuture inputs2[] = {std::move(fx), y.GetFuture(), ResultFuture()};
  Future<ResultList<DictValue>> joined = WhenAllResults(inputs2, 3);
  // y finishes before x, yet its result must land at index 1, since the index follows the input
  // array and not the time of completion.
  y.SetResult(ErrorCode::OK, Int(2));
  x.SetError(ErrorCode::CHEATS_DISABLED);
  ASSERT_TRUE(joined.IsReady());
  ASSERT_EQ(joined.Code(), ErrorCode::OK);
  const ResultList<DictValue>& list = joined.GetResult().Value();
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(list[0].code, ErrorCode::CHEATS_DISABLED);
  EXPECT_TRUE(list[0].detail.IsNull());
  EXPECT_EQ(list[1].code, ErrorCode::OK);
  EXPECT_EQ(list[1].value.AsInt(), 2);
  EXPECT_EQ(list[2].code, ErrorCode::PROMISE_BROKEN);  // an empty handle
}

TEST_F(FuturesTest, WhenAllOfNothingFailsAtOnce) {
  Future<ResultList<int>> none = WhenAll(Vector<Future<int>>());
  ASSERT_TRUE(none.IsReady());
  EXPECT_EQ(none.Code(), ErrorCode::INVALID_PARAMS);
  // Pins the numeric value as well as the name, so renumbering the enum shows up here.
  EXPECT_EQ(static_cast<i32>(none.Code()), 9);
}

TEST_F(FuturesTest, WhenAllOfReadyFuturesCompletesBeforeItReturns) {
  Future<int> inputs[] = {MakeReadyValueFuture(1), MakeFailedFuture<int>(ErrorCode::UNIMPLEMENTED),
                          MakeReadyValueFuture(3)};
  Future<ResultList<int>> all = WhenAll(inputs, 3);
  ASSERT_TRUE(all.IsReady());
  const ResultList<int>& list = all.GetResult().Value();
  EXPECT_EQ(list[0].value, 1);
  EXPECT_EQ(list[1].code, ErrorCode::UNIMPLEMENTED);
  EXPECT_EQ(list[2].value, 3);
  for (auto& f : inputs) EXPECT_FALSE(f.IsValid());  // consumed
}

TEST_F(FuturesTest, JoiningTwoFuturesOfDifferentTypes) {
  PromiseWriter<int> a;
  ResultPromise b;
  Future<ResultPair<int, DictValue>> both = WhenAll(a.GetFuture(), b.GetFuture());
  b.SetError(ErrorCode::SO_NOT_FOUND);
  EXPECT_FALSE(both.IsReady());
  a.SetValue(4);
  ASSERT_TRUE(both.IsReady());
  EXPECT_EQ(both.GetResult().Value().first.value, 4);
  EXPECT_EQ(both.GetResult().Value().second.code, ErrorCode::SO_NOT_FOUND);
  // Gives up the last hold on the joined state. The extra parentheses below keep the comma between
  // the template arguments from splitting the macro's arguments.
  both.Reset();
  EXPECT_EQ((LiveStates<ResultPair<int, DictValue>>()), 0u);
}

}  // namespace
}  // namespace Core_Futures_WhenAll_test
