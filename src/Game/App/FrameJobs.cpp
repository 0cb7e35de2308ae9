#include "Game/App/FrameJobs.h"

#include <atomic>
#include <sched.h>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptStepBar.h"
#include "Core/Threading/ThreadEvent.h"
#include "Engine/Physics/Physics.h"

namespace {
PhysicsStepJob s_physicsJob;
ScenePreparationJob s_sceneJob;
}  // namespace

PhysicsStepJob& GetPhysicsStepJob() { return s_physicsJob; }

PhysicsStepJob& PreparePhysicsStepJob(f32 frameSeconds) {
  s_physicsJob.m_timeStep = Physics::FrameTimeStep(frameSeconds, false);
  const CVar* update = CVar::Find("cl_physicsUpdate");
  s_physicsJob.m_update = !update || update->Int() != 0;
  return s_physicsJob;
}
ScenePreparationJob& GetScenePreparationJob() { return s_sceneJob; }

void PhysicsStepJob::Run() {
  m_lastThread = pthread_self();
  ++m_calls;
  if (!m_update) return;
  // From its submission to the frame's end the step runs beside the main thread's work, the script
  // collector's step among it: nothing of the step may enter the script state.
  ScriptStepBar scripts(IsMainThread());
  Physics::StepRegisteredWorlds(m_timeStep);
  ++m_runs;
}

void PhysicsStepTask::Arm(PhysicsStepJob* job) {
  CORE_CHECK(pending.load(std::memory_order_acquire) == 0 || m_job == nullptr);
  m_job = job;
  pending.store(2, std::memory_order_relaxed);
  prerequisitesDone = 0;
  dependents = nullptr;
}

void PhysicsStepTask::RunRange(u64, u32) { m_job->Run(); }

void ScenePreparationJob::Run() {
  // The scene renderer prepares the main camera view's rendering context here once it exists.
  m_lastThread = pthread_self();
  ++m_runs;
}

void VisibilityThread::Start() {
  if (m_running) return;
  cpu_set_t cpus;
  m_overlaps = sched_getaffinity(0, sizeof(cpus), &cpus) != 0 || CPU_COUNT(&cpus) > 1;
  m_start = Threading::Event::Acquire(0, "VisibilityStart");
  m_done = Threading::Event::Acquire(0, "VisibilityDone");
  m_stop = false;
  m_posted.store(0);
  m_finished.store(0);
  m_thread = CreateNamedThread(kStackBytes, 1, Entry, this, "Update visibility thread");
  m_running = true;
}

void VisibilityThread::Entry(void* self) {
  auto* t = static_cast<VisibilityThread*>(self);
  u32 seen = 0;
  for (;;) {
    auto posted = [&] { return t->m_posted.load(std::memory_order_acquire) != seen; };
    // The next job comes a frame later: the worker sleeps at once.
    while (!posted()) {
      t->m_workerSleeping.store(true);
      if (!posted()) Threading::Event::Wait(t->m_start);
      t->m_workerSleeping.store(false);
    }
    seen = t->m_posted.load(std::memory_order_acquire);
    // The sequence number's release/acquire orders the job and the stop flag.
    const bool stop = t->m_stop;
    FrameJob* job = t->m_job;
    if (job) job->Run();
    t->m_finished.store(seen);  // seq_cst: the store must be seen before the look at the waiter flag
    if (t->m_waiterSleeping.load()) Threading::Event::Signal(t->m_done);
    if (stop) return;
  }
}

void VisibilityThread::Submit(FrameJob* job) {
  CORE_CHECK(m_running);
  CORE_CHECK(m_finished.load(std::memory_order_acquire) == m_posted.load(std::memory_order_relaxed));
  m_job = job;
  m_posted.fetch_add(1);
  if (m_workerSleeping.load()) Threading::Event::Signal(m_start);
}

void VisibilityThread::WaitDone() {
  if (!m_running) return;
  auto done = [&] { return m_finished.load(std::memory_order_acquire) == m_posted.load(std::memory_order_relaxed); };
  while (!done()) {
    m_waiterSleeping.store(true);
    if (!done()) Threading::Event::Wait(m_done);
    m_waiterSleeping.store(false);
  }
}

void VisibilityThread::Stop() {
  if (!m_running) return;
  WaitDone();
  m_stop = true;
  m_job = nullptr;
  m_posted.fetch_add(1);
  Threading::Event::Signal(m_start);
  WaitForThread(m_thread);
  Threading::Event::Release(m_start);
  Threading::Event::Release(m_done);
  m_start = m_done = nullptr;
  m_running = false;
}
