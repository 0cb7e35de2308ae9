// Auto-reset event that wakes the peer's update thread. Signal is called from any thread (receive
// threads on every datagram, application threads on Immediate sends) and is one atomic exchange
// unless the waiter is asleep, when it also wakes it through the kernel. Wait is called by one
// thread at a time; it looks at the event for a short while (yielding the core meanwhile) before it
// sleeps, since work comes in bursts. Each signal lets one wait through; signals given while the event is set are merged.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

namespace RelNet {

class WakeEvent {
 public:
  void Signal();
  // Clears a pending signal without waiting.
  void Reset() { state_.store(0, std::memory_order_relaxed); }
  // True when signalled (the signal is consumed), false after timeoutUs µs. Looks for spinUs µs
  // (at most timeoutUs) before it sleeps.
  bool Wait(u64 timeoutUs, u64 spinUs);
  bool IsSignalled() const { return state_.load(std::memory_order_acquire) != 0; }

 private:
  bool TryConsume() {
    return state_.load(std::memory_order_relaxed) != 0 && state_.exchange(0, std::memory_order_acquire) != 0;
  }

  std::atomic<u32> state_{0};    // 1 = signalled
  std::atomic<u32> sleepers_{0};  // waiters in (or about to enter) the kernel wait
};

}  // namespace RelNet
