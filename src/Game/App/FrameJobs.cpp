#include "Game/App/FrameJobs.h"

#include <atomic>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Threading/ThreadEvent.h"
#include "Engine/Physics/Physics.h"

namespace {
CVar cl_physicsUpdate("cl_physicsUpdate", CVAR_INT, "1");
PhysicsStepJob s_physicsJob;
ScenePreparationJob s_sceneJob;
}  // namespace

PhysicsStepJob& GetPhysicsStepJob() { return s_physicsJob; }
ScenePreparationJob& GetScenePreparationJob() { return s_sceneJob; }

void PhysicsStepJob::Run() {
  ++m_calls;
  if (cl_physicsUpdate.Int() == 0) return;
  Physics::StepRegisteredWorlds(m_timeStep);
  ++m_runs;
}

void ScenePreparationJob::Run() {
  // The scene renderer prepares the main camera view's rendering context here once it exists.
  m_lastThread = pthread_self();
  ++m_runs;
}

void VisibilityThread::Start() {
  if (m_running) return;
  m_start = Threading::Event::Acquire(0, "VisibilityStart");
  m_done = Threading::Event::Acquire(Threading::Event::kManualReset, "VisibilityDone");
  m_started = Threading::Event::Acquire(Threading::Event::kManualReset, "VisibilityStarted");
  Threading::Event::Signal(m_done);
  m_stop = false;
  m_thread = CreateNamedThread(kStackBytes, 1, Entry, this, "Update visibility thread");
  Threading::Event::Wait(m_started);
  m_running = true;
}

void VisibilityThread::Entry(void* self) {
  auto* t = static_cast<VisibilityThread*>(self);
  Threading::Event::Signal(t->m_started);
  for (;;) {
    Threading::Event::Wait(t->m_start);
    // The events order these accesses: the main thread wrote them before signalling start.
    if (t->m_stop) break;
    FrameJob* job = t->m_job;
    t->m_job = nullptr;
    if (job) job->Run();
    Threading::Event::Signal(t->m_done);
  }
  Threading::Event::Signal(t->m_done);
}

void VisibilityThread::Submit(FrameJob* job) {
  CORE_CHECK(m_running);
  Threading::Event::Reset(m_done);
  m_job = job;
  Threading::Event::Signal(m_start);
}

void VisibilityThread::WaitDone() {
  if (m_running) Threading::Event::Wait(m_done);
}

void VisibilityThread::Stop() {
  if (!m_running) return;
  WaitDone();
  Threading::Event::Reset(m_done);
  m_stop = true;
  Threading::Event::Signal(m_start);
  WaitForThread(m_thread);
  Threading::Event::Release(m_start);
  Threading::Event::Release(m_done);
  Threading::Event::Release(m_started);
  m_start = m_done = m_started = nullptr;
  m_running = false;
}
