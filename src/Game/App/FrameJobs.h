// The two pieces of each frame that run beside the main thread: the physics step (`PhysicsStepJob`) and
// the preparation of the main view's scene (`ScenePreparationJob`) on the "Update visibility thread".
//
// With the synchronous-jobs flag (Client.DisableWorkerThreads) both run inline on the main thread, in
// the same order. Without a task graph the physics step also runs inline, at the end of the frame.
// The visibility thread is handed one job per frame; the main thread waits for its done event (no
// time-out) before the frame's interface update ends, and touches nothing of the job's data between.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Threading/ThreadRecord.h"

namespace Threading {
class Event;
}

class FrameJob {
 public:
  virtual ~FrameJob() = default;
  virtual void Run() = 0;
};

class PhysicsStepJob : public FrameJob {
 public:
  void Run() override;
  // The job's task-graph state: 2 once submitted.
  u32 m_state = 0;
  f32 m_timeStep = 0.0f;  // seconds
  u32 m_runs = 0;         // runs that stepped the worlds
  u32 m_calls = 0;        // every run, stepping or not
};

class ScenePreparationJob : public FrameJob {
 public:
  void Run() override;
  u32 m_runs = 0;
  ThreadHandle m_lastThread{};  // the thread of the last run
};

PhysicsStepJob& GetPhysicsStepJob();
ScenePreparationJob& GetScenePreparationJob();

// The visibility thread: 256 KB stack, normal priority.
class VisibilityThread {
 public:
  static constexpr size_t kStackBytes = 256 * 1024;

  // Starts the thread and waits until it runs.
  void Start();
  // Hands the job over: under the lock, reset done, store the job, set start.
  void Submit(FrameJob* job);
  // Waits for the done event without a time limit.
  void WaitDone();
  void Stop();
  bool Running() const { return m_running; }

 private:
  static void Entry(void* self);
  ThreadHandle m_thread{};
  Threading::Event* m_start = nullptr;
  Threading::Event* m_done = nullptr;
  Threading::Event* m_started = nullptr;
  FrameJob* m_job = nullptr;
  bool m_stop = false;
  bool m_running = false;
};
