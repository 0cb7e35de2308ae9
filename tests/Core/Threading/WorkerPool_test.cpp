/*
 * Runs jobs and tasks through the worker pools and checks which thread ran them, in what order,
 * and what they saw there: thread id, worker index and thread name. The pools are process-wide, so
 * the fixture stops them after each test, and a test's first pool gets index 0 again. Jobs belong
 * to the test that posts them, so it has to wait for them or stop the pool before they go out of
 * scope. Completion events are reference counted: QueueAfter uses up one reference to its
 * completion event, so a test that reads the event later adds one first.
 */
#include "Core/Threading/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/ThreadRecord.h"
#include "ThreadTestUtil.h"

namespace Core_Threading_WorkerPool_test {
using Threading::Event;

namespace {

class WorkerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
  // Without this, the next test's first Start would not return 0, and the tests that need a pool
  // with no threads would find some.
  void TearDown() override { WorkerPool::StopAll(); }
};

// The fields are plain, not atomic, so a test may read them only after waiting on done or after an
// inline run. The order vector has no lock either and suits a pool of one thread.
struct RecordingJob : WorkerJob {
  std::vector<int>* order = nullptr;
  int value = 0;
  u32 tid = 0;
  u32 workerIndex = 0;
  std::string threadName;
  Event* done = nullptr;
  void Run() override {
    tid = CurrentThreadId();
    workerIndex = WorkerThreadIndex;
    threadName = GetCurrentThreadRecord()->name;
    if (order) order->push_back(value);
    // Signalled last: the waiting test reads the fields, and may destroy the job, as soon as it
    // wakes.
    if (done) Event::Signal(done);
  }
};

TEST_F(WorkerPoolTest, WithoutThreadsPostRunsInline) {
  RecordingJob job;
  WorkerPool::Post(0, &job);
  EXPECT_EQ(job.tid, CurrentThreadId());
  WorkerPool::Post(1, &job);
  EXPECT_EQ(job.tid, CurrentThreadId());
  EXPECT_EQ(job.workerIndex, kNoWorkerThreadIndex);

  // A pool started with no threads still runs posts inline.
  EXPECT_EQ(WorkerPool::Start("Empty", 0), 0u);
  RecordingJob again;
  WorkerPool::Post(0, &again);
  EXPECT_EQ(again.tid, CurrentThreadId());
}

TEST_F(WorkerPoolTest, OneThreadRunsJobsInPostOrder) {
  // Worker indices are compared with this starting value and not with 0, so the test does not
  // depend on threads started earlier in the process.
  const u32 firstIndex = WorkerPool::StartedThreadCount();
  ASSERT_EQ(WorkerPool::Start("AsyncTaskGraphWorker", 1), 0u);
  EXPECT_EQ(WorkerPool::ThreadCount(0), 1u);
  EXPECT_EQ(WorkerPool::StartedThreadCount(), firstIndex + 1);
  std::vector<int> order;
  std::vector<RecordingJob> jobs(200);
  Event* done = Event::Acquire(Event::kManualReset);
  for (int i = 0; i < 200; ++i) {
    jobs[i].order = &order;
    jobs[i].value = i;
  }
  // Only the last job signals. With one thread working in post order, that means the other 199
  // have already appended their values.
  jobs.back().done = done;
  for (auto& j : jobs) WorkerPool::Post(0, &j);
  Event::Wait(done);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(jobs[0].tid, CurrentThreadId());
  EXPECT_EQ(jobs[0].threadName, "AsyncTaskGraphWorker");  // one thread: no index
  EXPECT_EQ(jobs[0].workerIndex, firstIndex);
  Event::Release(done);
}

TEST_F(WorkerPoolTest, PoolsNameThreadsAndNumberWorkersAcrossPools) {
  const u32 base = WorkerPool::StartedThreadCount();
  ASSERT_EQ(WorkerPool::Start("AsyncTaskGraphWorker", 1), 0u);
  ASSERT_EQ(WorkerPool::Start("AsyncPreValidationWorker", 3), 1u);
  EXPECT_EQ(WorkerPool::StartedThreadCount(), base + 4);

  // Block the three workers together so that each one takes exactly one job.
  constexpr int kJobs = 3;
  std::atomic<int> arrived{0};
  Event* release = Event::Acquire(Event::kManualReset);
  struct BlockingJob : WorkerJob {
    std::atomic<int>* arrived;
    Event* release;
    u32 index = 0;
    std::string name;
    // Index and name are stored before the arrival is counted. A job then holds its thread until
    // the release, so three arrivals need three different threads.
    void Run() override {
      index = WorkerThreadIndex;
      name = GetCurrentThreadRecord()->name;
      arrived->fetch_add(1);
      Event::Wait(release);
    }
  };
  std::vector<BlockingJob> jobs(kJobs);
  for (auto& j : jobs) {
    j.arrived = &arrived;
    j.release = release;
    WorkerPool::Post(1, &j);
  }
  while (arrived.load() < kJobs) std::this_thread::yield();
  Event::Signal(release);
  // Stop returns once the jobs have finished, so their plain fields can be read below without a
  // lock.
  WorkerPool::Stop(1);
  std::set<std::string> names;
  std::set<u32> indices;
  for (auto& j : jobs) {
    names.insert(j.name);
    indices.insert(j.index);
  }
  EXPECT_EQ(names, (std::set<std::string>{"AsyncPreValidationWorker[0]", "AsyncPreValidationWorker[1]",
                                          "AsyncPreValidationWorker[2]"}));
  // The first pool's single thread took index base, so the second pool's three continue after it:
  // with base 5 they get 6, 7 and 8.
  EXPECT_EQ(indices, (std::set<u32>{base + 1, base + 2, base + 3}));
  EXPECT_EQ(WorkerPool::ThreadCount(1), 0u);
  Event::Release(release);
}

TEST_F(WorkerPoolTest, StopFinishesQueuedJobsAndLaterPostsRunInline) {
  ASSERT_EQ(WorkerPool::Start("Drain", 2), 0u);
  std::atomic<int> ran{0};
  struct CountJob : WorkerJob {
    std::atomic<int>* ran;
    void Run() override { ran->fetch_add(1); }
  };
  std::vector<CountJob> jobs(500);
  for (auto& j : jobs) {
    j.ran = &ran;
    WorkerPool::Post(0, &j);
  }
  // Nothing waits before this call, so a full count of 500 shows that jobs still in the queue are
  // run and not dropped.
  WorkerPool::Stop(0);
  EXPECT_EQ(ran.load(), 500);
  RecordingJob after;
  WorkerPool::Post(0, &after);
  EXPECT_EQ(after.tid, CurrentThreadId());
}

TEST_F(WorkerPoolTest, QueueAfterWaitsForEveryPrerequisite) {
  ASSERT_EQ(WorkerPool::Start("AsyncTaskGraphWorker", 2), 0u);
  GraphEvent* a = GraphEvent::Create(1);
  GraphEvent* b = GraphEvent::Create(1);
  GraphEvent* done = GraphEvent::Create(1);
  GraphEvent::AddRef(done);  // one for the task, one kept here
  std::atomic<int> runs{0};
  SmallTask* task = SmallTask::Create([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &runs, 0);
  // A null entry is allowed and skipped; the task waits for a and b only.
  GraphEvent* prerequisites[3] = {a, nullptr, b};
  WorkerPool::QueueAfter(prerequisites, 3, task, done);
  GraphEvent::AddPending(a, -1);
  // This cannot race with the workers: b still has one pending count, so the task is not yet
  // queued.
  EXPECT_FALSE(done->IsSignalled());
  EXPECT_EQ(runs.load(), 0);
  GraphEvent::AddPending(b, -1);
  GraphEvent::Wait(done);
  EXPECT_EQ(runs.load(), 1);
  // The task releases its reference right after it signalled.
  EXPECT_TRUE(threadtest::WaitUntil([&] { return done->refs.load() == 1; }));
  GraphEvent::Release(done);
  GraphEvent::Release(a);
  GraphEvent::Release(b);
}

TEST_F(WorkerPoolTest, QueueAfterSignalledPrerequisitesRunsAtOnceAndInlineWithoutThreads) {
  GraphEvent* ready = GraphEvent::Create(0);
  GraphEvent::DispatchSubsequents(ready);
  GraphEvent* done = GraphEvent::Create(1);
  GraphEvent::AddRef(done);
  u32 tid = 0;
  SmallTask* task = SmallTask::Create([](void* p) { *static_cast<u32*>(p) = CurrentThreadId(); }, &tid, 1);
  WorkerPool::QueueAfter(&ready, 1, task, done);
  // No wait is needed, because with no threads the task has already run inside QueueAfter.
  EXPECT_EQ(tid, CurrentThreadId());
  EXPECT_TRUE(done->IsSignalled());
  GraphEvent::Release(done);
  GraphEvent::Release(ready);

  // No prerequisites and no completion event.
  tid = 0;
  WorkerPool::QueueAfter(nullptr, 0, SmallTask::Create([](void* p) { *static_cast<u32*>(p) = 7; }, &tid, 0), nullptr);
  EXPECT_EQ(tid, 7u);
}

TEST_F(WorkerPoolTest, ManyTasksOnManyPrerequisitesUnderContention) {
  ASSERT_EQ(WorkerPool::Start("AsyncTaskGraphWorker", 4), 0u);
  constexpr int kTasks = 400;
  GraphEvent* gate = GraphEvent::Create(1);
  // One pending count per task, so the event signals only after all 400 have run.
  GraphEvent* all = GraphEvent::Create(kTasks);
  std::atomic<int> runs{0};
  std::thread other([&] {
    for (int i = 0; i < kTasks / 2; ++i) {
      GraphEvent::AddRef(all);
      WorkerPool::QueueAfter(
          &gate, 1, SmallTask::Create([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &runs, 0), all);
    }
  });
  for (int i = 0; i < kTasks / 2; ++i) {
    GraphEvent::AddRef(all);
    WorkerPool::QueueAfter(
        &gate, 1, SmallTask::Create([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &runs, 0), all);
    if (i == kTasks / 4) GraphEvent::AddPending(gate, -1);  // opens while the other thread still attaches
  }
  // Joined before the wait, since the other thread uses gate, all and runs by reference.
  other.join();
  GraphEvent::Wait(all);
  EXPECT_EQ(runs.load(), kTasks);
  // The 400 added references are dropped by the tasks, which leaves the one from Create.
  EXPECT_TRUE(threadtest::WaitUntil([&] { return all->refs.load() == 1; }));
  GraphEvent::Release(all);
  GraphEvent::Release(gate);
}

TEST(WorkerPoolDeathTest, QueueIndexTwoTraps) {
  // This style runs the death test in a freshly started process, so threads of earlier tests
  // cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct NopJob : WorkerJob {
    void Run() override {}
  } job;
  EXPECT_DEATH(WorkerPool::Post(2, &job), "");
  EXPECT_DEATH(SmallTask::Create([](void*) {}, nullptr, 2), "");
}

}  // namespace
}  // namespace Core_Threading_WorkerPool_test
