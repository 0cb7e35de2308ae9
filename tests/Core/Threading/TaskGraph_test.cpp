#include "Core/Threading/TaskGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/TaskWorkerHooks.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Threading/WorkerPool.h"
#include "ThreadTestUtil.h"

namespace Core_Threading_TaskGraph_test {
using Threading::Event;

namespace {

// Counts how often each job is covered and checks every range against the task's limits.
struct CoverTask : ParallelForTask {
  std::unique_ptr<std::atomic<u32>[]> hits;
  std::atomic<u32> badRanges{0};
  std::atomic<u32> calls{0};
  std::mutex tidsLock;
  std::set<u32> tids;
  CoverTask(u32 count, u32 granularity, i32 level = 0)
      : ParallelForTask(count, granularity, level), hits(new std::atomic<u32>[count ? count : 1]) {
    for (u32 i = 0; i < (count ? count : 1); ++i) hits[i].store(0);
  }
  void RunRange(u64 range, u32) override {
    const u32 b = RangeBegin(range), e = RangeEnd(range);
    if (b >= e || e > jobCount || e - b > maximumPiece) badRanges.fetch_add(1);
    for (u32 i = b; i < e && i < jobCount; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
    calls.fetch_add(1);
    std::lock_guard<std::mutex> guard(tidsLock);
    tids.insert(CurrentThreadId());
  }
  void ExpectCoveredOnce() {
    EXPECT_EQ(badRanges.load(), 0u);
    u32 wrong = 0;
    for (u32 i = 0; i < jobCount; ++i) wrong += hits[i].load() != 1;
    EXPECT_EQ(wrong, 0u) << "jobs " << jobCount << " granularity " << minimumGranularity;
    EXPECT_EQ(pending.load(), 0);
  }
};

class TaskGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
  void TearDown() override {
    TaskGraph::Destroy();
    WorkerPool::StopAll();
  }
  static TaskGraph* Make(u32 workers) {
    TaskGraphSettings settings;
    settings.workerCount = workers;
    return TaskGraph::Create(settings);
  }
  // Runs body(t) on `count` threads, each attached to the graph for it; the threads that found no
  // slot to attach to.
  template <class Body>
  static int OnAttachedThreads(int count, Body body) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < count; ++t) {
      threads.emplace_back([&, t] {
        if (!TaskGraph::AttachThread()) {
          failures.fetch_add(1);
          return;
        }
        body(t);
        TaskGraph::DetachThread();
      });
    }
    for (auto& t : threads) t.join();
    return failures.load();
  }
};

TEST_F(TaskGraphTest, ParallelForCoversEveryJobOnceAcrossSizesAndGranularities) {
  TaskGraph* graph = Make(3);
  ASSERT_EQ(g_taskGraph, graph);
  EXPECT_EQ(graph->WorkerCount(), 3u);
  EXPECT_EQ(graph->SlotCount(), 24u);
  const u32 sizes[] = {0, 1, 2, 3, 7, 100, 1023, 4096, 100000};
  const u32 granularities[] = {0, 1, 2, 7, 64, 1000};
  for (u32 n : sizes) {
    for (u32 g : granularities) {
      CoverTask task(n, g);
      TaskGraph::ParallelFor(graph, &task, TaskGraph::CurrentWorkerIndex());
      const u32 minimum = g ? g : 1;
      EXPECT_EQ(task.maximumPiece, std::max(n / 3, minimum));
      TaskGraph::Wait(graph, &task, 0);
      task.ExpectCoveredOnce();
    }
  }
}

TEST_F(TaskGraphTest, PieceSizeFollowsWorkerCount) {
  // 2049 items in words of 1024: 3 jobs, granularity 2 -> ranges [0, 2) and [2, 3).
  TaskGraph* graph = Make(4);
  CoverTask task(3, 2);
  TaskGraph::ParallelFor(graph, &task, 0);
  TaskGraph::Wait(graph, &task, 0);
  EXPECT_EQ(task.maximumPiece, 2u);
  EXPECT_EQ(task.calls.load(), 2u);
  task.ExpectCoveredOnce();

  CoverTask big(1000, 1);
  TaskGraph::ParallelFor(graph, &big, 0);
  TaskGraph::Wait(graph, &big, 0);
  EXPECT_EQ(big.maximumPiece, 250u);
  EXPECT_EQ(big.calls.load(), 4u);
  big.ExpectCoveredOnce();
}

