// Worker pools: two job queues (index 0 and 1), each served by the threads of one pool.
//
// Queue 0 belongs to the pool started first ("AsyncTaskGraphWorker" in the game), queue 1 to the
// second ("AsyncPreValidationWorker"). Each queue is an intrusive list under a critical section (spin
// count 500) with a semaphore released once per queued job; a worker pops jobs in order and calls
// Run. A queue without threads runs a posted job at once on the caller. Post, QueueAfter and the
// small-task calls may be made on any thread; Start and Stop on one controlling thread.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

struct GraphEvent;

// A job for a worker queue. Run either owns the job (destroys and frees it) or the poster keeps it
// and reads its results afterwards; the queue does not touch a job after Run.
class WorkerJob {
 public:
  virtual ~WorkerJob() = default;
  virtual void Run() = 0;
  void Execute() { Run(); }

  WorkerJob* nextJob = nullptr;  // queue link
};

// The calling worker's number, shared by all pools: 0 upwards in start order. Threads that no pool
// started read kNoWorkerThreadIndex.
constexpr u32 kNoWorkerThreadIndex = 0xFFFFFFFFu;
extern thread_local u32 WorkerThreadIndex;

namespace WorkerPool {
constexpr u32 kQueueCount = 2;
constexpr size_t kWorkerStackSize = 256 * 1024;

// Starts threadCount threads serving the lowest queue that has no pool, named after the pool (with
// "[%d]" and the index when more than one). Returns that queue's index; a third pool is a broken
// invariant.
u32 Start(const char* name, u32 threadCount);
// Lets the pool's threads finish every queued job, then waits for them. Later posts run inline.
void Stop(u32 queueIndex);
void StopAll();

// Queues the job on queue 0 or 1 (any other index is a broken invariant).
void Post(u32 queueIndex, WorkerJob* job);
// Threads serving that queue now.
u32 ThreadCount(u32 queueIndex);
// Worker threads started so far by all pools (the size of per-worker tables).
u32 StartedThreadCount();
}  // namespace WorkerPool

// A pooled task ("SmallTaskPool"): a run function with its argument, the queue it runs on, its count
// of unmet prerequisites and an optional completion event. After the function ran, the completion
// event's pending count is lowered by one, the task's reference to it is released and the task goes
// back to the pool by itself.
class SmallTask final : public WorkerJob {
 public:
  using Function = void (*)(void* argument);

  static SmallTask* Create(Function function, void* argument, u32 queueIndex);
  // Returns a task that will not run (a launched task frees itself).
  static void Free(SmallTask* task);
  // One prerequisite is met; queues the task when it was the last.
  static void PrerequisiteDone(SmallTask* task);

  void Run() override;

  Function function = nullptr;
  void* argument = nullptr;
  u32 queueIndex = 0;
  std::atomic<i32> prerequisites{0};
  GraphEvent* completion = nullptr;

 private:
  SmallTask() = default;
};

namespace WorkerPool {
// Runs the task on its queue once every prerequisite event is signalled (at once when none is
// pending). The task takes over one reference to the completion event (which may be null).
void QueueAfter(GraphEvent* const* prerequisites, u32 count, SmallTask* task, GraphEvent* completion);
}  // namespace WorkerPool
