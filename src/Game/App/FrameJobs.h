// The two pieces of each frame that run beside the main thread: the physics step (`PhysicsStepJob`: every
// world registered with the physics module for the frame, the game's level world among them) and the
// preparation of the main view's scene (`ScenePreparationJob`) on the "Update visibility thread".
//
// With the synchronous-jobs flag (Client.DisableWorkerThreads) both run inline on the main thread, in
// the same order. Without a task graph the physics step also runs inline, at the end of the frame;
// with one it runs on a worker from its submission to the frame's end.
// The visibility thread is handed one job per frame; the main thread waits for its done event (no
// time-out) before the frame's interface update ends, and touches nothing of the job's data between.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Threading/TaskGraph.h"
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
  bool m_update = true;   // cl_physicsUpdate of this frame: off, the job runs but the world stays
  u32 m_runs = 0;         // runs that stepped the worlds
  u32 m_calls = 0;        // every run, stepping or not
  ThreadHandle m_lastThread{};  // the thread of the last run
};

// The physics-step job as task-graph work: one piece that runs it, armed again each frame (no
// allocation), submitted by the frame and waited for at its end.
class PhysicsStepTask final : public ParallelForTask {
 public:
  PhysicsStepTask() : ParallelForTask(1, 1, 0, "PhysicsStepJob") {}
  // A task that is not running gets the job for its next submission.
  void Arm(PhysicsStepJob* job);
  void RunRange(u64 range, u32 workerIndex) override;
  PhysicsStepJob* m_job = nullptr;
};

class ScenePreparationJob : public FrameJob {
 public:
  void Run() override;
  u32 m_runs = 0;
  ThreadHandle m_lastThread{};  // the thread of the last run
};

PhysicsStepJob& GetPhysicsStepJob();
// Step 23 of the frame: the job's step for a frame of `frameSeconds` of game time (a paused game holds
// the world still) and this frame's `cl_physicsUpdate`. Returns the job, to be run or waited for before
// the frame ends.
PhysicsStepJob& PreparePhysicsStepJob(f32 frameSeconds);
ScenePreparationJob& GetScenePreparationJob();

// The visibility thread: 256 KB stack, normal priority.
//
// A job is published by a sequence number, and each side sleeps on its event as soon as it has to
// wait for the other: the worker once its job is done (the next comes a frame later), the main thread
// when the job is not done by the time it needs it. A sleeper announces itself before its last look
// and the other side signals only a sleeper (both with sequentially consistent operations), so no
// step is missed. Each side used to look for the other's step for up to a millisecond before it
// slept, which saved the hand-off's thread wake-ups (13 µs on one processor, 60 µs across two,
// against 0.7-2.0 µs looking, in bench/app_bench.cpp) and cost a battle server about a millisecond
// of a core every tick. A process that may run on one processor only runs the job inline.
class VisibilityThread {
 public:
  static constexpr size_t kStackBytes = 256 * 1024;

  // Starts the thread and waits until it runs.
  void Start();
  // Hands the job over (the previous one must be done).
  void Submit(FrameJob* job);
  // Waits until the handed job has run; no time limit.
  void WaitDone();
  void Stop();
  bool Running() const { return m_running; }
  // False when the process may run on one processor only: nothing can overlap, so handing a job over
  // costs two thread switches and gains nothing, and the frame runs it inline instead.
  bool Overlaps() const { return m_overlaps; }

 private:
  static void Entry(void* self);
  ThreadHandle m_thread{};
  Threading::Event* m_start = nullptr;  // auto-reset: wakes a sleeping worker
  Threading::Event* m_done = nullptr;   // auto-reset: wakes a sleeping waiter
  FrameJob* m_job = nullptr;
  std::atomic<u32> m_posted{0};
  std::atomic<u32> m_finished{0};
  std::atomic<bool> m_workerSleeping{false};
  std::atomic<bool> m_waiterSleeping{false};
  bool m_stop = false;
  bool m_running = false;
  bool m_overlaps = true;
};
