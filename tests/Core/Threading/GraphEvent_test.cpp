/*
 * Tests a reference-counted event that signals when its pending count comes to zero and then hands
 * on whatever waits for it: tasks, chained events or blocked threads. The usual path is Create,
 * attach with AddSubsequent or Chain, count down with AddPending, then Release. Several tests read
 * the count, reference and state fields directly to check each step, and others race threads
 * against the dispatch.
 */
#include "Core/Threading/GraphEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/WorkerPool.h"

namespace Core_Threading_GraphEvent_test {
namespace {

// p must point to a std::atomic<int> that outlives the task.
void CountUp(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

TEST(GraphEvent, CreateAndStateWordBits) {
  GraphEvent* e;
  GraphEvent::Create(e, 3);
  EXPECT_EQ(e->pending.load(), 3);
  EXPECT_EQ(e->refs.load(), 1);
  EXPECT_EQ(e->state.load(), 0u);
  EXPECT_FALSE(e->IsSignalled());

  // The node count is not tied to this event, so later checks compare against this baseline.
  const u32 nodes = GraphEvent::WaiterNodesInUse();
  std::atomic<int> runs{0};
  SmallTask* task = SmallTask::Create(&CountUp, &runs, 0);
  // The single prerequisite stands for the event, so its dispatch is what lets the task run.
  task->prerequisites.store(1);
  ASSERT_TRUE(GraphEvent::AddSubsequent(e, task));
  // The state word packs the waiter list head, the signalled bit and, above kCounterShift, a
  // counter that reads 1 after this attach and 2 after the dispatch.
  const u64 attached = e->state.load();
  EXPECT_NE(attached & GraphEvent::kHeadMask, 0u);
  EXPECT_EQ(attached & GraphEvent::kSignalledBit, 0u);
  EXPECT_EQ(attached >> GraphEvent::kCounterShift, 1u);
  EXPECT_EQ(GraphEvent::WaiterNodesInUse(), nodes + 1);

  GraphEvent::AddPending(e, -1);
  GraphEvent::AddPending(e, -1);
  EXPECT_EQ(runs.load(), 0);
  GraphEvent::AddPending(e, -1);  // reaches 0: dispatched, the task runs inline (no pool threads)
  EXPECT_EQ(runs.load(), 1);
  // Dispatch has emptied the list, set the bit and given the waiter node back.
  const u64 signalled = e->state.load();
  EXPECT_EQ(signalled & GraphEvent::kHeadMask, 0u);
  EXPECT_NE(signalled & GraphEvent::kSignalledBit, 0u);
  EXPECT_EQ(signalled >> GraphEvent::kCounterShift, 2u);
  EXPECT_EQ(GraphEvent::WaiterNodesInUse(), nodes);

  // Signalled once: later dispatches and attaches do nothing.
  GraphEvent::DispatchSubsequents(e);
  EXPECT_EQ(e->state.load(), signalled);
  SmallTask* late = SmallTask::Create(&CountUp, &runs, 0);
  // False means the event did not take the task, so the caller still owns it and must free it.
  EXPECT_FALSE(GraphEvent::AddSubsequent(e, late));
  SmallTask::Free(late);
  EXPECT_EQ(runs.load(), 1);
  GraphEvent::Wait(e);  // returns at once
  GraphEvent::Release(e);
}

TEST(GraphEvent, NegativePendingCountSignalsWhenTheSumReachesZero) {
  // The count starts at 0 without signalling, then goes -1, -2, -1, 0. Only arriving at exactly
  // zero signals; being below it does not.
  GraphEvent* e = GraphEvent::Create();
  std::atomic<int> runs{0};
  SmallTask* task = SmallTask::Create(&CountUp, &runs, 0);
  task->prerequisites.store(1);
  ASSERT_TRUE(GraphEvent::AddSubsequent(e, task));
  // Work finished before its completions were announced.
  GraphEvent::AddPending(e, -1);
  GraphEvent::AddPending(e, -1);
  EXPECT_EQ(e->pending.load(), -2);
  EXPECT_FALSE(e->IsSignalled());
  GraphEvent::AddPending(e, 1);
  EXPECT_FALSE(e->IsSignalled());
  GraphEvent::AddPending(e, 1);  // the addition reaches 0
  EXPECT_TRUE(e->IsSignalled());
  EXPECT_EQ(runs.load(), 1);
  GraphEvent::Release(e);
}

TEST(GraphEvent, FollowersAreSignalledWithTheirLeader) {
  GraphEvent* leader = GraphEvent::Create(1);
  GraphEvent* follower = GraphEvent::Create(1);  // one own completion besides the leader
  // Chain adds the leader to the follower's pending count, making it 2. The follower's own
  // completion lowers it to 1, and the leader's dispatch removes the last one.
  GraphEvent::Chain(follower, leader);
  EXPECT_EQ(follower->refs.load(), 2);  // the leader holds one while attached
  GraphEvent::AddPending(follower, -1);
  EXPECT_FALSE(follower->IsSignalled());
  GraphEvent::AddPending(leader, -1);
  EXPECT_TRUE(leader->IsSignalled());
  EXPECT_TRUE(follower->IsSignalled());
  EXPECT_EQ(follower->refs.load(), 1);

  // Chaining onto a signalled leader counts as met at once.
  GraphEvent* late = GraphEvent::Create(0);
  // A new event with a count of 0 is not yet signalled; chaining to a finished leader is what
  // completes it.
  GraphEvent::Chain(late, leader);
  EXPECT_TRUE(late->IsSignalled());
  GraphEvent::Release(late);
  GraphEvent::Release(follower);
  GraphEvent::Release(leader);
}

TEST(GraphEvent, WaitBlocksUntilAnotherThreadDispatches) {
  GraphEvent* e = GraphEvent::Create(1);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // A waiter may get here before or after the dispatch, and must return in both cases.
      GraphEvent::Wait(e);
      EXPECT_TRUE(e->IsSignalled());
      woke.fetch_add(1);
    });
  GraphEvent::AddPending(e, -1);
  // The waiters hold no references of their own and still read e after waking, so they have to be
  // joined before the Release.
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
  GraphEvent::Release(e);
}

TEST(GraphEvent, AttachRacingDispatchHandsEveryWaiterOnExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    GraphEvent* e = GraphEvent::Create(1);
    std::atomic<int> runs{0};
    std::atomic<int> refused{0};
    // Holds the threads back until all four exist, so that their attaches overlap the dispatch.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          SmallTask* task = SmallTask::Create(&CountUp, &runs, 0);
          task->prerequisites.store(1);
          if (!GraphEvent::AddSubsequent(e, task)) {
            SmallTask::Free(task);
            refused.fetch_add(1);
          }
        }
      });
    go.store(true);
    GraphEvent::AddPending(e, -1);
    for (auto& t : threads) t.join();
    // 4 threads times 200 tasks is 800. A lost task would make the sum smaller, and one that was
    // run twice, or both run and refused, would make it larger.
    EXPECT_EQ(runs.load() + refused.load(), 800);
    EXPECT_EQ(e->state.load() & GraphEvent::kHeadMask, 0u);
    GraphEvent::Release(e);
  }
}

