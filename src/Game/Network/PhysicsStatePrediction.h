// The physics-state prediction system: jobs that predict bodies' states, run by worker threads. A job
// is registered on the main thread, may be held by an owner (who releases it), and is pending while a
// worker runs it. The job list is guarded by the system's critical section; the pending count is
// atomic, so workers finish jobs without the lock.
//
// `Shutdown` (the world systems' destruction) releases every job no owner holds, waits, sleeping 1 ms,
// until no job is pending, and requires the list to be empty then. Main thread, except `FinishJob`.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"

class PhysicsStatePrediction : public GlobalSystem<PhysicsStatePrediction> {
 public:
  // A job handed to the release owner at shutdown.
  using ReleaseOwner = void (*)(u32 jobId);
  explicit PhysicsStatePrediction(ReleaseOwner releaseOwner = nullptr) : m_releaseOwner(releaseOwner) {}

  // A new job, pending until a worker finishes it; `held`: an owner keeps it and releases it.
  u32 AddJob(bool held);
  // A worker is done with the job (any thread).
  void FinishJob(u32 jobId);
  // The owner lets go of a held job.
  void ReleaseJob(u32 jobId);
  u32 JobCount() const;
  u32 PendingCount() const { return m_pending.load(std::memory_order_acquire); }

  // Entities waiting to be spawned with predicted states.
  Vector<u32>& SpawnList() { return m_spawns; }
  // The spawn list's storage is brought down to its size.
  void ShrinkSpawnList();

  void Shutdown();

 private:
  struct Job {
    u32 id;
    bool held;
  };
  mutable CriticalSection m_lock;
  Vector<Job> m_jobs;
  std::atomic<u32> m_pending{0};
  u32 m_nextId = 1;
  ReleaseOwner m_releaseOwner;
  Vector<u32> m_spawns;
};
