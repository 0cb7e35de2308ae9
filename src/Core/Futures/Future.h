// Futures and promises over pooled `PromiseState<T>` states.
//
// `Future<T>`: the consumer's handle, a pointer to its state; dropping it releases one side (the
// result, if any, is discarded). `PromiseWriter<T>`: the producer's side {state, flags: future handed
// out, result posted}; the state is taken from its pool on first use. Setting a result runs a waiting
// continuation at once; a writer that goes without having set one stores PROMISE_BROKEN (10001) with
// null details first, then lets go. Handing out the future twice and a second result trap.
//
// `Then` consumes the future: it takes a new state of the chained type, installs the continuation on
// the source by the attach rule and returns the chained future. The step decides what runs:
//   - a step taking `Result<T>&` sees every result (the code first, then the value or details);
//   - a step taking the value (or nothing) runs only on OK: a failure passes on unchanged to the
//     chained future (code and details moved) without running it.
// What it returns completes the chained future: a `Result<U>` as it is, a `Future<U>` forwarded when
// it completes (flattening), an `ErrorCode` as a result of the common type with a null value, any
// other value as OK. A step returning nothing is terminal: no chained state is made. With an alive
// token the step runs only while the token's object lives; else the chained future fails with the
// token's code (OPERATION_CANCELLED).
//
// Threads: futures belong to the main thread; see PromiseState.h. A writer used on another thread
// posts its result (and a broken result when it goes without one) to the completion queue, so the
// continuation runs on the main thread in the frame's promise-completion step.
#pragma once
#include <type_traits>
#include <utility>

#include "Core/Futures/PromiseRef.h"
#include "Core/Futures/PromiseState.h"
#include "Core/Futures/Result.h"

template <class T>
class Future;
template <class T>
class PromiseWriter;

template <class T>
class Future {
 public:
  using ValueType = T;
  using State = PromiseState<T>;

  Future() = default;
  // Takes over one side of the state (the future side).
  explicit Future(State* adopted) : m_state(adopted) {}
  Future(Future&& o) noexcept : m_state(o.m_state) { o.m_state = nullptr; }
  Future& operator=(Future&& o) noexcept {
    if (this != &o) {
      Reset();
      m_state = o.m_state;
      o.m_state = nullptr;
    }
    return *this;
  }
  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;
  ~Future() { Reset(); }

  bool IsValid() const { return m_state != nullptr; }
  explicit operator bool() const { return m_state != nullptr; }
  bool IsReady() const { return m_state && m_state->HasResult(); }
  // INVALID_ERROR_CODE while there is no result (or no state).
  ErrorCode Code() const { return m_state ? m_state->result.code : kResultPending; }
  // The stored result; a continuation that ran may have moved its value or details on.
  Result<T>& GetResult() const {
    CORE_CHECK(m_state != nullptr);
    return m_state->result;
  }
  State* GetState() const { return m_state; }
  // Gives the handle's side to the caller, who releases it later.
  State* Detach() {
    State* s = m_state;
    m_state = nullptr;
    return s;
  }
  // Releases the future side; the handle is empty after.
  void Reset() {
    if (State* s = Detach()) s->ReleaseSide();
  }
  // For holders that raised the released count themselves.
  static void ReleaseState(State* s) { s->Release(); }

  template <class F>
  auto Then(F&& step) &&;
  template <class F>
  auto Then(const PromiseRef& alive, F&& step) &&;

 private:
  State* m_state = nullptr;
};

template <class T>
class PromiseWriter {
 public:
  using ValueType = T;
  using State = PromiseState<T>;

  PromiseWriter() = default;
  PromiseWriter(PromiseWriter&& o) noexcept { MoveConstruct(o); }
  PromiseWriter& operator=(PromiseWriter&& o) noexcept {
    if (this != &o) {
      Release();
      MoveConstruct(o);
    }
    return *this;
  }
  PromiseWriter(const PromiseWriter&) = delete;
  PromiseWriter& operator=(const PromiseWriter&) = delete;
  ~PromiseWriter() { Release(); }

  // Takes the other's state and flags; the other is left empty.
  void MoveConstruct(PromiseWriter& o) {
    m_state = o.m_state;
    m_flags = o.m_flags;
    o.m_state = nullptr;
    o.m_flags = 0;
  }