TEST(GraphEvent, PoolReusesEventsFromTheThreadCache) {
  GraphEvent* a = GraphEvent::Create(5);
  GraphEvent::Release(a);
  GraphEvent* b = GraphEvent::Create(0);
  // a is only compared as an address here, since its last reference is gone. The checks after this
  // show that the reused event starts afresh, with the old count of 5 replaced by 0.
  EXPECT_EQ(a, b);  // the thread's cache gives back the last one
  EXPECT_EQ(b->pending.load(), 0);
  EXPECT_EQ(b->state.load(), 0u);
  GraphEvent::AddRef(b, 2);
  GraphEvent::Release(b, 2);
  EXPECT_EQ(b->refs.load(), 1);
  GraphEvent::Release(b);

  // Many events across threads: everything goes back to the pool.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      std::vector<GraphEvent*> events;
      // Each thread holds 300 live events at once before releasing any, so one cached event can't
      // serve them all.
      for (int i = 0; i < 300; ++i) events.push_back(GraphEvent::Create(1));
      for (GraphEvent* e : events) {
        GraphEvent::AddPending(e, -1);
        GraphEvent::Release(e);
      }
    });
  for (auto& t : threads) t.join();
}

TEST(GraphEventDeathTest, LastReleaseWithWaitersTraps) {
  // This style starts the test program anew for the child process instead of carrying on from a
  // bare fork, which matters once threads have been in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Dropping the last reference while a task is still attached must trap, as nothing could
  // dispatch that task any more.
  EXPECT_DEATH(
      {
        GraphEvent* e = GraphEvent::Create(1);
        SmallTask* task = SmallTask::Create(&CountUp, nullptr, 0);
        task->prerequisites.store(1);
        GraphEvent::AddSubsequent(e, task);
        GraphEvent::Release(e);
      },
      "");
  // The second Release has no reference left to drop.
  EXPECT_DEATH(
      {
        GraphEvent* e = GraphEvent::Create(1);
        GraphEvent::Release(e);
        GraphEvent::Release(e);
      },
      "");
}

}  // namespace
}  // namespace Core_Threading_GraphEvent_test
