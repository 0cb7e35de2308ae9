/*
 * Jobs wait in linked lists, one per queue, each with its own spin lock and an atomic count that
 * can be read without the lock. Post appends on the calling thread, while Run and Drain take jobs
 * off the head on the main thread and execute them with the lock released, so a job may post
 * further jobs. A blocking task-graph wait reaches Run through HelpWhileWaiting.
 */
#include "Core/AsyncLoader/MainThreadWork.h"

#include <atomic>
#include <chrono>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/ThreadRecord.h"

EngineUpdateHook* EngineUpdateHook::installed = nullptr;

namespace {

struct JobQueue {
  SpinLock lock;
  MainThreadJob* head = nullptr;
  MainThreadJob* tail = nullptr;
  std::atomic<u32> count{0};
};

JobQueue g_queues[MainThreadWork::kQueueCount];

MainThreadJob* Pop(JobQueue& q) {
  LockGuard<SpinLock> g(q.lock);
  MainThreadJob* job = q.head;
  if (!job) return nullptr;
  q.head = job->nextMainThreadJob;
  // Emptying the list must clear the tail too, or the next Post would link onto a job that has
  // already left.
  if (!q.head) q.tail = nullptr;
  job->nextMainThreadJob = nullptr;
  q.count.fetch_sub(1, std::memory_order_relaxed);
  return job;
}

}  // namespace

namespace MainThreadWork {

void Post(u32 queue, MainThreadJob* job) {
  CORE_CHECK(queue < kQueueCount && job != nullptr);
  JobQueue& q = g_queues[queue];
  job->nextMainThreadJob = nullptr;
  LockGuard<SpinLock> g(q.lock);
  if (q.tail)
    q.tail->nextMainThreadJob = job;
  else
    q.head = job;
  q.tail = job;
  q.count.fetch_add(1, std::memory_order_relaxed);
}

bool HasWork() {
  for (JobQueue& q : g_queues)
    if (q.count.load(std::memory_order_relaxed) != 0) return true;
  return false;
}

bool Run(double seconds) {
  if (!IsMainThread()) return HasWork();
  for (JobQueue& q : g_queues) {
    if (q.count.load(std::memory_order_relaxed) == 0) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The time is tested after a job, so zero seconds still runs one.
    do {
      MainThreadJob* job = Pop(q);
      if (!job) break;
      job->Run();
    } while (std::chrono::steady_clock::now() < until);
    break;
  }
  return HasWork();
}

u32 Drain(u32 queue) {
  CORE_CHECK(queue < kQueueCount);
  CORE_CHECK(IsMainThread());
  u32 n = 0;
  while (MainThreadJob* job = Pop(g_queues[queue])) {
    job->Run();
    ++n;
  }
  return n;
}

}  // namespace MainThreadWork

bool TaskGraph::HelpWhileWaiting(double seconds) { return MainThreadWork::Run(seconds); }
