// The physics library's task scheduler over the application's task graph, and the rule every parallel
// loop of a world step follows.
//
// The library here is built without its own threading, so its internal loops run serially whatever
// is installed; `Physics.Multithreaded` governs the world's own loops (snapshot, character sync,
// contact gathering), which call the scheduler directly. One job at a time: loops are never nested and
// never run from two threads at once (main thread only).
#pragma once
#include <LinearMath/btThreads.h>

#include "Core/Base/Types.h"

class CVar;
class TaskGraph;

class PhysicsTaskScheduler final : public btITaskScheduler {
 public:
  explicit PhysicsTaskScheduler(TaskGraph* graph);
  int getMaxNumThreads() const override { return 0; }
  // The task graph's worker count, 1 without a graph.
  int getNumThreads() const override;
  void setNumThreads(int) override {}
  void parallelFor(int first, int end, int grainSize, const btIParallelForBody& body) override;
  // Runs the body over the range (in parallel like parallelFor) and returns the sum of its results.
  btScalar parallelSum(int first, int end, int grainSize, const btIParallelSumBody& body) override;
  void sleepWorkerThreadsHint() override {}

  TaskGraph* Graph() const { return m_graph; }

 private:
  TaskGraph* m_graph = nullptr;
  bool m_busy = false;
};

namespace Physics {
// The installed scheduler (null outside Init .. Shutdown).
PhysicsTaskScheduler* TaskScheduler();
// Threads the scheduler reports (1 when none is installed).
u32 SchedulerThreads();
// True when loops of a step may spread: `Physics.Multithreaded` set and more than one thread.
bool ParallelLoopsEnabled();
// max(64, n / threads + 1).
u32 LoopGrainSize(u32 n, u32 threads);
// Runs body over [0, n): through the scheduler with LoopGrainSize when ParallelLoopsEnabled(), else
// inline on the calling thread.
void ParallelLoop(u32 n, const btIParallelForBody& body);
// Deterministic mode (the application's `Game.DeterministicModeEnabled`): every step runs exactly one
// sub-step and no interpolation. The application points the module at its variable once (null: off).
void SetDeterministicModeVariable(const CVar* variable);
bool DeterministicMode();
}  // namespace Physics
