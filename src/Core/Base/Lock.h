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
    while (m_flag.exchange(1, std::memory_order_acquire) != 0) {
      while (m_flag.load(std::memory_order_relaxed) != 0) CpuPause();
    }
  }
  bool try_lock() { return m_flag.exchange(1, std::memory_order_acquire) == 0; }
  void unlock() { m_flag.store(0, std::memory_order_release); }

 private:
  std::atomic<u8> m_flag{0};
};

class CriticalSection {
 public:
  explicit CriticalSection(u32 spinCount = 500) : m_spin(spinCount) {}
  void lock() {
    for (u32 i = 0; i < m_spin; ++i) {
      if (m_m.try_lock()) return;
      CpuPause();
    }
    m_m.lock();
  }
  bool try_lock() { return m_m.try_lock(); }
  void unlock() { m_m.unlock(); }

 private:
  std::recursive_mutex m_m;
  u32 m_spin;
};

template <class L>
using LockGuard = std::lock_guard<L>;
