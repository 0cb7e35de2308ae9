// Type-erased callables without heap traffic on the common path.
//
// `InplaceFunction<R(Args...)>`: 64 bytes of inline storage followed by four operation pointers in this
// order: invoke(storage, args…), destroy(storage), copy(destination, source) — null for a move-only
// callable — and move(destination, source). The empty callable holds the shared no-op operations, so
// "empty" is a comparison of the invoke pointer. Moving leaves the source empty. A callable that does
// not fit (more than 64 bytes, alignment above 16, or a move that may throw) is boxed by `TtlFunction`:
// a slot of an object pool "Core/TtlFunction" kept per callable type (64 slots a block, alignment 16,
// taken and returned under the pool's critical section) and the inline storage holds the slot pointer.
//
// `PooledFunction<R(Args...)>`: the callable always lives in a pool slot ("Core/PooledFunction", per
// type, locked); it is stored, invoked once with the slot given back, cloned or moved.
//
// Threads: a function object has one owner at a time; only the pools are shared and locked.
#pragma once
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Memory/ObjectPool.h"

namespace FunctionDetail {

// The pool of one boxed callable type, set up on first use and torn down (with its leak report) at exit.
template <class F>
struct BoxPool {
  static constexpr u64 kObjectSize = sizeof(F) < 16 ? 16 : sizeof(F);
  static constexpr u64 kSlotSize = (kObjectSize + 15) & ~u64(15);

  ObjectPool pool;
  CriticalSection lock{500};

  explicit BoxPool(const char* name) : pool(name, kObjectSize, 64 * kSlotSize + 16, 0xFFFF, 16) {}

  template <class... A>
  F* New(A&&... args) {
    void* slot;
    {
      LockGuard<CriticalSection> guard(lock);
      slot = pool.Allocate();
    }
    return new (slot) F(std::forward<A>(args)...);
  }
  void Delete(F* f) {
    f->~F();
    LockGuard<CriticalSection> guard(lock);
    pool.Free(f);
  }
};

template <class F>
BoxPool<F>& TtlPool() {
  static BoxPool<F> p("Core/TtlFunction");
  return p;
}
template <class F>
BoxPool<F>& PooledPool() {
  static BoxPool<F> p("Core/PooledFunction");
  return p;
}

}  // namespace FunctionDetail

template <class Sig>
class InplaceFunction;

template <class R, class... Args>
class InplaceFunction<R(Args...)> {
 public:
  static constexpr u32 kInlineSize = 64;
  using InvokeOp = R (*)(void* storage, Args&&... args);
  using DestroyOp = void (*)(void* storage);
  using CopyOp = void (*)(void* destination, const void* source);
  using MoveOp = void (*)(void* destination, void* source);

  InplaceFunction() { SetEmpty(); }
  InplaceFunction(std::nullptr_t) { SetEmpty(); }
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, InplaceFunction> && std::is_invocable_r_v<R, D&, Args...>>>
  InplaceFunction(F&& f) {
    Construct<D>(std::forward<F>(f));
  }
  InplaceFunction(const InplaceFunction& o) { CopyFrom(o); }
  InplaceFunction(InplaceFunction&& o) noexcept { MoveConstruct(o); }
  ~InplaceFunction() { m_destroy(m_storage); }

  InplaceFunction& operator=(const InplaceFunction& o) {
    if (this != &o) {
      Reset();
      CopyFrom(o);
    }
    return *this;
  }
  InplaceFunction& operator=(InplaceFunction&& o) noexcept {
    if (this != &o) {
      Reset();
      MoveConstruct(o);
    }
    return *this;
  }
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, InplaceFunction> && std::is_invocable_r_v<R, D&, Args...>>>
  InplaceFunction& operator=(F&& f) {
    Reset();
    Construct<D>(std::forward<F>(f));
    return *this;
  }

