/*
 * Tracks prediction jobs in a locked list and, apart from it, an atomic count of unfinished ones.
 * Finishing a job lowers only the count and releasing it shortens only the list, so a held job
 * needs both before Shutdown can end.
 */
#include "Game/Network/PhysicsStatePrediction.h"

#include <chrono>
#include <thread>

#include "Core/Containers/VectorCapacity.h"

u32 PhysicsStatePrediction::AddJob(bool held) {
  LockGuard<CriticalSection> guard(m_lock);
  const u32 id = m_nextId++;
  m_jobs.PushBack(Job{id, held});
  m_pending.fetch_add(1, std::memory_order_acq_rel);
  return id;
}

void PhysicsStatePrediction::FinishJob(u32) {
  // One finish per added job: a surplus one would wrap the unsigned count, and Shutdown would wait
  // on it.
  CORE_CHECK(m_pending.load(std::memory_order_acquire) > 0);
  m_pending.fetch_sub(1, std::memory_order_acq_rel);
}

void PhysicsStatePrediction::ReleaseJob(u32 jobId) {
  LockGuard<CriticalSection> guard(m_lock);
  for (u32 i = 0; i < m_jobs.Size(); ++i)
    if (m_jobs[i].id == jobId) {
      m_jobs.EraseAt(i);
      return;
    }
}

u32 PhysicsStatePrediction::JobCount() const {
  LockGuard<CriticalSection> guard(m_lock);
  return m_jobs.Size();
}

void PhysicsStatePrediction::ShrinkSpawnList() { ShrinkCapacity(m_spawns, m_spawns.Size()); }

void PhysicsStatePrediction::Shutdown() {
  {
    // The lock covers the sweep only; JobCount takes it again after the wait.
    LockGuard<CriticalSection> guard(m_lock);
    u32 kept = 0;
    for (u32 i = 0; i < m_jobs.Size(); ++i) {
      if (m_jobs[i].held) {
        // Held jobs move to the front in their order: held 1, free 2, held 3 becomes 1, 3 with
        // kept at 2.
        m_jobs[kept++] = m_jobs[i];
      } else if (m_releaseOwner) {
        m_releaseOwner(m_jobs[i].id);
      }
    }
    m_jobs.Truncate(kept);
  }
  while (PendingCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The owners have let go of theirs by now: a job left over would outlive the workers.
  CORE_CHECK(JobCount() == 0);
}
