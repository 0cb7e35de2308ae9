// A named background thread that runs one job at a time on request and reports when it is idle.
//
// The owner kicks the thread with a job, does its own work and later waits for the idle state. A kick
// while a job runs makes the thread run the most recently kicked job once more afterwards, so a kick is
// never lost (two kicks may merge into one further run). Jobs belong to the caller and must outlive
// their run; the job pointer stays after a run and each Kick replaces it.
//
// Threads: one owner thread calls Start, Kick, WaitIdle and Stop; the job runs on the worker. Kick or
// WaitIdle on a thread that is not started, or Start on a started one, is a broken invariant.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Text/StaticString.h"
#include "Core/Threading/ThreadRecord.h"

namespace Threading {

class Event;
class JobThread;

class IJob {
 public:
  virtual ~IJob() = default;
  virtual void Run(JobThread* thread) = 0;
};

class JobThread {
 public:
  static constexpr size_t kStackSize = 0x40000;

  JobThread() = default;
  virtual ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // priorityIndex: 0 above normal, 1 normal, 2 below normal. Returns once the thread waits for work.
  bool Start(const char* name, u32 priorityIndex);
  void Kick(IJob* job);
  // Returns at once while the thread is idle.
  void WaitIdle();
  // Ends the thread after the job it is running, if any; nothing when not started. Always 0.
  int Stop();

  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  const StaticString32_t& Name() const { return m_name; }

 private:
  static void ThreadBody(void* self);

  StaticString32_t m_name;
  ThreadHandle m_thread{};
  bool m_hasThread = false;
  IJob* m_job = nullptr;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_pending{false};
  Event* m_idle = nullptr;  // manual reset: signalled while the thread waits for work
  Event* m_wake = nullptr;  // auto reset: each signal wakes the thread once
  CriticalSection m_lock{500};
};

}  // namespace Threading
