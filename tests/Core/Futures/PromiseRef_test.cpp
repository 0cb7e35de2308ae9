/*
 * Checks the reference that tells asynchronous steps whether their object still exists. One owner
 * and its weak copies share a counted record; once the owner goes, the weak ones yield null and
 * OPERATION_CANCELLED, and the record lasts until the last of them is dropped.
 */
#include "Core/Futures/PromiseRef.h"

#include <gtest/gtest.h>

#include "FutureTestUtil.h"

namespace Core_Futures_PromiseRef_test {
using namespace futuretest;

namespace {

struct Window {
  int refreshed = 0;
};

TEST_F(FuturesTest, AliveTokensTellWeakHoldersThatTheOwnerWent) {
  Window window;
  PromiseRef owner = PromiseRef::Create(&window);
  EXPECT_TRUE(owner.IsOwner());
  PromiseRef weak = owner.Weak();
  PromiseRef copy = weak;
  EXPECT_TRUE(weak.IsWeak());
  // The record's address must come back with its lowest bit clear, even from a weak reference.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(weak.GetRecord()) & 1, 0u);
  EXPECT_EQ(weak.Get<Window>(), &window);
  EXPECT_EQ(weak.Code(), ErrorCode::OK);
  // Owner, `weak` and `copy` make three.
  EXPECT_EQ(owner.RefCount(), 3);

  owner.Reset();  // the owner goes
  EXPECT_TRUE(owner.IsEmpty());
  EXPECT_FALSE(weak.IsAlive());
  EXPECT_EQ(weak.Get<Window>(), nullptr);
  EXPECT_EQ(weak.Code(), ErrorCode::OPERATION_CANCELLED);
  EXPECT_EQ(static_cast<i32>(weak.Code()), 10002);
  EXPECT_EQ(PromiseRef::LiveRecords(), 1u);  // the weak holders keep the record
  copy.Reset();
  EXPECT_EQ(weak.RefCount(), 1);
  weak = PromiseRef();
  EXPECT_EQ(PromiseRef::LiveRecords(), 0u);
  EXPECT_EQ(PromiseRef().Code(), ErrorCode::OPERATION_CANCELLED);  // an empty reference
}

TEST_F(FuturesTest, GuardedStepsRunOnlyWhileTheObjectLives) {
  auto* window = new Window;
  PromiseRef alive = PromiseRef::Create(window);
  ResultPromise first, second;
  // Capturing the raw pointer works only because Then checks `alive` before it calls the lambda.
  ResultFuture a = first.GetFuture().Then(alive, [window](DictValue&) {
    ++window->refreshed;
    return ErrorCode::OK;
  });
  ResultFuture b = second.GetFuture().Then(alive, [window](DictValue&) {
    ++window->refreshed;  // the window is gone: must not run
    return ErrorCode::OK;
  });
  first.SetOk();
  EXPECT_EQ(window->refreshed, 1);
  EXPECT_EQ(a.Code(), ErrorCode::OK);

  // The owner side is released before the delete, so no guarded step can find the reference alive
  // and the window gone.
  alive.ReleaseOwner();
  delete window;
  second.SetOk();
  EXPECT_EQ(b.Code(), ErrorCode::OPERATION_CANCELLED);

  // A pending operation can be cancelled by its producer.
  ResultPromise op;
  ResultFuture f = op.GetFuture();
  op.Cancel();
  EXPECT_EQ(f.Code(), ErrorCode::OPERATION_CANCELLED);
}

using PromiseRefDeathTest = FuturesTest;
// A second owner, or a weak reference releasing the owner side, would break the single-owner rule,
// so both end the process.
TEST_F(PromiseRefDeathTest, TheOwnerSideIsNotCopied) {
  EXPECT_DEATH(
      {
        int x = 0;
        PromiseRef owner = PromiseRef::Create(&x);
        PromiseRef second = owner;
      },
      "");
  EXPECT_DEATH(
      {
        int x = 0;
        PromiseRef owner = PromiseRef::Create(&x);
        PromiseRef weak = owner.Weak();
        weak.ReleaseOwner();
      },
      "");
}

}  // namespace
}  // namespace Core_Futures_PromiseRef_test