TEST_F(TaskGraphTest, ParallelForUnderContentionFromAttachedThreads) {
  TaskGraph* graph = Make(4);
  const int failures = OnAttachedThreads(6, [&](int t) {
    for (u32 round = 0; round < 30; ++round) {
      CoverTask a(5000 + round * 37 + t, 1 + round % 5, round % 3);
      CoverTask b(64 + t, 1);
      TaskGraph::ParallelFor(graph, &a, TaskGraph::CurrentWorkerIndex());
      TaskGraph::Submit(graph, &b);
      TaskGraph::Wait(graph, &b, 0);
      TaskGraph::Wait(graph, &a, 2);
      a.ExpectCoveredOnce();
      b.ExpectCoveredOnce();
    }
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(graph->AttachedCount(), 0u);
}

TEST_F(TaskGraphTest, WaitHelpsRunThePiecesWithoutWorkers) {
  TaskGraph* graph = Make(0);
  CoverTask task(10, 1);
  TaskGraph::ParallelFor(graph, &task, 0);
  EXPECT_EQ(task.calls.load(), 0u);  // queued, not run
  EXPECT_NE(task.pending.load(), 0);
  TaskGraph::Wait(graph, &task, 0);
  task.ExpectCoveredOnce();
  EXPECT_EQ(task.tids, (std::set<u32>{CurrentThreadId()}));

  // Wait without a task runs at most one piece.
  CoverTask two(2, 1);
  TaskGraph::ParallelFor(graph, &two, 0);
  EXPECT_EQ(two.maximumPiece, 2u);  // one piece
  TaskGraph::Wait(graph, nullptr, 0);
  EXPECT_EQ(two.calls.load(), 1u);
  EXPECT_EQ(two.pending.load(), 0);
}

TEST_F(TaskGraphTest, WaitOnlyRunsLevelsUpToItsOwn) {
  TaskGraph* graph = Make(0);
  CoverTask low(1, 1, 2);
  CoverTask high(1, 1, 0);
  TaskGraph::ParallelFor(graph, &low, 0);
  TaskGraph::ParallelFor(graph, &high, 0);
  TaskGraph::Wait(graph, &high, 0);
  EXPECT_EQ(high.pending.load(), 0);
  EXPECT_EQ(low.calls.load(), 0u);  // level 2 was not touched by a level-0 wait
  TaskGraph::Wait(graph, &low, 0);  // the task's own level counts
  low.ExpectCoveredOnce();
}

TEST_F(TaskGraphTest, FullQueueRunsPiecesOnTheCaller) {
  TaskGraph* graph = Make(0);
  constexpr u32 kTasks = TaskGraph::kQueueCapacity + 44;
  std::vector<std::unique_ptr<CoverTask>> tasks;
  for (u32 i = 0; i < kTasks; ++i) {
    tasks.emplace_back(new CoverTask(1, 1));
    TaskGraph::ParallelFor(graph, tasks.back().get(), 0);
  }
  u32 ranAtOnce = 0;
  for (auto& t : tasks) ranAtOnce += t->calls.load();
  EXPECT_EQ(ranAtOnce, 44u);
  for (auto& t : tasks) {
    TaskGraph::Wait(graph, t.get(), 0);
    t->ExpectCoveredOnce();
  }
}

TEST_F(TaskGraphTest, WithoutAGraphTheRangeRunsInlineAsThreadZero) {
  ASSERT_EQ(g_taskGraph, nullptr);
  struct Probe : ParallelForTask {
    Probe() : ParallelForTask(100, 8) {}
    std::vector<u64> ranges;
    std::vector<u32> workers;
    void RunRange(u64 range, u32 worker) override {
      ranges.push_back(range);
      workers.push_back(worker);
    }
  } probe;
  TaskGraph::Submit(nullptr, &probe);
  ASSERT_EQ(probe.ranges.size(), 1u);
  EXPECT_EQ(probe.ranges[0], ParallelForTask::MakeRange(0, 100));
  EXPECT_EQ(probe.workers[0], 0u);
  EXPECT_EQ(probe.pending.load(), 0);
  TaskGraph::Wait(nullptr, &probe, 0);
  EXPECT_FALSE(TaskGraph::AttachThread());
}

TEST_F(TaskGraphTest, AttachThreadExhaustsTheTwentySlots) {
  TaskGraph* graph = Make(1);
  constexpr int kThreads = 21;
  Event* hold = Event::Acquire(Event::kManualReset);
  std::atomic<int> attachedDone{0};
  std::mutex lock;
  std::vector<u32> indices;
  int refused = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const bool ok = TaskGraph::AttachThread();
      {
        std::lock_guard<std::mutex> guard(lock);
        if (ok)
          indices.push_back(TaskGraph::CurrentWorkerIndex());
        else
          ++refused;
      }
      if (!ok) {
        EXPECT_EQ(TaskGraph::CurrentWorkerIndex(), 0u);
      }
      attachedDone.fetch_add(1);
      Event::Wait(hold);
      if (ok) {
        EXPECT_TRUE(TaskGraph::AttachThread());  // already attached: keeps its slot
        TaskGraph::DetachThread();
        EXPECT_EQ(TaskGraph::CurrentWorkerIndex(), 0u);
        TaskGraph::DetachThread();  // nothing held: no effect
      }
    });
  }
  ASSERT_TRUE(threadtest::WaitUntil([&] { return attachedDone.load() == kThreads; }));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(graph->AttachedCount(), 20u);
  std::set<u32> distinct(indices.begin(), indices.end());
  EXPECT_EQ(distinct.size(), 20u);
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(*distinct.rbegin(), 20u);
  Event::Signal(hold);
  for (auto& t : threads) t.join();
  EXPECT_EQ(graph->AttachedCount(), 0u);
  // A slot given back can be claimed again.
  std::thread([] {
    EXPECT_TRUE(TaskGraph::AttachThread());
    TaskGraph::DetachThread();
  }).join();
  Event::Release(hold);
}

