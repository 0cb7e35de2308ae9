// Auto-reset event that wakes the peer's update thread. Signal is called from any thread (receive
// threads on every datagram, application threads on Immediate sends) and is one atomic exchange
// unless the waiter is asleep, when it also wakes it through the kernel. Wait is called by one
// thread at a time; it may look at the event for a short while (yielding the core meanwhile) before
// it sleeps. WaitOrReadable sleeps at once, in one system call that also ends when a datagram
// reaches one of the given sockets: the update thread then needs no look at all. Each signal lets
// one wait through; signals given while the event is set are merged.
#pragma once
#include <sched.h>

#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Net/RelNet/Address.h"

namespace RelNet {

// Looks at ready() for up to spinUs µs; true as soon as it holds. Between groups of looks it yields
// the core (unless told not to), so that a thread woken onto this core (the one that makes ready()
// true, as a rule) runs at once and a loaded machine loses little to the looking. A thread the
// stream waits for does not yield: with more busy threads than cores the scheduler puts a thread
// that yields behind every other runnable one on its core, for their whole time slices.
template <class Ready>
bool SpinFor(u64 spinUs, Ready ready, bool yield = true) {
  if (spinUs == 0) return false;
  u64 startUs = NowMicroseconds();
  do {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      CpuPause();
    }
    if (yield) sched_yield();
  } while (NowMicroseconds() - startUs < spinUs);
  return false;
}

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  void Signal();
  // Clears a pending signal without waiting.
  void Reset() { m_state.store(0, std::memory_order_relaxed); }
  // True when signalled (the signal is consumed), false after timeoutUs µs. Looks for spinUs µs
  // (at most timeoutUs) before it sleeps.
  bool Wait(u64 timeoutUs, u64 spinUs);
  enum class WaitEnd { Signalled, Readable, TimedOut };
  // Sleeps until signalled (Signalled, the signal consumed), until one of the descriptors has data or
  // an error waiting (Readable, a signal given meanwhile consumed with it), or for timeoutUs µs
  // (TimedOut). A descriptor that hangs up is left out for the rest of the wait. Up to
  // kMaxWaitDescriptors are watched; past them the sleep lasts at most kUnwatchedSleepUs.
  static constexpr u32 kMaxWaitDescriptors = 15;
  static constexpr u64 kUnwatchedSleepUs = 1000;
  WaitEnd WaitOrReadable(const int* fds, u32 count, u64 timeoutUs);
  bool IsSignalled() const { return m_state.load(std::memory_order_acquire) != 0; }
  // Consumes a pending signal without waiting; false when there is none.
  bool TryConsume() {
    return m_state.load(std::memory_order_relaxed) != 0 && m_state.exchange(0, std::memory_order_seq_cst) != 0;
  }

 private:
  std::atomic<u32> m_state{0};     // 1 = signalled
  std::atomic<u32> m_sleepers{0};  // waiters in (or about to enter) the kernel wait
  std::atomic<u32> m_pollers{0};   // waiters in (or about to enter) WaitOrReadable's poll
  int m_fd = -1;                   // eventfd that ends WaitOrReadable's poll (-1: none could be made)
};

// A flag one thread raises while it does another's work itself; the other waits while it is up.
// Raise is one store; Lower also wakes the waiters through the kernel when there are any.
class ParkFlag {
 public:
  void Raise() { m_up.store(1, std::memory_order_seq_cst); }
  void Lower();
  bool IsRaised() const { return m_up.load(std::memory_order_acquire) != 0; }
  // Returns when the flag is lowered, or after timeoutUs µs.
  void WaitWhileRaised(u64 timeoutUs);

 private:
  std::atomic<u32> m_up{0};
  std::atomic<u32> m_waiters{0};
};

}  // namespace RelNet
