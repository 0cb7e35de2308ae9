/*
 * Takes jobs in posting order on the threads of a pool, or runs them directly on the poster when
 * the queue has no threads. Post links a job and releases the queue's semaphore; WorkerMain wakes,
 * unlinks one job and runs it. Small tasks reach Post through a countdown: QueueAfter sets it,
 * PrerequisiteDone lowers it, and the call that brings it to zero posts the task. Start and Stop
 * serialise on g_controlLock and take a queue's own lock inside it.
 */
#include "Core/Threading/WorkerPool.h"

#include <cstdio>
#include <new>
#include <semaphore>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/BatchPool.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/ThreadRecord.h"

thread_local u32 WorkerThreadIndex = kNoWorkerThreadIndex;

namespace {

// The lock guards head, tail and threadCount, while started, threads and startedCount change only
// under g_controlLock. Stop zeroes threadCount first to turn posts away and still needs
// startedCount to know how many threads to wait for.
struct JobQueue {
  CriticalSection lock{500};
  WorkerJob* head = nullptr;
  WorkerJob* tail = nullptr;
  std::counting_semaphore<> jobs{0};
  u32 threadCount = 0;  // threads accepting jobs; 0 means posts run inline
  bool started = false;
  ThreadHandle* threads = nullptr;
  u32 startedCount = 0;
};

JobQueue& Queue(u32 index) {
  // Never destroyed: jobs may be posted while the process exits.
  alignas(JobQueue) static u8 storage[sizeof(JobQueue) * WorkerPool::kQueueCount];
  static JobQueue* queues = [] {
    JobQueue* q = reinterpret_cast<JobQueue*>(storage);
    for (u32 i = 0; i < WorkerPool::kQueueCount; ++i) new (&q[i]) JobQueue();
    return q;
  }();
  CORE_CHECK(index < WorkerPool::kQueueCount);
  return queues[index];
}

std::atomic<u32> g_workerCounter{0};
CriticalSection g_controlLock{500};

struct WorkerStart {
  JobQueue* queue;
  u32 workerIndex;
};

void WorkerMain(void* argument) {
  // Start allocated this block and hands it over to the thread, so it is copied out and freed
  // here.
  WorkerStart start = *static_cast<WorkerStart*>(argument);
  GlobalHeap::Free(argument);
  WorkerThreadIndex = start.workerIndex;
  JobQueue& q = *start.queue;
  for (;;) {
    q.jobs.acquire();
    WorkerJob* job;
    {
      LockGuard<CriticalSection> guard(q.lock);
      job = q.head;
      if (job) {
        q.head = job->nextJob;
        if (!q.head) q.tail = nullptr;
        job->nextJob = nullptr;
      }
    }
    // An empty queue after a wake-up only happens once the pool stops.
    if (!job) break;
    // Runs outside the lock, so a job may post to this same queue. It may have freed itself by the
    // time Run returns.
    job->Run();
  }
}

// The pool is never destroyed: threads still running at exit keep their caches.
BatchPool& SmallTaskPool() {
  static BatchPool* pool = new BatchPool(static_cast<u32>((sizeof(SmallTask) + 15) & ~size_t(15)));
  return *pool;
}
thread_local BatchPoolCache t_smallTaskCache(&SmallTaskPool(), "SmallTaskPool");

}  // namespace