  // Takes the other's callable into this (empty, unconstructed) storage; the other is left empty.
  void MoveConstruct(InplaceFunction& o) {
    m_invoke = o.m_invoke;
    m_destroy = o.m_destroy;
    m_copy = o.m_copy;
    m_move = o.m_move;
    m_move(m_storage, o.m_storage);
    o.SetEmpty();
  }

  R operator()(Args... args) const { return m_invoke(m_storage, std::forward<Args>(args)...); }
  R Invoke(Args... args) const { return m_invoke(m_storage, std::forward<Args>(args)...); }

  void Reset() {
    m_destroy(m_storage);
    SetEmpty();
  }
  bool IsEmpty() const { return m_invoke == &EmptyInvoke; }
  explicit operator bool() const { return !IsEmpty(); }
  bool IsCopyable() const { return m_copy != nullptr; }
  InvokeOp InvokePointer() const { return m_invoke; }
  static InvokeOp EmptyInvokePointer() { return &EmptyInvoke; }

  template <class F>
  static constexpr bool kFitsInline = sizeof(F) <= kInlineSize &&
                                      alignof(F) <= 16 && std::is_nothrow_move_constructible_v<F>;

 private:
  static R EmptyInvoke(void*, Args&&...) {
    if constexpr (!std::is_void_v<R>) return R();
  }
  static void EmptyDestroy(void*) {}
  static void EmptyMove(void*, void*) {}
  static void EmptyCopy(void*, const void*) {}

  template <class F>
  struct Inline {
    static R Invoke(void* s, Args&&... args) { return (*static_cast<F*>(s))(std::forward<Args>(args)...); }
    static void Destroy(void* s) { static_cast<F*>(s)->~F(); }
    static void Copy(void* d, const void* s) { new (d) F(*static_cast<const F*>(s)); }
    static void Move(void* d, void* s) {
      new (d) F(std::move(*static_cast<F*>(s)));
      static_cast<F*>(s)->~F();
    }
  };
  // Out of line: the storage holds the pool slot's address.
  template <class F>
  struct Boxed {
    static F*& Ptr(void* s) { return *static_cast<F**>(s); }
    static R Invoke(void* s, Args&&... args) { return (*Ptr(s))(std::forward<Args>(args)...); }
    static void Destroy(void* s) { FunctionDetail::TtlPool<F>().Delete(Ptr(s)); }
    static void Copy(void* d, const void* s) {
      new (d) F*(FunctionDetail::TtlPool<F>().New(**static_cast<F* const*>(s)));
    }
    static void Move(void* d, void* s) { new (d) F*(Ptr(s)); }
  };

  template <class D, class F>
  void Construct(F&& f) {
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
      if (!f) {
        SetEmpty();
        return;
      }
    }
    if constexpr (kFitsInline<D>) {
      new (m_storage) D(std::forward<F>(f));
      m_invoke = &Inline<D>::Invoke;
      m_destroy = &Inline<D>::Destroy;
      if constexpr (std::is_copy_constructible_v<D>)
        m_copy = &Inline<D>::Copy;
      else
        m_copy = nullptr;
      m_move = &Inline<D>::Move;
    } else {
      new (m_storage) D*(FunctionDetail::TtlPool<D>().New(std::forward<F>(f)));
      m_invoke = &Boxed<D>::Invoke;
      m_destroy = &Boxed<D>::Destroy;
      if constexpr (std::is_copy_constructible_v<D>)
        m_copy = &Boxed<D>::Copy;
      else
        m_copy = nullptr;
      m_move = &Boxed<D>::Move;
    }
  }
  void CopyFrom(const InplaceFunction& o) {
    CORE_CHECK(o.m_copy != nullptr);  // copying a move-only callable
    o.m_copy(m_storage, o.m_storage);
    m_invoke = o.m_invoke;
    m_destroy = o.m_destroy;
    m_copy = o.m_copy;
    m_move = o.m_move;
  }
  void SetEmpty() {
    m_invoke = &EmptyInvoke;
    m_destroy = &EmptyDestroy;
    m_copy = &EmptyCopy;
    m_move = &EmptyMove;
  }

  alignas(16) mutable unsigned char m_storage[kInlineSize];
  InvokeOp m_invoke;
  DestroyOp m_destroy;
  CopyOp m_copy;
  MoveOp m_move;
};

