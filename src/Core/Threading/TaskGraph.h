// The task graph: one global object (`g_taskGraph`) with one slot per thread that may queue work.
//
// Slot 0 is the main thread's and that of any thread that never attached; slots 1-20 are reserved
// for threads that attach (`TaskGraph::AttachThread`); the graph's own workers use the slots from 21
// upwards. Each slot has queues of 256 pieces on three levels (level 0 is served first). Only the
// owner of a slot pushes onto it (ParallelFor queues on the calling thread's slot); anybody takes from
// it: the owner newest first, other threads oldest first. A piece that finds its queue full runs at
// once on the calling thread.
//
// Idle threads (workers, and callers in Wait) spin, then yield, then sleep: a frame's parallel loops
// come in bursts a physics step apart, and a sleeping worker takes longer to wake than such a loop
// takes to run. New work wakes only as many sleeping workers as it has pieces; a completion wakes
// only the threads waiting in Wait.
//
// Task protocol: a task's pending count starts at 2 (one reference for the completion, one for the
// submitting call); every queued piece holds one more. The thread whose drop leaves only the
// completion's reference completes the task: it detaches the dependents, stores 0 and never touches
// the task again, so the owner may destroy it as soon as it reads 0.
//
// Without a graph (g_taskGraph null) ParallelFor runs the whole range inline as thread 0.
//
// ForkJoin is the form for short loops that a thread waits on at once (a frame's phases of a few tens
// of microseconds): nothing is queued; the loop is published under one sequence word, idle workers
// claim chunks of it and the caller claims them too, so the caller never waits for a worker to wake
// or to take a piece, only for chunks already running elsewhere. Claims and progress are kept per
// thread on lines of their own: a thread that takes its own chunks moves no line between cores.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

class TaskGraph;
class WorkerJob;
struct GraphEvent;
class GraphTask;

// A link of a task's dependents list: the dependent task, a word that unlinking clears, the next link.
struct GraphTaskDependent {
  GraphTask* task = nullptr;
  uintptr_t linked = 0;
  GraphTaskDependent* next = nullptr;
};

class GraphTask {
 public:
  explicit GraphTask(i32 taskLevel = 0, const char* taskName = nullptr) : level(taskLevel), name(taskName) {}
  virtual ~GraphTask();
  // Starts the task; the graph calls it on a dependent once its prerequisites are done.
  virtual void Run(TaskGraph* graph, u32 workerIndex) = 0;

  bool IsDone() const { return pending.load(std::memory_order_acquire) == 0; }

  // Heap tasks live on the global heap; after its shutdown, deleting one frees nothing.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  i32 level = 0;  // 0-2: the queue level that receives its work
  const char* name = nullptr;
  std::atomic<i32> pending{2};
  u32 prerequisitesDone = 0;
  u32 prerequisitesNeeded = 0;
  std::atomic<i32> sleepingWaiters{0};
  GraphTaskDependent* dependents = nullptr;
};

// A parallel loop over jobs [0, jobCount): the graph calls RunRange with contiguous ranges that cover
// every job exactly once, on any of its threads. A range is one u64: first job in the low 32 bits,
// one past the last in the high 32 bits.
class ParallelForTask : public GraphTask {
 public:
  ParallelForTask(u32 count, u32 granularity, i32 taskLevel = 0, const char* taskName = nullptr)
      : GraphTask(taskLevel, taskName), jobCount(count), minimumGranularity(granularity) {}

  void Run(TaskGraph* graph, u32 workerIndex) override { Launch(graph, workerIndex); }
  void Launch(TaskGraph* graph, u32 workerIndex);
  virtual void RunRange(u64 range, u32 workerIndex) = 0;

  static u64 MakeRange(u32 begin, u32 end) { return u64(begin) | (u64(end) << 32); }
  static u32 RangeBegin(u64 range) { return static_cast<u32>(range); }
  static u32 RangeEnd(u64 range) { return static_cast<u32>(range >> 32); }