TEST_F(TaskGraphTest, WorkersAreNamedThroughTheHooks) {
  Make(2);
  // The workers run their start hook on their own; wait until both have named themselves.
  ASSERT_TRUE(threadtest::WaitUntil([] {
    int named = 0;
    ThreadRecord::ForEach(
        [](ThreadRecord& r, void* user) {
          const std::string name = r.name;
          if (name == "Worker 0" || name == "Worker 1") ++*static_cast<int*>(user);
        },
        &named);
    return named == 2 && GetTaskWorkerSlot(TaskGraph::kFirstWorkerSlot).threadId != 0 &&
           GetTaskWorkerSlot(TaskGraph::kFirstWorkerSlot + 1).threadId != 0;
  }));
  for (u32 i = 0; i < 2; ++i) {
    ThreadRecord* record = ThreadRecord::FindByHandle(GetTaskWorkerSlot(TaskGraph::kFirstWorkerSlot + i).handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->name), "Worker " + std::to_string(i));
  }
  const u32 records = ThreadList::Count();
  TaskGraph::Destroy();
  EXPECT_EQ(GetTaskWorkerSlot(TaskGraph::kFirstWorkerSlot).threadId, 0u);
  EXPECT_EQ(ThreadList::Count(), records - 2);
}

TEST_F(TaskGraphTest, DependentRunsAfterItsPrerequisites) {
  TaskGraph* graph = Make(2);
  CoverTask first(3000, 10);
  CoverTask second(500, 10);
  CoverTask dependent(700, 7);
  dependent.prerequisitesNeeded = 2;
  EXPECT_TRUE(TaskGraph::AddDependent(&first, &dependent));
  EXPECT_TRUE(TaskGraph::AddDependent(&second, &dependent));
  TaskGraph::ParallelFor(graph, &first, 0);
  TaskGraph::ParallelFor(graph, &second, 0);
  TaskGraph::Wait(graph, &first, 0);
  TaskGraph::Wait(graph, &second, 0);
  TaskGraph::Wait(graph, &dependent, 0);
  first.ExpectCoveredOnce();
  second.ExpectCoveredOnce();
  dependent.ExpectCoveredOnce();

  // A prerequisite that is done counts at once.
  CoverTask after(10, 1);
  after.prerequisitesNeeded = 1;
  EXPECT_FALSE(TaskGraph::AddDependent(&first, &after));
  TaskGraph::Wait(graph, &after, 0);
  after.ExpectCoveredOnce();
}

