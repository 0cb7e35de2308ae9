#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FutureTestUtil.h"

namespace Core_Futures_Then_test {
using namespace futuretest;

namespace {

TEST_F(FuturesTest, ContinuationRunsWhenTheResultArrivesOrAtOnceWhenAttachedLate) {
  std::vector<std::string> log;
  // Attached first: runs inside SetValue, on this thread.
  ResultPromise early;
  early.GetFuture().Then([&](DictValue& v) { log.push_back("early " + std::to_string(v.AsInt())); });
  EXPECT_TRUE(log.empty());
  early.SetValue(Int(1));
  EXPECT_EQ(log, (std::vector<std::string>{"early 1"}));

  // Attached to a completed future: runs inside Then.
  ResultPromise late;
  ResultFuture f = late.GetFuture();
  late.SetValue(Int(2));
  EXPECT_EQ(log.size(), 1u);
  std::move(f).Then([&](DictValue& v) { log.push_back("late " + std::to_string(v.AsInt())); });
  EXPECT_FALSE(f.IsValid());  // Then consumes the handle
  EXPECT_EQ(log, (std::vector<std::string>{"early 1", "late 2"}));
}

TEST_F(FuturesTest, ChainsConvertTypesAndPassErrorsOnUnchanged) {
  // A value step runs on OK only; the failure and its details travel through untouched steps.
  std::vector<std::string> ran;
  PromiseWriter<int> source;
  ResultFuture end = source.GetFuture()
                         .Then([&](int v) {
                           ran.push_back("a");
                           return static_cast<i64>(v) * 10;
                         })
                         .Then([&](i64 v) {
                           ran.push_back("b");
                           return Int(v + 1);
                         });
  source.SetError(ErrorCode::SO_NOT_FOUND, DictValue::FromString("no object"));
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(end.IsReady());
  EXPECT_EQ(end.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(end.GetResult().Detail().AsStringView(), StringView("no object"));

  // The same chain on success.
  PromiseWriter<int> ok;
  ResultFuture end2 =
      ok.GetFuture().Then([](int v) { return static_cast<i64>(v) * 10; }).Then([](i64 v) { return Int(v + 1); });
  ok.SetValue(4);
  EXPECT_EQ(end2.Code(), ErrorCode::OK);
  EXPECT_EQ(end2.GetResult().Value().AsInt(), 41);

  // A step that sees the whole result handles the error; a step may fail the chain itself.
  ResultPromise p;
  std::vector<ErrorCode> seen;
  ResultFuture handled =
      p.GetFuture()
          .Then([&](Result<DictValue>& r) {
            seen.push_back(r.code);
            return r.IsOk() ? ErrorCode::OK : ErrorCode::OK;  // recovered
          })
          .Then([&](DictValue&) { return Result<DictValue>::Error(ErrorCode::CHEATS_DISABLED, Int(9)); })
          .Then([&](DictValue&) {
            seen.push_back(ErrorCode::UNKNOWN);  // must not run
            return ErrorCode::OK;
          });
  p.SetError(ErrorCode::INVALID_PARAMS);
  EXPECT_EQ(seen, (std::vector<ErrorCode>{ErrorCode::INVALID_PARAMS}));
  EXPECT_EQ(handled.Code(), ErrorCode::CHEATS_DISABLED);
  EXPECT_EQ(handled.GetResult().Detail().AsInt(), 9);
}

TEST_F(FuturesTest, ErrorDetailsAreMovedOnNotCopied) {
  ResultPromise p;
  ResultFuture source = p.GetFuture();
  PromiseState<DictValue>* s = source.GetState();  // stays alive: the writer side holds it
  ResultFuture chained = std::move(source).Then([](DictValue& v) { return std::move(v); });
  Dict details;
  details.SetInt("attempt", 3);
  DictValue d;
  d.SetDictMove(details);
  p.SetError(ErrorCode::SO_NOT_FOUND, std::move(d));
  EXPECT_TRUE(d.IsNull());
  EXPECT_TRUE(s->result.detail.IsNull());  // moved on to the chained state
  EXPECT_EQ(s->result.code, ErrorCode::SO_NOT_FOUND);
  ASSERT_EQ(chained.Code(), ErrorCode::SO_NOT_FOUND);
  ASSERT_TRUE(chained.GetResult().Detail().IsObject());
  EXPECT_EQ(chained.GetResult().Detail().AsDict()->GetInt("attempt", 0), 3);
}

TEST_F(FuturesTest, StepsReturningFuturesAreFlattened) {
  PromiseWriter<int> first;
  ResultPromise inner;
  ResultFuture innerFuture = inner.GetFuture();
  bool stepRan = false;
  ResultFuture end = first.GetFuture().Then([&](int v) {
    stepRan = true;
    EXPECT_EQ(v, 5);
    return std::move(innerFuture);  // completes later
  });
  first.SetValue(5);
  EXPECT_TRUE(stepRan);
  EXPECT_FALSE(end.IsReady());
  inner.SetValue(Int(55));
  ASSERT_TRUE(end.IsReady());
  EXPECT_EQ(end.GetResult().Value().AsInt(), 55);

  // A ready inner future forwards at once; an inner failure is forwarded as it is; an inner promise
  // that breaks breaks the chain.
  ResultFuture ready =
      MakeOkResultFuture().Then([](DictValue&) { return MakeReadyResultFuture(ErrorCode::OK, Int(8)); });
  EXPECT_EQ(ready.GetResult().Value().AsInt(), 8);
  ResultFuture failed = MakeOkResultFuture().Then([](DictValue&) { return MakeResultFuture(ErrorCode::MM_IN_LOBBY); });
  EXPECT_EQ(failed.Code(), ErrorCode::MM_IN_LOBBY);
  ResultFuture broken;
  {
    ResultPromise dropped;
    broken = MakeOkResultFuture().Then([f = dropped.GetFuture()](DictValue&) mutable { return std::move(f); });
  }
  EXPECT_EQ(broken.Code(), ErrorCode::PROMISE_BROKEN);
  ResultFuture empty = MakeOkResultFuture().Then([](DictValue&) { return ResultFuture(); });
  EXPECT_EQ(empty.Code(), ErrorCode::PROMISE_BROKEN);
}

TEST_F(FuturesTest, TerminalStepsAndForwardResult) {
  // A step returning nothing makes no chained state.
  ResultPromise p;
  int calls = 0;
  p.GetFuture().Then([&](Result<DictValue>& r) { calls += r.IsOk() ? 1 : 100; });
  EXPECT_EQ(LiveStates<DictValue>(), 1u);
  p.SetOk();
  EXPECT_EQ(calls, 1);

  // A value-only terminal step is skipped on failure.
  MakeResultFuture(ErrorCode::UNIMPLEMENTED).Then([&](DictValue&) { ++calls; });
  MakeOkResultFuture().Then([&] { calls += 10; });
  EXPECT_EQ(calls, 11);

  // ForwardResult moves what it receives into the promise it holds.
  ResultPromise target;
  ResultFuture out = target.GetFuture();
  MakeReadyResultFuture(ErrorCode::SO_NOT_FOUND, Int(13)).Then(ForwardResult(std::move(target)));
  EXPECT_EQ(out.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(out.GetResult().Detail().AsInt(), 13);
}

TEST_F(FuturesTest, LargeCapturesWorkAndAreReleased) {
  struct Big {
    i64 words[16];
  };
  Big big{};
  for (int i = 0; i < 16; ++i) big.words[i] = i;
  ResultPromise p;
  ResultFuture end = p.GetFuture().Then([big](DictValue&) {
    i64 sum = 0;
    for (i64 w : big.words) sum += w;
    return Int(sum);
  });
  p.SetOk();
  EXPECT_EQ(end.GetResult().Value().AsInt(), 120);
}

TEST_F(FuturesTest, ChainedStateIsTakenAtOnceAndTheSourceSideReleased) {
  ResultPromise p;
  ResultFuture source = p.GetFuture();
  PromiseState<DictValue>* s = source.GetState();
  ResultFuture chained = std::move(source).Then([](DictValue& v) { return std::move(v); });
  EXPECT_EQ(LiveStates<DictValue>(), 2u);
  EXPECT_EQ(s->ReleasedCount(), 1u);  // the caller's reference went after attaching
  EXPECT_EQ(s->status, kPromiseWaiting);
  EXPECT_EQ(chained.GetState()->status, kPromisePending);
  EXPECT_EQ(chained.Code(), ErrorCode::INVALID_ERROR_CODE);
  p.SetValue(Int(2));
  EXPECT_EQ(s->status, kPromiseConsumed);
  p.Release();
  EXPECT_EQ(LiveStates<DictValue>(), 1u);
  EXPECT_EQ(chained.GetResult().Value().AsInt(), 2);
}

using ThenDeathTest = FuturesTest;
TEST_F(ThenDeathTest, ThenOnAnEmptyFutureTraps) {
  EXPECT_DEATH({ ResultFuture().Then([](DictValue&) {}); }, "");
}

}  // namespace
}  // namespace Core_Futures_Then_test