  u32 jobCount = 0;
  u32 minimumGranularity = 1;
  u32 maximumPiece = 1;  // set by ParallelFor
};

// The scheduler's hooks, called on the threads concerned (the defaults are TaskWorkerStart ...
// TaskSchedulerAlloc / TaskSchedulerFree).
struct TaskGraphHooks {
  void (*workerStart)(u32 n);
  void (*workerStop)(u32 n);
  u32 (*waitStart)(u32 n);
  void (*waitStop)(u32 n);
  void (*suspendStart)(u32 n);
  void (*suspendStop)(u32 n);
  void (*newTaskSuspendStart)(u32 n);
  void (*newTaskSuspendStop)(u32 n);
  void* (*alloc)(size_t size);
  void (*free)(void* block);
};
TaskGraphHooks DefaultTaskGraphHooks();

struct TaskGraphSettings {
  u32 workerCount = 0;
  u32 extraSlots = 20;
  TaskGraphHooks hooks = DefaultTaskGraphHooks();
};

extern TaskGraph* g_taskGraph;

class TaskGraph {
 public:
  static constexpr u32 kLevels = 3;
  static constexpr u32 kQueueCapacity = 256;
  static constexpr u32 kReservedSlots = 20;
  static constexpr u32 kFirstWorkerSlot = 1 + kReservedSlots;
  static constexpr u32 kMaxSlots = 256;
  static constexpr u32 kSlotInUse = 4;
  static constexpr u32 kSlotFree = 5;

  // Creates the graph, starts its workers and sets g_taskGraph (a second graph is a broken invariant).
  static TaskGraph* Create(const TaskGraphSettings& settings);
  // Stops the workers and clears g_taskGraph. Nothing may be pending.
  static void Destroy();

  // Claims a free reserved slot for the calling thread; false when all 20 are taken (or no graph).
  static bool AttachThread();
  // Gives the attached slot back; nothing on a thread that holds none.
  static void DetachThread();
  // The calling thread's slot: 0, its attached slot or its worker slot.
  static u32 CurrentWorkerIndex();
  // The frame's loops are over (the main loop is about to sleep out its frame cap): workers and waiters
  // idle since before this call sleep at once instead of spinning and yielding for a next loop that
  // will not come before the next frame. Work that arrives wakes them as it wakes any sleeper.
  static void Rest();

  // Queues [0, jobCount) in pieces of max(jobCount / workers, minimum granularity) on the caller's
  // slot, wakes sleepers, drops the submitting reference and returns without waiting.
  static void ParallelFor(TaskGraph* graph, ParallelForTask* task, u32 workerIndex);
  // The range form of submission: ParallelFor on the calling thread's slot.
  static void Submit(TaskGraph* graph, ParallelForTask* task);
  // Runs [0, jobCount) of the task on the calling thread and every idle worker and returns when all of
  // it has run; the task is complete then (its dependents have run). The range is cut into two chunks
  // per thread (fewer where a chunk would fall below the minimum granularity); each thread claims its
  // own two first (of n threads, thread p's are chunks p and p + n), the same two in every loop of one
  // length, so a thread meets the items it touched in the last loop in its own cache; then it takes
  // what others have left, one chunk at a time, so a
  // worker that is late or loses its core holds up at most the chunk it runs. One fork at a time:
  // while another is open (another thread's, or a loop body that forks), and for loops of 2^24 jobs
  // or more, this is ParallelFor and Wait. Inline without workers.
  static void ForkJoin(TaskGraph* graph, ParallelForTask* task);
  // Runs job->Run() on worker queue 0 and signals the event when it returns; the caller's reference
  // to the event is taken over.
  static void Submit(WorkerJob* job, GraphEvent* event);
  // Returns when the task is done, running graph work of levels 0 up to max(level, task's level)
  // meanwhile. With no task it runs at most one piece.
  static void Wait(TaskGraph* graph, GraphTask* task, i32 level);
  // Makes `dependent` run (its Run) when `prerequisite` is done and so are its other prerequisites
  // (dependent->prerequisitesNeeded, set by the caller). A prerequisite that is already done counts
  // at once. Returns false in that case.
  static bool AddDependent(GraphTask* prerequisite, GraphTask* dependent);
  // The main-thread work pump (MainThreadWork::Run, defined with it) under the name blocking waits use.
  static bool HelpWhileWaiting(double seconds);