namespace WorkerPool {

u32 Start(const char* name, u32 threadCount) {
  LockGuard<CriticalSection> control(g_controlLock);
  u32 index = 0;
  while (index < kQueueCount && Queue(index).started) ++index;
  CORE_CHECK(index < kQueueCount);
  JobQueue& q = Queue(index);
  q.started = true;
  if (threadCount == 0) return index;
  q.threads = static_cast<ThreadHandle*>(GlobalHeap::Alloc(sizeof(ThreadHandle) * threadCount));
  for (u32 i = 0; i < threadCount; ++i) {
    char threadName[32];
    if (threadCount > 1)
      std::snprintf(threadName, sizeof(threadName), "%s[%u]", name ? name : "", i);
    else
      std::snprintf(threadName, sizeof(threadName), "%s", name ? name : "");
    auto* start = static_cast<WorkerStart*>(GlobalHeap::Alloc(sizeof(WorkerStart)));
    start->queue = &q;
    start->workerIndex = g_workerCounter.fetch_add(1, std::memory_order_relaxed);
    q.threads[i] = CreateNamedThread(kWorkerStackSize, kThreadPriorityNormal, &WorkerMain, start, threadName);
  }
  q.startedCount = threadCount;
  {
    LockGuard<CriticalSection> guard(q.lock);
    // Posts are queued only from here on; while the threads are being created they still run
    // inline.
    q.threadCount = threadCount;
  }
  return index;
}

void Stop(u32 queueIndex) {
  LockGuard<CriticalSection> control(g_controlLock);
  JobQueue& q = Queue(queueIndex);
  if (!q.started) return;
  u32 n;
  {
    LockGuard<CriticalSection> guard(q.lock);
    n = q.threadCount;
    // A racing Post either has its job and wake-up in already or sees zero and runs inline. With 3
    // jobs queued and 2 threads, 5 wake-ups are due: three find jobs, two find none and end the
    // threads.
    q.threadCount = 0;
  }
  // One extra wake-up per thread: each finds the queue empty once the jobs are done, and leaves.
  if (n) q.jobs.release(n);
  for (u32 i = 0; i < q.startedCount; ++i) {
    WaitForThread(q.threads[i]);
    ForgetThread(q.threads[i]);
  }
  if (q.threads) GlobalHeap::Free(q.threads);
  q.threads = nullptr;
  q.startedCount = 0;
  q.started = false;
}

void StopAll() {
  for (u32 i = 0; i < kQueueCount; ++i) Stop(i);
}

void Post(u32 queueIndex, WorkerJob* job) {
  CORE_CHECK(queueIndex < kQueueCount);
  CORE_CHECK(job != nullptr);
  JobQueue& q = Queue(queueIndex);
  {
    LockGuard<CriticalSection> guard(q.lock);
    if (q.threadCount != 0) {
      job->nextJob = nullptr;
      if (q.tail)
        q.tail->nextJob = job;
      else
        q.head = job;
      q.tail = job;
      q.jobs.release();
      return;
    }
  }
  job->Run();
}

u32 ThreadCount(u32 queueIndex) {
  JobQueue& q = Queue(queueIndex);
  LockGuard<CriticalSection> guard(q.lock);
  return q.threadCount;
}

u32 StartedThreadCount() { return g_workerCounter.load(std::memory_order_relaxed); }

void QueueAfter(GraphEvent* const* prerequisites, u32 count, SmallTask* task, GraphEvent* completion) {
  CORE_CHECK(task != nullptr);
  CORE_CHECK(count == 0 || prerequisites != nullptr);
  task->completion = completion;
  // One extra count held while attaching, so that prerequisites dispatched meanwhile cannot queue the
  // task before every one of them has been looked at.
  task->prerequisites.store(static_cast<i32>(count) + 1, std::memory_order_relaxed);
  for (u32 i = 0; i < count; ++i) {
    GraphEvent* prerequisite = prerequisites[i];
    // A null event, or one that does not take the task, counts as met. With two prerequisites, one
    // of them refused, the count goes 3, 2 here and 1 after the final call below; the attached
    // event then brings it to 0 and posts the task.
    if (!prerequisite || !GraphEvent::AddSubsequent(prerequisite, task)) SmallTask::PrerequisiteDone(task);
  }
  // The task may already have run and freed itself when this returns, so it must not be touched
  // afterwards.
  SmallTask::PrerequisiteDone(task);
}

}  // namespace WorkerPool

SmallTask* SmallTask::Create(Function function, void* argument, u32 queueIndex) {
  CORE_CHECK(function != nullptr);
  CORE_CHECK(queueIndex < WorkerPool::kQueueCount);
  SmallTask* task = new (BatchPool::Allocate(t_smallTaskCache)) SmallTask();
  task->function = function;
  task->argument = argument;
  task->queueIndex = queueIndex;
  return task;
}

void SmallTask::Free(SmallTask* task) {
  if (!task) return;
  task->~SmallTask();
  BatchPool::Free(t_smallTaskCache, task);
}

void SmallTask::PrerequisiteDone(SmallTask* task) {
  const i32 before = task->prerequisites.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before > 0);
  if (before == 1) WorkerPool::Post(task->queueIndex, task);
}

void SmallTask::Run() {
  function(argument);
  // Read before Free destroys the task. The event stays valid because the task's reference to it
  // is given up last, after the pending count is lowered.
  GraphEvent* done = completion;
  Free(this);
  if (done) {
    GraphEvent::AddPending(done, -1);
    GraphEvent::Release(done);
  }
}
