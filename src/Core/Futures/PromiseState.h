// `PromiseState<T>`: the pooled shared state behind one future and its promise.
//
// Fields in this order (callers read them directly): the status, the continuation, the count of
// released sides (the future handle and the promise, 0-2) and the result (`Result<T>`: the code,
// INVALID_ERROR_CODE while there is none, then the value or the details).
//
// Status: 0 pending without continuation, 1 result stored, 2 continuation attached, 3 a continuation
// attached to a stored result is running, 4 the continuation ran. Storing a result: 0 -> 1; 2 -> 4 and
// the continuation runs at once on this thread; any other status traps. Attaching: 0 -> 2; 1 -> 3, the
// continuation runs at once, -> 4; any other status traps. A continuation is destroyed as soon as it
// has run, so that what it captured (the chained promise above all) lets go at once.
//
// Pools: one `ObjectPool` "Core/Promise" per T (several pools share the name), blocks of 32 states
// plus 16 bytes, each with its own critical section (spin count 500) under which states are taken and
// returned. When the second side is released the result and the continuation are destroyed, the code
// goes back to INVALID_ERROR_CODE and the state returns to its pool's free list; giving a state back to
// a pool with no live state traps. Leaks are reported when the pool goes at exit.
//
// Threads: the status machine belongs to the main thread (storing and attaching elsewhere traps once
// the main thread is known). States may be taken from the pools and sides released on any thread;
// writers on other threads post their results through the completion queue.
#pragma once
#include <atomic>
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Futures/PromiseCompletion.h"
#include "Core/Futures/Result.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Types/Function.h"

enum PromiseStatus : i32 {
  kPromisePending = 0,
  kPromiseReady = 1,
  kPromiseWaiting = 2,
  kPromiseRunning = 3,
  kPromiseConsumed = 4,
};

namespace FuturesDetail {

// True on the main thread, and everywhere before the core has recorded it.
inline bool OnPromiseThread() { return MainThreadId == 0 || IsMainThread(); }
inline void CheckPromiseThread() { CORE_CHECK(OnPromiseThread()); }

// A named pool of one record type with its own critical section, set up on first use and torn down
// (with its leak report) at exit.
template <class X>
struct LockedPool {
  static constexpr u64 kAlignment = alignof(X) < 8 ? 8 : alignof(X);
  static constexpr u64 kObjectSize = sizeof(X) < 16 ? 16 : sizeof(X);
  static constexpr u64 kSlotSize = (kObjectSize + kAlignment - 1) / kAlignment * kAlignment;

  ObjectPool pool;
  CriticalSection lock{500};

  // perBlock slots a block plus the 16-byte block header.
  LockedPool(const char* name, u32 perBlock) : pool(name, kObjectSize, perBlock * kSlotSize + 16, 0xFFFF, kAlignment) {}

  template <class... A>
  X* New(A&&... args) {
    void* slot;
    {
      LockGuard<CriticalSection> guard(lock);
      slot = pool.Allocate();
    }
    return new (slot) X(std::forward<A>(args)...);
  }
  void Delete(X* x) {
    x->~X();
    LockGuard<CriticalSection> guard(lock);
    pool.Free(x);
  }
  u64 LiveCount() {
    LockGuard<CriticalSection> guard(lock);
    return pool.LiveCount();
  }
};

}  // namespace FuturesDetail

template <class T>
struct PromiseState;
template <class T>
class Future;

// The states of one result type.
template <class T>
FuturesDetail::LockedPool<PromiseState<T>>& PromisePool() {
  static FuturesDetail::LockedPool<PromiseState<T>> pool("Core/Promise", 32);
  return pool;
}

template <class T>
struct PromiseState {
  using ValueType = T;
  using Continuation = InplaceFunction<void(Result<T>&)>;

  i32 status = kPromisePending;
  Continuation continuation;
  u8 releasedCount = 0;
  Result<T> result;