  // The future of this promise (the state made if needed); a second call traps.
  Future<T> GetFuture() {
    CORE_CHECK((m_flags & (kFutureTaken | kPosted)) == 0);
    EnsureState();
    m_flags |= kFutureTaken;
    return Future<T>(m_state);
  }
  // Stores a whole result (moved in).
  void SetResult(Result<T>&& r) {
    CORE_CHECK(r.HasResult());
    CORE_CHECK((m_flags & kPosted) == 0);
    EnsureState();
    if (FuturesDetail::OnPromiseThread()) {
      m_state->SetResult(std::move(r));
      return;
    }
    FuturesDetail::PostedResult<T>::Post(m_state, (m_flags & kFutureTaken) != 0, std::move(r));
    m_flags |= kPosted;
  }
  // Code and value or details: the value on OK for the common type; a failure otherwise.
  void SetResult(ErrorCode code, DictValue&& valueOrDetails) {
    if constexpr (std::is_same_v<T, DictValue>)
      SetResult(Result<T>(code, std::move(valueOrDetails)));
    else
      SetResult(Result<T>::Error(code, std::move(valueOrDetails)));
  }
  void SetResultTyped(ErrorCode code, DictValue&& valueOrDetails) { SetResult(code, std::move(valueOrDetails)); }
  // A code alone (see SetCode).
  void SetResult(ErrorCode code) requires std::is_default_constructible_v<T> { SetCode(code); }
  // OK and the value (moved in; a `DictValue` source is left null).
  void SetValue(T&& v) { SetResult(Result<T>::Ok(std::move(v))); }
  void SetValue(const T& v) requires std::is_copy_constructible_v<T> { SetResult(Result<T>::Ok(v)); }
  // OK with a default value.
  void SetOk() requires std::is_default_constructible_v<T> { SetResult(Result<T>::Ok()); }
  // A failure (OK traps) with optional details.
  void SetError(ErrorCode code, DictValue&& details = DictValue()) {
    SetResult(Result<T>::Error(code, std::move(details)));
  }
  // A code with a default value (OK) or null details.
  void SetCode(ErrorCode code) requires std::is_default_constructible_v<T> { SetResult(Result<T>(code)); }
  // A cancelled pending operation.
  void Cancel() { SetError(ErrorCode::OPERATION_CANCELLED); }

  bool HasState() const { return m_state != nullptr; }
  bool FutureTaken() const { return (m_flags & kFutureTaken) != 0; }
  bool HasResult() const { return (m_flags & kPosted) != 0 || (m_state && m_state->HasResult()); }
  State* GetState() const { return m_state; }

  // What the destructor does: the future side goes when it was never handed out; without a result
  // PROMISE_BROKEN is stored; then the writer side goes. The writer is empty after.
  void Release() {
    State* s = m_state;
    const u8 flags = m_flags;
    m_state = nullptr;
    m_flags = 0;
    if (!s || (flags & kPosted)) return;  // a posted result carries the sides with it
    const bool taken = (flags & kFutureTaken) != 0;
    if (!s->HasResult() && !FuturesDetail::OnPromiseThread()) {
      FuturesDetail::PostedResult<T>::Post(s, taken, Result<T>::Error(ErrorCode::PROMISE_BROKEN));
      return;
    }
    if (!taken) s->ReleaseSide();
    s->ReleaseWriter();
  }

 private:
  enum : u8 { kFutureTaken = 1, kPosted = 2 };
  void EnsureState() {
    if (!m_state) m_state = State::Create();
  }

  State* m_state = nullptr;
  u8 m_flags = 0;
};

static_assert(sizeof(Future<int>) == sizeof(void*), "a future is a pointer to its state");

// ---- ready futures ----