// Callable whose captures live in a pool slot of their own type.
template <class Sig>
class PooledFunction;

template <class R, class... Args>
class PooledFunction<R(Args...)> {
 public:
  PooledFunction() = default;
  template <class F, class D = std::decay_t<F>, class = std::enable_if_t<!std::is_same_v<D, PooledFunction>>>
  explicit PooledFunction(F&& f) {
    Store(std::forward<F>(f));
  }
  PooledFunction(PooledFunction&& o) noexcept : m_block(o.m_block), m_ops(o.m_ops) {
    o.m_block = nullptr;
    o.m_ops = nullptr;
  }
  PooledFunction& operator=(PooledFunction&& o) noexcept {
    if (this != &o) {
      Reset();
      m_block = o.m_block;
      m_ops = o.m_ops;
      o.m_block = nullptr;
      o.m_ops = nullptr;
    }
    return *this;
  }
  PooledFunction(const PooledFunction&) = delete;
  PooledFunction& operator=(const PooledFunction&) = delete;
  ~PooledFunction() { Reset(); }

  // Moves the callable into a slot of its type's pool (an earlier one is released first).
  template <class F>
  void Store(F&& f) {
    using D = std::decay_t<F>;
    Reset();
    m_block = FunctionDetail::PooledPool<D>().New(std::forward<F>(f));
    m_ops = &OpsOf<D>::kOps;
  }
  // Calls the callable once, then destroys it and gives its slot back; the function is empty after.
  R InvokeAndRelease(Args... args) {
    CORE_CHECK(m_block != nullptr);
    void* block = m_block;
    const Ops* ops = m_ops;
    m_block = nullptr;
    m_ops = nullptr;
    return ops->invokeAndRelease(block, std::forward<Args>(args)...);
  }
  // Calls without releasing.
  R operator()(Args... args) const {
    CORE_CHECK(m_block != nullptr);
    return m_ops->invoke(m_block, std::forward<Args>(args)...);
  }
  // A copy of the callable in a new slot (the callable must be copyable).
  PooledFunction Clone() const {
    PooledFunction f;
    if (m_block) {
      CORE_CHECK(m_ops->clone != nullptr);
      f.m_block = m_ops->clone(m_block);
      f.m_ops = m_ops;
    }
    return f;
  }
  void Reset() {
    if (m_block) m_ops->destroy(m_block);
    m_block = nullptr;
    m_ops = nullptr;
  }
  bool IsEmpty() const { return m_block == nullptr; }
  explicit operator bool() const { return m_block != nullptr; }

 private:
  struct Ops {
    R (*invoke)(void* block, Args&&... args);
    R (*invokeAndRelease)(void* block, Args&&... args);
    void* (*clone)(const void* block);
    void (*destroy)(void* block);
  };
  template <class F>
  struct OpsOf {
    static R Invoke(void* b, Args&&... args) { return (*static_cast<F*>(b))(std::forward<Args>(args)...); }
    static R InvokeAndRelease(void* b, Args&&... args) {
      struct Releaser {
        F* f;
        ~Releaser() { FunctionDetail::PooledPool<F>().Delete(f); }
      } releaser{static_cast<F*>(b)};
      return (*releaser.f)(std::forward<Args>(args)...);
    }
    static void* Clone(const void* b) { return FunctionDetail::PooledPool<F>().New(*static_cast<const F*>(b)); }
    static void Destroy(void* b) { FunctionDetail::PooledPool<F>().Delete(static_cast<F*>(b)); }
    static constexpr void* (*CloneOp())(const void*) {
      if constexpr (std::is_copy_constructible_v<F>)
        return &Clone;
      else
        return nullptr;
    }
    static constexpr Ops kOps{&Invoke, &InvokeAndRelease, CloneOp(), &Destroy};
  };

  void* m_block = nullptr;
  const Ops* m_ops = nullptr;
};
