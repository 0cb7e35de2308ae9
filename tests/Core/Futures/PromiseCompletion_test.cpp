/*
 * Checks how results set on worker threads travel to the main thread: the writer posts them, and
 * PromiseCompletion::Run, called directly or by RunFrame, completes the futures and runs their
 * continuations. The continuations therefore touch plain local variables without locks. Each test
 * joins its workers before it runs the step, which makes the pending counts exact.
 */
#include "Core/Futures/PromiseCompletion.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/Frame/FrameStep.h"
#include "Core/Threading/ThreadRecord.h"
#include "FutureTestUtil.h"

namespace Core_Futures_PromiseCompletion_test {
using namespace futuretest;

namespace {

// Results set on worker threads wait for the main thread's completion step.
TEST_F(FuturesTest, WorkerResultsCompleteOnTheMainThreadOnlyWhenTheStepRuns) {
  const u32 mainId = CurrentThreadId();
  std::vector<u32> ranOn;
  std::vector<i64> values;

  ResultPromise withValue;
  withValue.GetFuture().Then([&](DictValue& v) {
    ranOn.push_back(CurrentThreadId());
    values.push_back(v.AsInt());
  });
  ResultPromise dropped;
  ResultFuture droppedFuture = dropped.GetFuture();
  // Completed right here on the main thread, so it adds nothing to the pending count below.
  PromiseWriter<int> never;  // its future is never handed out
  never.SetOk();
  PromiseWriter<int> neverWorker;

  // The writers are moved into the lambda, so the worker owns them and is the one to release them.
  std::thread worker([w = std::move(withValue), d = std::move(dropped), n = std::move(neverWorker)]() mutable {
    w.SetValue(Int(42));
    EXPECT_TRUE(w.HasResult());
    w.Release();
    d.Release();  // no result: posted as broken
    n.SetValue(5);
  });
  worker.join();

  EXPECT_TRUE(ranOn.empty());
  EXPECT_FALSE(droppedFuture.IsReady());
  // One post each for the value 42, the broken promise and the 5 whose future was never handed
  // out.
  EXPECT_EQ(PromiseCompletion::PendingCount(), 3u);
  EXPECT_TRUE(PromiseCompletion::HasWork());

  EXPECT_EQ(PromiseCompletion::Run(), 3u);
  EXPECT_EQ(ranOn, (std::vector<u32>{mainId}));
  EXPECT_EQ(values, (std::vector<i64>{42}));
  EXPECT_EQ(droppedFuture.Code(), ErrorCode::PROMISE_BROKEN);
  EXPECT_FALSE(PromiseCompletion::HasWork());
  EXPECT_EQ(PromiseCompletion::Run(), 0u);
}

TEST_F(FuturesTest, ManyWorkersPostInOrderAndTheFrameStepDrainsThem) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<ResultPromise> writers(kThreads * kPerThread);
  std::vector<int> perThreadLast(kThreads, -1);
  bool ordered = true;
  int completed = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      // `t` and `i` are captured by value because the loops have moved on by the time this runs.
      writers[t * kPerThread + i].GetFuture().Then([&, t, i](DictValue& v) {
        EXPECT_TRUE(IsMainThread());
        // With 200 results per thread, t * 1000 + i is unique: thread 2, item 5 gives 2005.
        EXPECT_EQ(v.AsInt(), t * 1000 + i);
        // Order is checked per thread only; how the threads interleave is left open.
        if (perThreadLast[t] >= i) ordered = false;  // one thread's posts keep their order
        perThreadLast[t] = i;
        ++completed;
      });
    }
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writers, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The local writer is released on the worker at the end of each round, after its result
        // was posted.
        ResultPromise w = std::move(writers[t * kPerThread + i]);
        w.SetValue(Int(t * 1000 + i));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(completed, 0);

  RunFrame();  // the frame's promise-completion step
  EXPECT_EQ(completed, kThreads * kPerThread);
  EXPECT_TRUE(ordered);
}

// A continuation run by the step may post again (from another thread): that result waits for the
// next step.
TEST_F(FuturesTest, PostsDuringTheStepWaitForTheNextOne) {
  ResultPromise first;
  ResultPromise second;
  ResultFuture secondFuture = second.GetFuture();
  // Joining inside the continuation guarantees that the second result is posted while the first
  // Run is still under way, yet that Run must count 1.
  first.GetFuture().Then([&](DictValue&) { std::thread([w = std::move(second)]() mutable { w.SetOk(); }).join(); });
  std::thread([w = std::move(first)]() mutable { w.SetOk(); }).join();
  EXPECT_EQ(PromiseCompletion::Run(), 1u);
  EXPECT_FALSE(secondFuture.IsReady());
  EXPECT_EQ(PromiseCompletion::Run(), 1u);
  EXPECT_EQ(secondFuture.Code(), ErrorCode::OK);
}

using PromiseCompletionDeathTest = FuturesTest;
// Writers may be used on a worker because they post; touching the state or attaching a
// continuation there ends the process. Each block runs in a child process, so the pools checked in
// TearDown stay empty here.
TEST_F(PromiseCompletionDeathTest, StateOperationsOffTheMainThreadTrap) {
  EXPECT_DEATH(
      {
        ResultPromise w;
        ResultFuture f = w.GetFuture();
        std::thread([&] { f.GetState()->SetResult(Result<DictValue>(ErrorCode::OK)); }).join();
      },
      "");
  EXPECT_DEATH(
      {
        ResultFuture f = MakeOkResultFuture();
        std::thread([&] { std::move(f).Then([](DictValue&) {}); }).join();
      },
      "");
  EXPECT_DEATH(
      {
        ResultPromise w;
        ResultFuture f = w.GetFuture();
        std::thread([&] {
          w.SetOk();
          w.SetOk();  // a second result, even when posted
        }).join();
      },
      "");
}

}  // namespace
}  // namespace Core_Futures_PromiseCompletion_test
