#include "Core/Futures/PromiseState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Core/Base/Log.h"
#include "FutureTestUtil.h"

namespace Core_Futures_PromiseState_test {
using namespace futuretest;

namespace {

using State = PromiseState<DictValue>;

// One row: the operations in order ('S' set a result, 'A' attach), the status after each, the status
// the continuation sees while it runs, and whether it ran.
struct TransitionCase {
  const char* ops;
  std::vector<i32> statusAfter;
  i32 seenInside;
  bool ran;
};

class PromiseStatusTest : public FuturesTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(PromiseStatusTest, Transitions) {
  const TransitionCase& c = GetParam();
  ResultPromise writer;
  ResultFuture future = writer.GetFuture();
  State* s = future.GetState();
  EXPECT_EQ(s->status, kPromisePending);
  EXPECT_EQ(s->result.code, ErrorCode::INVALID_ERROR_CODE);

  i32 seen = -1;
  i64 seenValue = -1;
  bool ran = false;
  u32 step = 0;
  for (const char* op = c.ops; *op; ++op, ++step) {
    if (*op == 'S') {
      writer.SetValue(Int(7));
    } else {
      s->Attach([&](Result<DictValue>& r) {
        ran = true;
        seen = s->status;
        seenValue = r.Value().AsInt();
      });
    }
    ASSERT_LT(step, c.statusAfter.size());
    EXPECT_EQ(s->status, c.statusAfter[step]) << "after op " << step;
  }
  EXPECT_EQ(ran, c.ran);
  if (c.ran) {
    EXPECT_EQ(seen, c.seenInside);
    EXPECT_EQ(seenValue, 7);
  }
  EXPECT_EQ(s->result.code, c.statusAfter.back() == kPromiseWaiting ? ErrorCode::INVALID_ERROR_CODE : ErrorCode::OK);
  if (!writer.HasResult()) writer.SetOk();  // the waiting row: complete it so nothing is broken
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromiseStatusTest,
    ::testing::Values(TransitionCase{"S", {kPromiseReady}, -1, false},
                      TransitionCase{"A", {kPromiseWaiting}, -1, false},
                      TransitionCase{"SA", {kPromiseReady, kPromiseConsumed}, kPromiseRunning, true},
                      TransitionCase{"AS", {kPromiseWaiting, kPromiseConsumed}, kPromiseConsumed, true}));

// Second results and attaching twice are broken invariants.
using PromiseStatusDeathTest = FuturesTest;
TEST_F(PromiseStatusDeathTest, IllegalTransitionsTrap) {
  EXPECT_DEATH(
      {
        ResultPromise w;
        w.SetOk();
        w.SetOk();  // status 1
      },
      "");
  EXPECT_DEATH(
      {
        ResultPromise w;
        ResultFuture f = w.GetFuture();
        f.GetState()->Attach([](Result<DictValue>&) {});
        w.SetOk();
        w.SetOk();  // status 4
      },
      "");
  EXPECT_DEATH(
      {
        ResultPromise w;
        ResultFuture f = w.GetFuture();
        f.GetState()->Attach([](Result<DictValue>&) {});
        f.GetState()->Attach([](Result<DictValue>&) {});  // status 2
      },
      "");
  EXPECT_DEATH(
      {
        ResultFuture f = MakeOkResultFuture();
        f.GetState()->Attach([](Result<DictValue>&) {});
        f.GetState()->Attach([](Result<DictValue>&) {});  // status 4
      },
      "");
  EXPECT_DEATH(
      {
        ResultPromise w;
        ResultFuture a = w.GetFuture();
        ResultFuture b = w.GetFuture();  // handed out twice
      },
      "");
  EXPECT_DEATH(
      {
        ResultPromise w;
        w.SetError(ErrorCode::OK);
      },
      "");
  EXPECT_DEATH({ MakeFailedFuture<int>(ErrorCode::OK); }, "");
}

TEST_F(FuturesTest, StateFieldsKeepTheirOrderAndPoolsTheirGeometry) {
  ResultPromise w;
  ResultFuture f = w.GetFuture();
  State* s = f.GetState();
  auto* status = reinterpret_cast<const char*>(&s->status);
  auto* cont = reinterpret_cast<const char*>(&s->continuation);
  auto* released = reinterpret_cast<const char*>(&s->releasedCount);
  auto* result = reinterpret_cast<const char*>(&s->result);
  EXPECT_EQ(status, reinterpret_cast<const char*>(s));
  EXPECT_LT(status, cont);
  EXPECT_LT(cont, released);
  EXPECT_LT(released, result);
  EXPECT_EQ(reinterpret_cast<const char*>(&s->result.code), result);  // the code heads the result
  EXPECT_EQ(sizeof(s->status), 4u);
  EXPECT_EQ(sizeof(s->releasedCount), 1u);

  const ObjectPool& pool = PromisePool<DictValue>().pool;
  EXPECT_STREQ(pool.Name(), "Core/Promise");
  EXPECT_EQ(pool.BlockSize(), 32 * pool.SlotSize() + 16);
  EXPECT_STREQ(PromisePool<int>().pool.Name(), "Core/Promise");
  EXPECT_NE(&PromisePool<int>().pool, &pool);  // one pool per result type
  EXPECT_EQ(LiveStates<DictValue>(), 1u);
  w.SetOk();
}

TEST_F(FuturesTest, SidesReturnTheStateOnlyWhenBothAreReleased) {
  ResultPromise w;
  ResultFuture f = w.GetFuture();
  State* s = f.GetState();
  EXPECT_EQ(s->ReleasedCount(), 0u);
  f.Reset();  // dropping a future without waiting is allowed
  EXPECT_EQ(s->ReleasedCount(), 1u);
  EXPECT_EQ(LiveStates<DictValue>(), 1u);
  w.SetResult(ErrorCode::SO_NOT_FOUND, Int(3));  // discarded with the state
  w.Release();
  EXPECT_EQ(LiveStates<DictValue>(), 0u);

  // A state that comes back from the pool is fresh again.
  ResultPromise w2;
  ResultFuture f2 = w2.GetFuture();
  EXPECT_EQ(f2.GetState()->status, kPromisePending);
  EXPECT_EQ(f2.Code(), ErrorCode::INVALID_ERROR_CODE);
  EXPECT_EQ(f2.GetState()->ReleasedCount(), 0u);
  w2.SetOk();
}

TEST_F(FuturesTest, ReadyMakersHoldTheirResultWithTheWriterSideReleased) {
  struct Case {
    ResultFuture future;
    ErrorCode code;
    DictValueKind kind;
  };
  DictValue value = Int(5);
  Case cases[] = {
      {MakeReadyResultFuture(ErrorCode::OK, std::move(value)), ErrorCode::OK, DICT_INT},
      {MakeReadyResultFuture(ErrorCode::SO_NOT_FOUND, DictValue::FromString("gone")), ErrorCode::SO_NOT_FOUND,
       DICT_STRING},
      {MakeReadyResultFuture(Result<DictValue>(ErrorCode::CHEATS_DISABLED, DictValue())), ErrorCode::CHEATS_DISABLED,
       DICT_NULL},
      {MakeResultFuture(ErrorCode::UNIMPLEMENTED), ErrorCode::UNIMPLEMENTED, DICT_NULL},
      {MakeOkResultFuture(), ErrorCode::OK, DICT_NULL},
      {Promise::MakeReadyEmpty(), ErrorCode::OK, DICT_NULL},
      {Promise::MakeFailedPsn(), ErrorCode::PSN_UNKNOWN_ERROR, DICT_NULL},
      {Promise::MakeFailed(ErrorCode::MM_IN_LOBBY), ErrorCode::MM_IN_LOBBY, DICT_NULL},
  };
  EXPECT_TRUE(value.IsNull());  // moved in
  for (Case& c : cases) {
    State* s = c.future.GetState();
    EXPECT_EQ(s->status, kPromiseReady);
    EXPECT_EQ(s->ReleasedCount(), 1u);
    EXPECT_EQ(c.future.Code(), c.code);
    const Result<DictValue>& r = c.future.GetResult();
    EXPECT_EQ((r.IsOk() ? r.value : r.detail).Kind(), c.kind);
  }
  Future<Status> status = PromiseState<Status>::MakeReady(Result<Status>::Ok(Status{3}));
  EXPECT_EQ(status.GetResult().Value().value, 3);
  status.Reset();
  EXPECT_EQ(LiveStates<Status>(), 0u);
}

TEST_F(FuturesTest, BrokenPromisesFailTheirFuture) {
  // Dropped with a waiting continuation: it runs with PROMISE_BROKEN and null details.
  ErrorCode seen = ErrorCode::OK;
  bool nullDetails = false;
  {
    ResultPromise w;
    w.GetFuture().Then([&](Result<DictValue>& r) {
      seen = r.code;
      nullDetails = r.Detail().IsNull();
    });
    EXPECT_EQ(seen, ErrorCode::OK);
  }
  EXPECT_EQ(seen, ErrorCode::PROMISE_BROKEN);
  EXPECT_TRUE(nullDetails);

  // Dropped before anyone attached: the future holds the failure.
  ResultFuture f;
  {
    ResultPromise w;
    f = w.GetFuture();
  }
  EXPECT_EQ(f.Code(), ErrorCode::PROMISE_BROKEN);
  EXPECT_EQ(static_cast<i32>(f.Code()), 10001);

  // The other result types alike, and the raw state operations.
  Future<int> typed;
  {
    PromiseWriter<int> w;
    typed = w.GetFuture();
  }
  EXPECT_EQ(typed.Code(), ErrorCode::PROMISE_BROKEN);

  ResultPromise w;
  ResultFuture g = w.GetFuture();
  State* s = w.GetState();
  PromiseWriter<DictValue> other;
  other.MoveConstruct(w);
  EXPECT_FALSE(w.HasState());
  EXPECT_EQ(other.GetState(), s);
  other.Release();
  EXPECT_EQ(g.Code(), ErrorCode::PROMISE_BROKEN);

  // A writer whose future was never handed out returns its state alone, with or without a result.
  {
    ResultPromise unused;
    unused.SetOk();
  }
  {
    ResultPromise unused;
    unused.SetCode(ErrorCode::INVALID_PARAMS);
  }
  {
    ResultPromise unused;
    unused.SetResult(ErrorCode::OK);
  }
  { ResultPromise never; }
}

TEST_F(FuturesTest, PromiseBreakAndReleaseOnRawStates) {
  State* s = State::Create();
  ErrorCode seen = ErrorCode::OK;
  s->Attach([&](Result<DictValue>& r) { seen = r.code; });
  Promise::Break(s);  // no result yet: broken, then the caller's side
  EXPECT_EQ(seen, ErrorCode::PROMISE_BROKEN);
  EXPECT_EQ(s->ReleasedCount(), 1u);
  Promise::Release(s);
  EXPECT_EQ(LiveStates<DictValue>(), 0u);

  // Break keeps a result that is already there.
  State* t = State::Create();
  Promise::SetResult(t, Result<DictValue>(ErrorCode::OK, Int(1)));
  Promise::Break(t);
  EXPECT_EQ(t->result.code, ErrorCode::OK);
  t->releasedCount = 2;  // a holder that raised the count itself
  ResultFuture::ReleaseState(t);
  EXPECT_EQ(LiveStates<DictValue>(), 0u);
}

// A state nobody released stays in its pool, which reports it when the program ends.
TEST(PromiseLeakDeathTest, LeakedStatesAreReportedAtExit) {
  struct StderrListener : ILogListener {
    void Write(u32 level, const char*, int, const char* text) override {
      fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
    }
  };
  EXPECT_DEATH(
      {
        CoreStartup();
        static StderrListener listener;
        LogDispatcher::AddListener(&listener, LOG_ALL);
        ResultPromise w;
        ResultFuture f = w.GetFuture();
        w.SetOk();
        f.Detach();  // the future side is never released
        w.Release();
        std::exit(0);
      },
      "Pool 'Core/Promise': 1 objects still alive");
}

}  // namespace
}  // namespace Core_Futures_PromiseState_test
