// The update thread's wake-up event: auto-reset semantics, merged signals, time-outs, and no lost
// wake-up when signals race with the waiter going to sleep. A lost wake-up shows only as a sleeper
// that stays asleep until its time-out, so the waits below use long time-outs and fail when one
// runs out (or nearly so) while a signal was given. The park flag beside it: a waiter is let go by
// Lower, not by its time-out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/RelNet/WakeEvent.h"

namespace Net_RelNet_WakeEvent_test {
namespace {
using namespace RelNet;

TEST(WakeEvent, AutoResetMergesSignalsAndTimesOut) {
  WakeEvent e;
  EXPECT_FALSE(e.Wait(1000, 0));  // never signalled: times out
  e.Signal();
  e.Signal();  // merged with the first
  EXPECT_TRUE(e.IsSignalled());
  EXPECT_TRUE(e.Wait(1000, 0));
  EXPECT_FALSE(e.IsSignalled());
  EXPECT_FALSE(e.Wait(1000, 500));  // consumed: spins, sleeps, then times out
  e.Signal();
  e.Reset();
  EXPECT_FALSE(e.Wait(0, 0));
  e.Signal();
  EXPECT_TRUE(e.Wait(0, 0));  // a pending signal passes even a zero time-out
}

TEST(ParkFlag, WaitersGoWhenLoweredAndNotBefore) {
  ParkFlag flag;
  auto seconds = [](auto fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  EXPECT_LT(seconds([&] { flag.WaitWhileRaised(10000000); }), 5.0);  // not raised: at once
  flag.Raise();
  EXPECT_TRUE(flag.IsRaised());
  EXPECT_GE(seconds([&] { flag.WaitWhileRaised(20000); }), 0.019);  // raised: the whole time-out
  std::atomic<int> gone{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      flag.WaitWhileRaised(10000000);
      gone.fetch_add(1);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gone.load(), 0);
  auto t0 = std::chrono::steady_clock::now();
  flag.Lower();
  for (auto& t : waiters) t.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  EXPECT_EQ(gone.load(), 3);
  EXPECT_FALSE(flag.IsRaised());
}

TEST(WakeEvent, SignalFromAnotherThreadWakesASleeper) {
  WakeEvent e;
  std::atomic<bool> woke{false};
  std::atomic<double> waitedSeconds{0};
  std::thread waiter([&] {
    auto t0 = std::chrono::steady_clock::now();
    woke.store(e.Wait(10000000, 0));
    waitedSeconds.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach the kernel wait
  e.Signal();
  waiter.join();
  EXPECT_TRUE(woke.load());
  EXPECT_LT(waitedSeconds.load(), 5.0);  // woken by the signal, not by the 10 s time-out
}

// The update thread's sleep on its sockets and the event: a datagram, a signal and the time each end
// it as such; a descriptor that hung up neither ends it nor makes it return at once again and again.
TEST(WakeEvent, WaitOrReadableEndsOnDataSignalOrTime) {
  using End = WakeEvent::WaitEnd;
  WakeEvent e;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  auto threadCpu = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  };
  // The wall time a wait took, and the CPU time this thread spent in it: a wait that looks again and
  // again rather than sleeping spends about the whole wait.
  double cpu = 0;
  auto timed = [&](auto fn, double* seconds) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpu();
    auto r = fn();
    cpu = threadCpu() - c0;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
  };
  double s = 0;
  EXPECT_EQ(timed([&] { return e.WaitOrReadable(pair, 1, 20000); }, &s), End::TimedOut);
  EXPECT_GE(s, 0.019);
  EXPECT_LT(cpu, 0.010);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  EXPECT_EQ(e.WaitOrReadable(pair, 1, 10000000), End::Readable);
  EXPECT_EQ(e.WaitOrReadable(pair, 1, 0), End::Readable);  // still waiting: readable again
  char c;
  ASSERT_EQ(read(pair[0], &c, 1), 1);
  e.Signal();
  EXPECT_EQ(e.WaitOrReadable(pair, 1, 10000000), End::Signalled);  // given before the wait
  EXPECT_FALSE(e.IsSignalled());
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Signal();
  });
  EXPECT_EQ(timed([&] { return e.WaitOrReadable(pair, 1, 10000000); }, &s), End::Signalled);
  EXPECT_LT(s, 5.0);  // the signal, not the time-out
  signaller.join();
  close(pair[0]);
  close(pair[1]);
  // A pipe whose writer is gone hangs up (no data): the wait lasts its time.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[1]);
  EXPECT_EQ(timed([&] { return e.WaitOrReadable(pipeEnds, 1, 20000); }, &s), End::TimedOut);
  EXPECT_GE(s, 0.019);
  EXPECT_LT(cpu, 0.010);
  close(pipeEnds[0]);
}

// A producer queues items and signals after each; the consumer drains everything after each wake.
// Whatever the interleaving, a wait that starts while an item is undrained must be let through: a
// time-out here is a lost wake-up.
TEST(WakeEvent, NoLostWakeUpUnderRacingSignals) {
  WakeEvent e;
  std::mutex lock;
  std::vector<int> queue;
  constexpr int kItems = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back(i);
      }
      e.Signal();
      if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // let the consumer sleep
    }
  });
  int next = 0;
  int lostWakeUps = 0;
  int none = -1;
  while (next < kItems && lostWakeUps == 0) {
    auto t0 = std::chrono::steady_clock::now();
    // Both sleeps in turn: the futex wait and the poll on the eventfd.
    if (next % 3 == 2)
      e.WaitOrReadable(&none, 1, 4000000);
    else
      e.Wait(4000000, (next & 1) ? 20 : 0);
    // Every wait here ends through a signal within microseconds of the producer's next push;
    // one that lasts seconds slept through a signal.
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(2)) ++lostWakeUps;
    std::lock_guard<std::mutex> g(lock);
    for (int v : queue) {
      EXPECT_EQ(v, next);
      ++next;
    }
    queue.clear();
  }
  producer.join();
  EXPECT_EQ(lostWakeUps, 0);
  EXPECT_EQ(next, kItems);
}

}  // namespace
}  // namespace Net_RelNet_WakeEvent_test
