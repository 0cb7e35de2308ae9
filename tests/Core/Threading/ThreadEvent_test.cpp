/*
 * Exercises pooled events of both kinds: manual-reset ones, which stay set until Reset, and
 * auto-reset ones, where a successful wait consumes the signal. Acquire and Release bracket each
 * use, and a released event goes back to a pool from which a later Acquire of the same kind takes
 * it, unsignalled. WaitFor with a timeout of 0 serves as a poll, so the tests can read an event's
 * state without blocking.
 */
#include "Core/Threading/ThreadEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Core_Threading_ThreadEvent_test {
using Threading::Event;

namespace {

TEST(ThreadEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
  Event* e = Event::Acquire(Event::kManualReset, "test/manual");
  EXPECT_FALSE(Event::IsSignalled(e));
  EXPECT_FALSE(Event::WaitFor(e, 0));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      Event::Wait(e);
      passed.fetch_add(1);
    });
  // Some waiters may not have reached Wait yet. That does not matter, because the event stays set
  // and late arrivals pass as well.
  Event::Signal(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 4);
  EXPECT_TRUE(Event::IsSignalled(e));
  EXPECT_TRUE(Event::WaitFor(e, 0));
  EXPECT_TRUE(Event::WaitFor(e, 0));  // waits do not consume a manual event
  Event::Reset(e);
  EXPECT_FALSE(Event::WaitFor(e, 0));
  Event::Release(e);
}

TEST(ThreadEvent, AutoResetLetsOneWaitThroughPerSignal) {
  Event* e = Event::Acquire(0);
  Event::Signal(e);
  Event::Signal(e);  // signals do not add up
  EXPECT_TRUE(Event::WaitFor(e, 0));
  EXPECT_FALSE(Event::WaitFor(e, 0));

  // Ping-pong: every signal wakes exactly one wait on the other side.
  Event* ping = Event::Acquire(0);
  Event* pong = Event::Acquire(0);
  constexpr int kRounds = 2000;
  int seen = 0;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      Event::Wait(ping);
      ++seen;
      Event::Signal(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    Event::Signal(ping);
    Event::Wait(pong);
    // A plain int is enough for seen: the other thread increments it before signalling pong, and
    // this thread reads it only after that wait returns.
    ASSERT_EQ(seen, i + 1);
  }
  other.join();
  EXPECT_FALSE(Event::IsSignalled(ping));
  EXPECT_FALSE(Event::IsSignalled(pong));
  Event::Release(ping);
  Event::Release(pong);
  Event::Release(e);
}

TEST(ThreadEvent, PoolReusesReleasedEventsByKindAndResetsThem) {
  // The count covers the whole process, so the checks are relative to this starting value.
  const u32 live = Event::LiveCount();
  Event* a = Event::Acquire(0);
  Event* m = Event::Acquire(Event::kManualReset);
  EXPECT_EQ(Event::LiveCount(), live + 2);
  EXPECT_NE(a->id, m->id);
  EXPECT_TRUE(a->flags & Event::kInUse);
  Event::Signal(a);
  Event::Signal(m);
  Event::Release(a);
  Event::Release(m);
  Event::Release(nullptr);
  EXPECT_EQ(Event::LiveCount(), live);

  Event* m2 = Event::Acquire(Event::kManualReset);
  Event* a2 = Event::Acquire(0);
  EXPECT_EQ(m2, m);
  EXPECT_EQ(a2, a);
  EXPECT_FALSE(Event::IsSignalled(m2));
  EXPECT_FALSE(Event::IsSignalled(a2));
  EXPECT_TRUE(m2->flags & Event::kManualReset);
  EXPECT_FALSE(a2->flags & Event::kManualReset);
  Event::Release(m2);
  Event::Release(a2);
}

TEST(ThreadEventDeathTest, ReleasingTwiceTraps) {
  // This style runs the death test in a freshly executed child process, which avoids forking while
  // other threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Event* e = Event::Acquire(0);
        Event::Release(e);
        Event::Release(e);
      },
      "");
}

}  // namespace
}  // namespace Core_Threading_ThreadEvent_test