// A future whose state, taken from the pool, already holds the result: status 1, the writer side
// released.
template <class T>
Future<T> MakeReadyFuture(Result<T>&& r) {
  CORE_CHECK(r.HasResult());
  PromiseState<T>* s = PromiseState<T>::Create();
  Result<T>::MoveAssign(s->result, r);
  s->status = kPromiseReady;
  s->releasedCount = 1;
  return Future<T>(s);
}
template <class T>
Future<T> PromiseState<T>::MakeReady(Result<T>&& r) {
  return MakeReadyFuture(std::move(r));
}
template <class T>
Future<std::decay_t<T>> MakeReadyValueFuture(T&& value) {
  return MakeReadyFuture(Result<std::decay_t<T>>::Ok(std::forward<T>(value)));
}
// A ready failure; OK traps.
template <class T>
Future<T> MakeFailedFuture(ErrorCode code, DictValue&& details = DictValue()) {
  return MakeReadyFuture(Result<T>::Error(code, std::move(details)));
}

// ---- the common result type: an `ErrorCode` and one `DictValue` (the value on OK, else details) ----

using ResultFuture = Future<DictValue>;
using ResultPromise = PromiseWriter<DictValue>;
using ResultFutureState = PromiseState<DictValue>;
using DictValueFuture = Future<DictValue>;
using DictValuePromise = PromiseWriter<DictValue>;
using DictValueFutureState = PromiseState<DictValue>;
using SOCallFuture = DictValueFuture;
using U64Future = Future<u64>;
using U64Promise = PromiseWriter<u64>;
// A 32-bit status result.
struct Status {
  i32 value = 0;
};
using StatusFuture = Future<Status>;

inline ResultFuture MakeReadyResultFuture(ErrorCode code, DictValue&& valueOrDetails = DictValue()) {
  return MakeReadyFuture(Result<DictValue>(code, std::move(valueOrDetails)));
}
inline ResultFuture MakeReadyResultFuture(Result<DictValue>&& r) { return MakeReadyFuture(std::move(r)); }
// Ready with the code and a null value.
inline ResultFuture MakeResultFuture(ErrorCode code) { return MakeReadyFuture(Result<DictValue>(code)); }
inline ResultFuture MakeOkResultFuture() { return MakeResultFuture(ErrorCode::OK); }

// Operations on states and ready states under the names callers use.
namespace Promise {
inline ResultFuture MakeReadyEmpty() { return MakeOkResultFuture(); }
template <class T>
Future<T> MakeReady(Result<T>&& r) {
  return MakeReadyFuture(std::move(r));
}
inline ResultFuture MakeReady(ErrorCode code, DictValue&& valueOrDetails) {
  return MakeReadyResultFuture(code, std::move(valueOrDetails));
}
template <class T>
Future<T> MakeReadyFromResult(Result<T>&& r) {
  return MakeReadyFuture(std::move(r));
}
// A ready state holding a copy of the result.
template <class T>
Future<T> MakeReadyTyped(const Result<T>& r) {
  Result<T> copy(r);
  return MakeReadyFuture(std::move(copy));
}
// Ready and failed with a non-zero code (0 traps).
template <class T = DictValue>
Future<T> MakeFailed(ErrorCode code) {
  return MakeFailedFuture<T>(code);
}
// Ready and failed with PSN_UNKNOWN_ERROR (10401), for the console store's result type.
template <class T = DictValue>
Future<T> MakeFailedPsn() {
  return MakeFailedFuture<T>(ErrorCode::PSN_UNKNOWN_ERROR);
}
// One side lets go of the state; the second returns it to its pool.
template <class T>
void Release(PromiseState<T>* s) {
  s->ReleaseSide();
}
template <class T>
void ReleaseTyped(PromiseState<T>* s) {
  s->ReleaseSide();
}
// No result yet: PROMISE_BROKEN; then the caller's side goes.
template <class T>
void Break(PromiseState<T>* s) {
  s->ReleaseWriter();
}
template <class T>
void SetResult(PromiseState<T>* s, Result<T>&& r) {
  s->SetResult(std::move(r));
}
}  // namespace Promise

// A terminal step that moves the result it receives into the promise it holds.
template <class T>
auto ForwardResult(PromiseWriter<T>&& writer) {
  return [w = std::move(writer)](Result<T>& r) mutable { w.SetResult(std::move(r)); };
}

// ---- chaining ----