  // A fresh state from the pool: pending, no continuation, nothing released.
  static PromiseState* Create() { return PromisePool<T>().New(); }
  // A ready future of this type holding the result (Future.h).
  static Future<T> MakeReady(Result<T>&& r);

  // Stores the result (moved in) by the status rule.
  void SetResult(Result<T>&& r) {
    FuturesDetail::CheckPromiseThread();
    CORE_CHECK(r.HasResult());
    if (status == kPromisePending) {
      Result<T>::MoveAssign(result, r);
      status = kPromiseReady;
      return;
    }
    CORE_CHECK(status == kPromiseWaiting);
    Result<T>::MoveAssign(result, r);
    status = kPromiseConsumed;
    Continuation run(std::move(continuation));
    run(result);
  }
  void SetResult(ErrorCode code, DictValue&& valueOrDetails) requires std::is_same_v<T, DictValue> {
    SetResult(Result<T>(code, std::move(valueOrDetails)));
  }

  // Installs the continuation by the attach rule.
  void Attach(Continuation&& c) {
    FuturesDetail::CheckPromiseThread();
    if (status == kPromisePending) {
      continuation = std::move(c);
      status = kPromiseWaiting;
      return;
    }
    CORE_CHECK(status == kPromiseReady);
    status = kPromiseRunning;
    Continuation run(std::move(c));
    run(result);
    status = kPromiseConsumed;
  }

  // Raises the released-sides count; the second side returns the state to its pool.
  void ReleaseSide() {
    const u8 n = static_cast<u8>(std::atomic_ref<u8>(releasedCount).fetch_add(1, std::memory_order_acq_rel) + 1);
    CORE_CHECK(n <= 2);
    if (n == 2) Destroy();
  }
  // For callers that raised the count themselves: nothing while fewer than two sides are released.
  void Release() {
    const u8 n = std::atomic_ref<u8>(releasedCount).load(std::memory_order_acquire);
    CORE_CHECK(n <= 2);
    if (n == 2) Destroy();
  }
  // The writer side lets go: a still pending result becomes PROMISE_BROKEN with null details first
  // (running a waiting continuation), then one more side is released.
  void ReleaseWriter() {
    if (!result.HasResult()) SetResult(Result<T>::Error(ErrorCode::PROMISE_BROKEN));
    ReleaseSide();
  }

  bool HasResult() const { return result.HasResult(); }
  u8 ReleasedCount() const {
    return std::atomic_ref<u8>(const_cast<u8&>(releasedCount)).load(std::memory_order_acquire);
  }

 private:
  void Destroy() {
    result.Reset();
    continuation.Reset();
    status = kPromisePending;
    releasedCount = 0;
    PromisePool<T>().Delete(this);
  }
};

namespace FuturesDetail {

// A result posted from another thread, with the sides its writer held.
template <class T>
struct PostedResult : PromiseCompletionNode {
  PromiseState<T>* state;
  bool futureTaken;
  Result<T> result;

  PostedResult(PromiseState<T>* s, bool taken, Result<T>&& r) : state(s), futureTaken(taken), result(std::move(r)) {
    apply = &Apply;
  }

  static LockedPool<PostedResult>& Pool() {
    static LockedPool<PostedResult> pool("Core/PromiseCompletion", 32);
    return pool;
  }
  static void Post(PromiseState<T>* s, bool taken, Result<T>&& r) {
    PromiseCompletion::Post(Pool().New(s, taken, std::move(r)));
  }
  static void Apply(PromiseCompletionNode* node) {
    auto* self = static_cast<PostedResult*>(node);
    PromiseState<T>* s = self->state;
    const bool taken = self->futureTaken;
    s->SetResult(std::move(self->result));
    Pool().Delete(self);
    if (!taken) s->ReleaseSide();  // the future was never handed out
    s->ReleaseSide();              // the writer's side
  }
};

}  // namespace FuturesDetail