// Idle workers spin, then yield, then sleep; work queued in any of those phases must reach them. The
// submitting thread never helps here, so only a worker can run the pieces.
TEST_F(TaskGraphTest, WorkersTakeWorkQueuedInEveryIdlePhase) {
  Make(3);
  struct Gap {
    int micros;
    int rounds;
    const char* phase;
  };
  const Gap gaps[] = {
      {0, 200, "busy"}, {20, 100, "spinning"}, {300, 30, "yielding"}, {5000, 10, "asleep"}, {30000, 3, "asleep"}};
  for (const Gap& gap : gaps) {
    for (int round = 0; round < gap.rounds; ++round) {
      std::this_thread::sleep_for(std::chrono::microseconds(gap.micros));
      CoverTask task(6, 1);
      TaskGraph::ParallelFor(g_taskGraph, &task, TaskGraph::CurrentWorkerIndex());
      ASSERT_TRUE(threadtest::WaitUntil([&] { return task.pending.load() == 0; }))
          << gap.phase << " after " << gap.micros << " us, round " << round;
      task.ExpectCoveredOnce();
      EXPECT_EQ(task.tids.count(CurrentThreadId()), 0u);
    }
  }
}

// After a rest the idle workers sleep at once; work queued right after it, or a little later, still
// wakes them and is run by them (the caller only queues it).
TEST_F(TaskGraphTest, WorkQueuedAfterARestWakesTheWorkers) {
  Make(3);
  for (int round = 0; round < 60; ++round) {
    CoverTask warm(6, 1);
    TaskGraph::ParallelFor(g_taskGraph, &warm, TaskGraph::CurrentWorkerIndex());
    ASSERT_TRUE(threadtest::WaitUntil([&] { return warm.pending.load() == 0; })) << "round " << round;
    TaskGraph::Rest();
    if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(20));
    if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(2000));
    CoverTask task(6, 1);
    TaskGraph::ParallelFor(g_taskGraph, &task, TaskGraph::CurrentWorkerIndex());
    ASSERT_TRUE(threadtest::WaitUntil([&] { return task.pending.load() == 0; })) << "round " << round;
    task.ExpectCoveredOnce();
    EXPECT_EQ(task.tids.count(CurrentThreadId()), 0u);
  }
}

// A caller that has waited long enough to sleep is woken by the completion on a worker.
TEST_F(TaskGraphTest, ASleepingWaiterWakesWhenAWorkerCompletesTheTask) {
  TaskGraph* graph = Make(1);
  struct Held : ParallelForTask {
    Held() : ParallelForTask(1, 1) {}
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    void RunRange(u64, u32) override {
      started.store(true);
      while (!release.load()) std::this_thread::yield();
    }
  } task;
  TaskGraph::ParallelFor(graph, &task, TaskGraph::CurrentWorkerIndex());
  // Taken by the worker before anyone waits, so the waiter finds nothing to help with.
  ASSERT_TRUE(threadtest::WaitUntil([&] { return task.started.load(); }));
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    TaskGraph::Wait(graph, &task, 0);
    returned.store(true);
  });
  // Well past the spinning and yielding: the waiter sleeps by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load());
  task.release.store(true);
  const bool woke = threadtest::WaitUntil([&] { return returned.load(); });
  EXPECT_TRUE(woke);
  if (!woke) {
    // New work wakes waiters too: lets the thread end so that the failure is reported, not a hang.
    CoverTask nudge(1, 1);
    TaskGraph::ParallelFor(graph, &nudge, TaskGraph::CurrentWorkerIndex());
    TaskGraph::Wait(graph, &nudge, 0);
  }
  waiter.join();
  EXPECT_EQ(task.pending.load(), 0);
}

