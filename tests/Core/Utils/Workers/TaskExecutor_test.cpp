/*
 * Checks a movable callable and two ways to run it: a worker thread that drains a queue in post
 * order, and a shared executor that runs each task inside Post under a lock. The queue tests park
 * the worker on a gate event so that later posts pile up behind it, then open the gate. Leaving
 * the scope destroys the worker, which first runs what is still queued, and the results are read
 * after that.
 */
#include "Core/Utils/Workers/TaskExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Threading/ThreadEvent.h"

namespace Core_Utils_Workers_TaskExecutor_test {
namespace {

TEST(Task, MovesItsCaptureAndDestroysItOnce) {
  auto counter = std::make_shared<int>(0);
  {
    Task a([counter] { ++*counter; });
    // The use count stands for live captures: the local pointer plus the one inside the task make
    // 2.
    EXPECT_EQ(counter.use_count(), 2);
    Task b(std::move(a));
    EXPECT_TRUE(a.Empty());
    EXPECT_FALSE(b.Empty());
    // Still 2, since the move handed the capture over; a copy would have made it 3.
    EXPECT_EQ(counter.use_count(), 2);
    b();
    Task c;
    c = std::move(b);
    c();
    EXPECT_EQ(*counter, 2);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(TaskDeath, InvokingAnEmptyTaskTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Task empty;
  EXPECT_DEATH(empty(), "");
}

TEST(QueuedWorkerThread, TasksRunInPostOrderOnTheWorker) {
  std::mutex m;
  std::vector<int> order;
  std::vector<u32> threads;
  const u32 self = CurrentThreadId();
  Threading::Event* done = Threading::Event::Acquire(Threading::Event::kManualReset);
  QueuedWorkerThread worker("Streaming::AsyncWorker");
  for (int i = 0; i < 3; ++i) {
    worker.Post([&, i] {
      std::lock_guard<std::mutex> g(m);
      order.push_back(i);
      threads.push_back(CurrentThreadId());
    });
  }
  // Tasks run in post order, so this signal means the three before it have finished.
  worker.Post([done] { Threading::Event::Signal(done); });
  ASSERT_TRUE(Threading::Event::WaitFor(done, 10000));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (u32 t : threads) EXPECT_NE(t, self);
  Threading::Event::Release(done);
}

TEST(QueuedWorkerThread, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  Threading::Event* gate = Threading::Event::Acquire(Threading::Event::kManualReset);
  {
    QueuedWorkerThread worker("CopyEngineWorkerThread/AsyncCreate");
    worker.Post([gate] { Threading::Event::Wait(gate); });  // holds the others in the queue
    for (int i = 0; i < 3; ++i) worker.Post([&ran] { ran.fetch_add(1); });
    // The gate task may still be queued or already taken by the worker, so the count is 4 or 3.
    EXPECT_GE(worker.QueuedCount(), 3u);
    // Has to come before the closing brace: the destructor waits for the queue, and the first task
    // would block it for good.
    Threading::Event::Signal(gate);
  }
  EXPECT_EQ(ran.load(), 3);
  Threading::Event::Release(gate);
}

TEST(QueuedWorkerThread, ATaskPostedFromTheWorkerRunsAfterTheCurrentOne) {
  std::vector<int> order;  // touched only on the worker
  Threading::Event* gate = Threading::Event::Acquire(Threading::Event::kManualReset);
  Threading::Event* posted = Threading::Event::Acquire(Threading::Event::kManualReset);
  {
    QueuedWorkerThread worker("self");
    worker.Post([&order, &worker, gate, posted] {
      Threading::Event::Wait(gate);  // the burst below is queued by now
      worker.Post([&order] { order.push_back(2); });
      Threading::Event::Signal(posted);
      order.push_back(1);
    });
    // A burst that makes the queue grow past its first storage.
    for (int i = 0; i < 100; ++i) worker.Post([&order] { order.push_back(3); });
    // The worker now posts its 2 behind the hundred 3s and then records 1, giving 1, 100 times 3,
    // and 2: 102 entries.
    Threading::Event::Signal(gate);
    // Destruction may begin only once every post has been made.
    ASSERT_TRUE(Threading::Event::WaitFor(posted, 10000));
  }
  Threading::Event::Release(gate);
  Threading::Event::Release(posted);
  ASSERT_EQ(order.size(), 102u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order.back(), 2);  // posted last, after the burst was queued
}

TEST(QueuedWorkerThread, ManyPostersLoseNothing) {
  std::atomic<int> ran{0};
  {
    QueuedWorkerThread worker("posters");
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) worker.Post([&ran] { ran.fetch_add(1); });
      });
    // All posters are joined before the worker is destroyed, so no Post can overlap its
    // destruction.
    for (auto& p : posters) p.join();
  }
  EXPECT_EQ(ran.load(), 2000);
}

TEST(LockedInlineExecutor, RunsBeforePostReturnsAndAllowsReentry) {
  LockedInlineExecutor& exec = GetLockedInlineExecutor();
  int ran = 0;
  u32 thread = 0;
  exec.Post([&] {
    thread = CurrentThreadId();
    ++ran;
    // Posting while the outer task still runs needs a lock that its own thread can take again; a
    // plain mutex would deadlock here.
    GetLockedInlineExecutor().Post([&] { ++ran; });
  });
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(thread, CurrentThreadId());
  Task t([&] { ++ran; });
  // Post takes over the named task and leaves it empty.
  exec.Post(t);
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(ran, 3);
}

TEST(LockedInlineExecutor, SerialisesPostsFromSeveralThreads) {
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        GetLockedInlineExecutor().Post([&] {
          int now = inside.fetch_add(1) + 1;
          int m = maxInside.load();
          // A failed exchange reloads m, so the loop ends once this peak, or a higher one from
          // another thread, is stored.
          while (now > m && !maxInside.compare_exchange_weak(m, now)) {
          }
          // A plain int on purpose: 4 threads times 200 posts add up to 800 if the executor lets
          // one task in at a time.
          ++total;
          inside.fetch_sub(1);
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(maxInside.load(), 1);
  EXPECT_EQ(total, 800);
}

}  // namespace
}  // namespace Core_Utils_Workers_TaskExecutor_test
