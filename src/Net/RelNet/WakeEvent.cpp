#include "Net/RelNet/WakeEvent.h"

#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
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

timespec ToTimespec(u64 us) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return ts;
}

}  // namespace

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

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
  // The same pairing with a poller; the count written stays readable until the poller drains it, so a
  // write just before its poll still ends the poll.
  if (m_pollers.load(std::memory_order_seq_cst) != 0 && m_fd >= 0) {
    const u64 one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
  }
}

WakeEvent::WaitEnd WakeEvent::WaitOrReadable(const int* fds, u32 count, u64 timeoutUs) {
  if (TryConsume()) return WaitEnd::Signalled;
  pollfd set[kMaxWaitDescriptors + 1];
  const u32 watched = count < kMaxWaitDescriptors ? count : kMaxWaitDescriptors;
  for (u32 i = 0; i < watched; ++i) set[i] = {fds[i], POLLIN, 0};
  set[watched] = {m_fd, POLLIN, 0};  // a negative descriptor is ignored by poll
  // Without the eventfd a signal is seen only when the sleep ends: it ends as often as for sockets
  // left unwatched.
  const u64 sliceUs = (count > watched || m_fd < 0) ? kUnwatchedSleepUs : ~u64{0};
  const u64 startUs = NowMicroseconds();
  m_pollers.fetch_add(1, std::memory_order_seq_cst);
  WaitEnd end = WaitEnd::TimedOut;
  for (;;) {
    if (m_state.exchange(0, std::memory_order_seq_cst) != 0) {
      end = WaitEnd::Signalled;
      break;
    }
    // The descriptors are looked at once even when the time is up (a zero wait takes what is there).
    const u64 spentUs = NowMicroseconds() - startUs;
    u64 sleepUs = spentUs < timeoutUs ? timeoutUs - spentUs : 0;
    if (sleepUs > sliceUs) sleepUs = sliceUs;
    const timespec ts = ToTimespec(sleepUs);
    const int ready = ::ppoll(set, watched + 1, &ts, nullptr);
    if (ready > 0) {
      if (set[watched].revents != 0) {
        u64 drained;
        [[maybe_unused]] ssize_t n = ::read(m_fd, &drained, sizeof drained);
      }
      bool readable = false;
      for (u32 i = 0; i < watched; ++i) {
        const short r = set[i].revents;
        if (r & (POLLIN | POLLERR)) readable = true;
        // A descriptor that hung up (shut down, closed) would end every poll at once.
        else if (r & (POLLHUP | POLLNVAL)) set[i].fd = -1;
      }
      if (readable) {
        m_state.exchange(0, std::memory_order_seq_cst);
        end = WaitEnd::Readable;
        break;
      }
    }
    if (sleepUs == 0) {
      if (m_state.exchange(0, std::memory_order_seq_cst) != 0) end = WaitEnd::Signalled;
      break;
    }
  }
  m_pollers.fetch_sub(1, std::memory_order_relaxed);
  return end;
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