TEST_F(TaskGraphTest, SubmitJobSignalsItsEventOnAWorker) {
  ASSERT_EQ(WorkerPool::Start("AsyncTaskGraphWorker", 2), 0u);
  struct Job : WorkerJob {
    std::atomic<u32> tid{0};
    void Run() override { tid.store(CurrentThreadId()); }
  } job;
  GraphEvent* done = GraphEvent::Create(0);
  GraphEvent::AddRef(done);  // the submission takes one
  TaskGraph::Submit(&job, done);
  GraphEvent::Wait(done);
  EXPECT_NE(job.tid.load(), 0u);
  EXPECT_NE(job.tid.load(), CurrentThreadId());
  ASSERT_TRUE(threadtest::WaitUntil([&] { return done->refs.load() == 1; }));
  GraphEvent::Release(done);
}

// ForkJoin returns with every job run once, in chunks no larger than it announced, and the task done.
TEST_F(TaskGraphTest, ForkJoinCoversEveryJobOnceAcrossSizesAndGranularities) {
  struct Case {
    u32 workers, jobs, granularity;
  };
  const Case cases[] = {{3, 0, 1},    {3, 1, 1},    {3, 5, 8},  {3, 64, 1},  {3, 64, 16},
                        {3, 1000, 1}, {3, 4097, 3}, {7, 64, 1}, {1, 100, 1}, {0, 50, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.workers << " workers, " << k.jobs << " jobs by " << k.granularity);
    TaskGraph* graph = Make(k.workers);
    for (int round = 0; round < 3; ++round) {
      CoverTask task(k.jobs, k.granularity);
      TaskGraph::ForkJoin(graph, &task);
      task.ExpectCoveredOnce();
      if (k.jobs > k.granularity && k.workers > 0) {
        // Two chunks per thread, fewer where that would cut below the granularity.
        const u32 chunks = std::min(2 * (k.workers + 1), k.jobs / k.granularity);
        EXPECT_EQ(task.maximumPiece, (k.jobs + chunks - 1) / chunks);
        EXPECT_GE(task.maximumPiece, k.granularity);
      }
    }
    TaskGraph::Destroy();
  }
  // Without a graph the range runs here as thread 0.
  CoverTask inline_(40, 1);
  TaskGraph::ForkJoin(nullptr, &inline_);
  inline_.ExpectCoveredOnce();
  EXPECT_EQ(inline_.calls.load(), 1u);
}

// Idle workers join a fork: a first chunk that holds until another thread runs one returns only
// because a worker claimed it.
TEST_F(TaskGraphTest, ForkJoinIsSharedWithTheIdleWorkers) {
  TaskGraph* graph = Make(3);
  struct Gate : CoverTask {
    Gate() : CoverTask(64, 1) {}
    void RunRange(u64 range, u32 workerIndex) override {
      CoverTask::RunRange(range, workerIndex);
      threadtest::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(tidsLock);
        return tids.size() >= 2;
      });
    }
  };
  for (int round = 0; round < 3; ++round) {
    // A gap long enough for the workers to sleep: the fork has to wake them.
    if (round == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Gate task;
    TaskGraph::ForkJoin(graph, &task);
    task.ExpectCoveredOnce();
    EXPECT_GE(task.tids.size(), 2u);
  }
}

// Each thread starts on its own share of a fork, the same share in every fork of one length: with
// every thread held in its first chunk until all four are in one, the chunk at 8 x k is worker k's
// (the caller's at 0), round after round.
TEST_F(TaskGraphTest, ForkJoinGivesEachThreadTheSameShareOfEveryLoop) {
  TaskGraph* graph = Make(3);
  struct Gate : CoverTask {
    Gate() : CoverTask(64, 1) {}
    std::mutex lock;
    std::map<u32, u32> firstChunkOwner;  // first job of a chunk -> thread
    std::atomic<u32> entered{0};
    void RunRange(u64 range, u32 workerIndex) override {
      CoverTask::RunRange(range, workerIndex);
      {
        std::lock_guard<std::mutex> guard(lock);
        firstChunkOwner[RangeBegin(range)] = CurrentThreadId();
      }
      if (entered.fetch_add(1) < 4) threadtest::WaitUntil([&] { return entered.load() >= 4; });
    }
  };
  std::map<u32, u32> first;
  for (int round = 0; round < 3; ++round) {
    Gate task;
    TaskGraph::ForkJoin(graph, &task);
    task.ExpectCoveredOnce();
    ASSERT_EQ(task.maximumPiece, 8u);
    EXPECT_EQ(task.firstChunkOwner[0], CurrentThreadId());
    std::set<u32> owners{task.firstChunkOwner[0], task.firstChunkOwner[8], task.firstChunkOwner[16],
                         task.firstChunkOwner[24]};
    EXPECT_EQ(owners.size(), 4u);
    if (round == 0) {
      first = task.firstChunkOwner;
    } else {
      for (u32 begin : {8u, 16u, 24u}) EXPECT_EQ(task.firstChunkOwner[begin], first[begin]) << "chunk at " << begin;
    }
  }
}

