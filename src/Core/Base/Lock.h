// Locks of the core. `SpinLock` is the one-byte lock (atomic exchange, pause while taken) used around
// short critical regions; `CriticalSection` spins a little (500 tries) before it blocks and may be
// taken again by the thread that holds it, like the platform's critical sections.
#pragma once
#include <atomic>
#include <mutex>

#include "Core/Base/Types.h"

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class SpinLock {
 public:
  void lock() {
    while (flag_.exchange(1, std::memory_order_acquire) != 0) {
      while (flag_.load(std::memory_order_relaxed) != 0) CpuPause();
    }
  }
  bool try_lock() { return flag_.exchange(1, std::memory_order_acquire) == 0; }
  void unlock() { flag_.store(0, std::memory_order_release); }

 private:
  std::atomic<u8> flag_{0};
};

class CriticalSection {
 public:
  explicit CriticalSection(u32 spinCount = 500) : spin_(spinCount) {}
  void lock() {
    for (u32 i = 0; i < spin_; ++i) {
      if (m_.try_lock()) return;
      CpuPause();
    }
    m_.lock();
  }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
  u32 spin_;
};

template <class L>
using LockGuard = std::lock_guard<L>;
