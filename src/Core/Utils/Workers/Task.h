// A move-only callable without arguments or result that keeps up to 64 bytes of captured state in
// place (no allocation). Its manager destroys (operation 0) or moves (operation 2) the capture; an empty
// task has no manager and invoking it is a broken invariant.
// Threads: a task belongs to one thread at a time; moving hands it over.
#pragma once
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

class Task {
 public:
  static constexpr size_t kCaptureSize = 64;
  enum ManagerOp : int { kDestroy = 0, kMove = 2 };
  using Manager = void (*)(int op, void* dst, void* src);
  using Invoker = void (*)(void* capture);

  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F&& fn) {  // NOLINT: implicit so that lambdas pass straight to Post
    using Fn = std::decay_t<F>;
    static_assert(sizeof(Fn) <= kCaptureSize, "task capture exceeds 64 bytes");
    static_assert(alignof(Fn) <= alignof(std::max_align_t), "task capture over-aligned");
    static_assert(std::is_nothrow_move_constructible_v<Fn>, "task capture must move without throwing");
    ::new (static_cast<void*>(m_capture)) Fn(std::forward<F>(fn));
    m_manager = &Manage<Fn>;
    m_invoker = &Invoke<Fn>;
  }
  Task(Task&& other) noexcept { MoveFrom(other); }
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(other);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  void operator()() { m_invoker(m_capture); }
  bool Empty() const { return m_manager == nullptr; }
  explicit operator bool() const { return m_manager != nullptr; }

  // Destroys the capture; the task is empty afterwards.
  void Reset() {
    if (m_manager) m_manager(kDestroy, m_capture, nullptr);
    m_manager = nullptr;
    m_invoker = &EmptyInvoke;
  }

 private:
  template <class Fn>
  static void Manage(int op, void* dst, void* src) {
    if (op == kDestroy) {
      static_cast<Fn*>(dst)->~Fn();
    } else if (op == kMove) {
      ::new (dst) Fn(std::move(*static_cast<Fn*>(src)));
      static_cast<Fn*>(src)->~Fn();
    }
  }
  template <class Fn>
  static void Invoke(void* capture) {
    (*static_cast<Fn*>(capture))();
  }
  static void EmptyInvoke(void*) { CORE_TRAP(); }

  void MoveFrom(Task& other) {
    if (other.m_manager) other.m_manager(kMove, m_capture, other.m_capture);
    m_manager = other.m_manager;
    m_invoker = other.m_invoker;
    other.m_manager = nullptr;
    other.m_invoker = &EmptyInvoke;
  }

  alignas(std::max_align_t) unsigned char m_capture[kCaptureSize];
  Manager m_manager = nullptr;
  Invoker m_invoker = &EmptyInvoke;
};