TEST_F(TaskGraphTest, ForkJoinRunsTheDependentsOfItsTask) {
  TaskGraph* graph = Make(2);
  CoverTask first(300, 1);
  CoverTask dependent(50, 1);
  dependent.prerequisitesNeeded = 1;
  ASSERT_TRUE(TaskGraph::AddDependent(&first, &dependent));
  TaskGraph::ForkJoin(graph, &first);
  first.ExpectCoveredOnce();
  TaskGraph::Wait(graph, &dependent, 0);
  dependent.ExpectCoveredOnce();
}

// A loop body that forks while the fork is open gets the queued form, and both loops complete.
TEST_F(TaskGraphTest, AForkInsideAForkRunsAsAQueuedLoop) {
  TaskGraph* graph = Make(3);
  struct Outer : CoverTask {
    Outer() : CoverTask(16, 1) {}
    std::atomic<u32> innerWrong{0};
    void RunRange(u64 range, u32 workerIndex) override {
      CoverTask::RunRange(range, workerIndex);
      CoverTask inner(200, 1);
      TaskGraph::ForkJoin(g_taskGraph, &inner);
      for (u32 i = 0; i < inner.jobCount; ++i) innerWrong.fetch_add(inner.hits[i].load() != 1);
      innerWrong.fetch_add(inner.pending.load() != 0);
    }
  } outer;
  TaskGraph::ForkJoin(graph, &outer);
  outer.ExpectCoveredOnce();
  EXPECT_EQ(outer.innerWrong.load(), 0u);
}

// Back-to-back forks from several threads at once: one holds the fork, the others queue; a worker
// late from one fork never runs a chunk of the next as the last one's.
TEST_F(TaskGraphTest, ForkJoinUnderContentionFromAttachedThreads) {
  TaskGraph* graph = Make(3);
  std::thread own([&] {
    for (int round = 0; round < 200; ++round) {
      CoverTask task(64, 1);
      TaskGraph::ForkJoin(graph, &task);
      task.ExpectCoveredOnce();
    }
  });
  const int failures = OnAttachedThreads(3, [&](int t) {
    for (u32 round = 0; round < 200; ++round) {
      CoverTask task(8 + (round * 7 + t * 13) % 120, 1 + round % 3);
      TaskGraph::ForkJoin(graph, &task);
      task.ExpectCoveredOnce();
    }
  });
  own.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

// n = cores - 1 (logical processors - 2 with SMT asked for and present); below 3 one worker, else
// n - 2 within 2..32.
TEST(TaskGraphWorkers, CountFromTheProcessor) {
  const struct {
    u32 cores, logical;
    bool smt;
    u32 workers;
    i32 computed;
  } cases[] = {
      {1, 1, false, 1, 0},    {2, 4, false, 1, 1},    {3, 6, false, 1, 2},     {4, 8, false, 2, 3},
      {5, 5, false, 2, 4},    {8, 16, false, 5, 7},   {16, 32, false, 13, 15}, {34, 34, false, 31, 33},
      {35, 70, false, 32, 34}, {64, 128, false, 32, 63},
      {8, 16, true, 12, 14},  {8, 8, true, 5, 7},     {2, 4, true, 1, 2},      {2, 5, true, 2, 3},
      {2, 6, true, 2, 4},
  };
  for (const auto& c : cases) {
    i32 computed = -100;
    EXPECT_EQ(TaskGraphWorkerCount(c.cores, c.logical, c.smt, &computed), c.workers)
        << c.cores << " cores, " << c.logical << " logical, smt " << c.smt;
    EXPECT_EQ(computed, c.computed) << c.cores << " " << c.logical << " " << c.smt;
  }
}

}  // namespace
}  // namespace Core_Threading_TaskGraph_test
