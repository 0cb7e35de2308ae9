#include "Core/Utils/Workers/JobThread.h"

#include "Core/Base/Assert.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/ThreadEvent.h"

namespace Threading {

JobThread::~JobThread() { Stop(); }

bool JobThread::Start(const char* name, u32 priorityIndex) {
  CORE_CHECK(!m_hasThread);
  m_idle = Event::Acquire(Event::kManualReset);
  m_wake = Event::Acquire(0);
  m_name = StringView(name);
  m_thread = CreateNamedThread(kStackSize, priorityIndex, &JobThread::ThreadBody, this, m_name.c_str());
  m_hasThread = true;
  // The thread signals idle when it first waits for work.
  Event::Wait(m_idle);
  m_running.store(true, std::memory_order_release);
  return true;
}

void JobThread::Kick(IJob* job) {
  CORE_CHECK(m_hasThread);
  LockGuard<CriticalSection> guard(m_lock);
  m_pending.store(true, std::memory_order_release);
  Event::Reset(m_idle);
  Event::Signal(m_wake);
  m_job = job;
}

void JobThread::WaitIdle() {
  CORE_CHECK(m_hasThread);
  Event::Wait(m_idle);
}

int JobThread::Stop() {
  if (!m_running.load(std::memory_order_acquire)) return 0;
  {
    LockGuard<CriticalSection> guard(m_lock);
    m_pending.store(true, std::memory_order_release);
    Event::Reset(m_idle);
    m_quit.store(true, std::memory_order_release);
    Event::Signal(m_wake);
  }
  WaitForThread(m_thread);
  m_thread = ThreadHandle{};
  m_hasThread = false;
  m_quit.store(false, std::memory_order_relaxed);
  m_pending.store(false, std::memory_order_relaxed);
  m_job = nullptr;
  Event::Release(m_idle);
  Event::Release(m_wake);
  m_idle = nullptr;
  m_wake = nullptr;
  m_running.store(false, std::memory_order_release);
  return 0;
}

void JobThread::ThreadBody(void* arg) {
  JobThread* self = static_cast<JobThread*>(arg);
  const bool attached = g_taskGraph != nullptr && TaskGraph::AttachThread();
  for (;;) {
    self->m_lock.lock();
    if (self->m_pending.load(std::memory_order_acquire)) {
      self->m_pending.store(false, std::memory_order_relaxed);
      Event::Reset(self->m_wake);
      IJob* job = self->m_job;
      self->m_lock.unlock();
      if (self->m_quit.load(std::memory_order_acquire)) break;
      if (job) job->Run(self);
      continue;
    }
    Event::Signal(self->m_idle);
    self->m_lock.unlock();
    Event::Wait(self->m_wake);
  }
  if (attached) TaskGraph::DetachThread();
}

}  // namespace Threading
