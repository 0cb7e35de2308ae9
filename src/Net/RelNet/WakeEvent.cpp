#include "Net/RelNet/WakeEvent.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Core/Base/Lock.h"
#include "Net/RelNet/Address.h"

namespace RelNet {
namespace {

void FutexWait(std::atomic<u32>* word, u32 expected, u64 timeoutUs) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
  ts.tv_nsec = static_cast<long>((timeoutUs % 1000000) * 1000);
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void FutexWake(std::atomic<u32>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<u32>* word) { FutexWake(word, 1); }

}  // namespace

void WakeEvent::Signal() {
  // A signal still pending is left alone: a sender queueing a burst otherwise took the event's
  // line from the waiter on every message. What the caller queued under a lock the waiter takes
  // after consuming: when the waiter's consume came first, its lock's release ordered it before
  // this load, which then reads 0 and signals again. What the caller queued on a lock-free list it
  // pushed with a sequentially consistent exchange, and the waiter's consume (an exchange) and its
  // look at the list's tail (a load) are sequentially consistent too: this load cannot read a stale
  // 1 while the look misses the push.
  if (m_state.load(std::memory_order_seq_cst) != 0) return;
  // An exchange, not a store: already set means a sleeper, if any, has been woken with it.
  if (m_state.exchange(1, std::memory_order_seq_cst) != 0) return;
  // Pairs with the sleeper's count-then-check: either it sees the 1 or we see it counted.
  if (m_sleepers.load(std::memory_order_seq_cst) != 0) FutexWakeOne(&m_state);
}

bool WakeEvent::Wait(u64 timeoutUs, u64 spinUs) {
  if (TryConsume()) return true;
  u64 startUs = NowMicroseconds();
  if (SpinFor(spinUs < timeoutUs ? spinUs : timeoutUs, [this] { return TryConsume(); })) return true;
  m_sleepers.fetch_add(1, std::memory_order_seq_cst);
  bool got = false;
  for (;;) {
    if (m_state.exchange(0, std::memory_order_seq_cst) != 0) {
      got = true;
      break;
    }
    u64 nowUs = NowMicroseconds();
    if (nowUs - startUs >= timeoutUs) break;
    FutexWait(&m_state, 0, timeoutUs - (nowUs - startUs));
  }
  m_sleepers.fetch_sub(1, std::memory_order_relaxed);
  return got;
}

void ParkFlag::Lower() {
  if (m_up.exchange(0, std::memory_order_seq_cst) == 0) return;
  // Pairs with the waiter's count-then-check, as in WakeEvent::Signal.
  if (m_waiters.load(std::memory_order_seq_cst) != 0) FutexWake(&m_up, 0x7FFFFFFF);
}

void ParkFlag::WaitWhileRaised(u64 timeoutUs) {
  u64 startUs = NowMicroseconds();
  m_waiters.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    if (m_up.load(std::memory_order_seq_cst) == 0) break;
    u64 nowUs = NowMicroseconds();
    if (nowUs - startUs >= timeoutUs) break;
    FutexWait(&m_up, 1, timeoutUs - (nowUs - startUs));
  }
  m_waiters.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace RelNet