namespace FuturesDetail {

template <class R>
struct ChainOf {
  using Value = R;
  static constexpr int kKind = 0;  // a plain value: OK
};
template <>
struct ChainOf<ErrorCode> {
  using Value = DictValue;
  static constexpr int kKind = 1;
};
template <class U>
struct ChainOf<Result<U>> {
  using Value = U;
  static constexpr int kKind = 2;
};
template <class U>
struct ChainOf<Future<U>> {
  using Value = U;
  static constexpr int kKind = 3;
};

// How a step takes its argument: 0 the result record, 1 the value by reference, 2 the value moved,
// 3 nothing.
template <class T, class F>
constexpr int StepForm() {
  if constexpr (std::is_invocable_v<F&, Result<T>&>)
    return 0;
  else if constexpr (std::is_invocable_v<F&, T&>)
    return 1;
  else if constexpr (std::is_invocable_v<F&, T&&>)
    return 2;
  else if constexpr (std::is_invocable_v<F&>)
    return 3;
  else
    return -1;
}

template <int Form, class T, class F>
decltype(auto) CallStep(F& f, Result<T>& r) {
  if constexpr (Form == 0)
    return f(r);
  else if constexpr (Form == 1)
    return f(r.value);
  else if constexpr (Form == 2)
    return f(std::move(r.value));
  else
    return f();
}

template <class U, class R>
void Deliver(PromiseWriter<U>& w, R&& out) {
  using C = ChainOf<std::remove_cvref_t<R>>;
  if constexpr (C::kKind == 0) {
    w.SetValue(std::forward<R>(out));
  } else if constexpr (C::kKind == 1) {
    w.SetCode(out);
  } else if constexpr (C::kKind == 2) {
    Result<U> r(std::move(out));
    w.SetResult(std::move(r));
  } else {
    Future<U> inner(std::move(out));
    if (!inner.IsValid()) {
      w.SetError(ErrorCode::PROMISE_BROKEN);
      return;
    }
    std::move(inner).Then(ForwardResult(std::move(w)));
  }
}

struct NoGuard {
  bool IsAlive() const { return true; }
  ErrorCode Code() const { return ErrorCode::OK; }
};

template <class T, class G, class F>
auto Chain(Future<T>&& source, G&& guard, F&& step) {
  using D = std::decay_t<F>;
  using Guard = std::decay_t<G>;
  constexpr int kForm = StepForm<T, D>();
  static_assert(kForm >= 0, "a step takes Result<T>&, the value, or nothing");
  using R = decltype(CallStep<kForm, T>(std::declval<D&>(), std::declval<Result<T>&>()));
  PromiseState<T>* s = source.Detach();
  CORE_CHECK(s != nullptr);

  if constexpr (std::is_void_v<R>) {
    s->Attach([fn = D(std::forward<F>(step)), g = Guard(std::forward<G>(guard))](Result<T>& r) mutable {
      if (!g.IsAlive()) return;
      if constexpr (kForm != 0) {
        if (!r.IsOk()) return;
      }
      CallStep<kForm, T>(fn, r);
    });
    s->ReleaseSide();
  } else {
    using U = typename ChainOf<std::remove_cvref_t<R>>::Value;
    PromiseWriter<U> writer;
    Future<U> chained = writer.GetFuture();
    s->Attach([w = std::move(writer), fn = D(std::forward<F>(step)),
               g = Guard(std::forward<G>(guard))](Result<T>& r) mutable {
      if (!g.IsAlive()) {
        w.SetError(g.Code());
        return;
      }
      if constexpr (kForm != 0) {
        if (!r.IsOk()) {
          w.SetResult(Result<U>::Error(r.code, std::move(r.detail)));
          return;
        }
      }
      Deliver(w, CallStep<kForm, T>(fn, r));
    });
    s->ReleaseSide();
    return chained;
  }
}

}  // namespace FuturesDetail

template <class T>
template <class F>
auto Future<T>::Then(F&& step) && {
  return FuturesDetail::Chain(std::move(*this), FuturesDetail::NoGuard{}, std::forward<F>(step));
}

template <class T>
template <class F>
auto Future<T>::Then(const PromiseRef& alive, F&& step) && {
  return FuturesDetail::Chain(std::move(*this), alive.Weak(), std::forward<F>(step));
}

// The free form of `ResultFuture::Then`.
template <class T, class F>
auto Then(Future<T>&& source, F&& step) {
  return std::move(source).Then(std::forward<F>(step));
}