  u32 WorkerCount() const { return m_workerCount; }
  u32 AttachedCount() const { return m_attached.load(std::memory_order_relaxed); }
  u32 SlotCount() const { return m_slotCount; }

  struct Slot;
  struct Piece;
  struct ForkSlot;

 private:
  TaskGraph() = default;
  static void WorkerMain(void* argument);
  bool FindWork(u32 self, u32 maxLevel, Piece& out);
  bool HasWork(u32 maxLevel) const;
  void RunPiece(const Piece& piece, u32 workerIndex);
  void DropReference(GraphTask* task, u32 workerIndex);
  static void Complete(TaskGraph* graph, GraphTask* task, u32 workerIndex);
  // Wakes up to `count` sleeping workers; nothing when none sleeps.
  void WakeWorkers(u32 count);
  // Wakes every thread sleeping in Wait.
  void WakeWaiters();
  template <class Ready>
  void Sleep(std::atomic<i32>& sleepers, std::atomic<u32>& word, Ready ready);
  // Runs chunks of the open fork until none is left to claim, its own share first; true when it ran any.
  bool RunForkChunks(u32 self);
  u32 ForkParticipant(u32 self) const;
  // Claims a chunk among `owner`'s own `width` chunks of fork `number`: its lowest free one, or its
  // highest for a thief. False when none is left or that fork is over.
  bool ClaimForkChunk(u32 owner, u64 number, u32 width, bool fromTop, u32& bit);
  bool ForkOpen() const;

  TaskGraphHooks m_hooks{};
  u32 m_workerCount = 0;
  u32 m_slotCount = 0;
  Slot* m_slots = nullptr;
  void* m_workers = nullptr;
  void* m_workerArgs = nullptr;
  std::atomic<u32> m_attached{0};
  std::atomic<bool> m_stopping{false};
  // Pieces queued on each level over every slot: idle threads read these, not 256 queues.
  std::atomic<i32> m_queued[kLevels]{};
  // Workers and waiters sleep apart, each on its own word, so that a completion wakes only waiters
  // and new work wakes only as many workers as it has pieces.
  std::atomic<i32> m_sleepingWorkers{0};
  std::atomic<i32> m_sleepingWaiters{0};
  std::atomic<u32> m_workerWord{0};  // bumped by every wake of the workers
  std::atomic<u32> m_waiterWord{0};  // bumped by every wake of the waiters

  // The open fork: its fields under a sequence count (odd while they change), read by workers that
  // look for it, and a record per participant for its claims and its progress.
  char m_forkPad0[64] = {};
  std::atomic<u64> m_forkSequence{0};
  std::atomic<bool> m_forkOpen{false};
  std::atomic<ParallelForTask*> m_forkTask{nullptr};
  std::atomic<u32> m_forkCount{0};
  std::atomic<u32> m_forkChunks{1};
  char m_forkPad1[64] = {};
  ForkSlot* m_forkSlots = nullptr;  // one per participant: the forking thread, then each worker
  void* m_forkBlock = nullptr;
  std::atomic<bool> m_forkBusy{false};  // held by the thread whose fork is open
};

// Workers of the game's graph for a processor: n = cores - 1, or logical processors - 2 when SMT use is
// asked for and there are more logical processors than cores. Below 3 there is one worker (and the
// caller reports that the processor may be too small); otherwise n - 2, held to 2..32. `computed`
// receives n.
u32 TaskGraphWorkerCount(u32 cores, u32 logicalProcessors, bool useSmt, i32* computed);
