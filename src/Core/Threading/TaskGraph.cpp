#include "Core/Threading/TaskGraph.h"

#include <sched.h>

#include <chrono>
#include <climits>
#include <new>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/TaskWorkerHooks.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Threading/WorkerPool.h"

TaskGraph* g_taskGraph = nullptr;

namespace {

thread_local u32 t_workerIndex = 0;

// Guards every task's dependents list against its completion (short, rare sections).
SpinLock g_dependentsLock;

void NoHook(u32) {}

// Idle policy, from the last piece a thread ran (or the start of its wait). Measured on the on-foot
// characters' steps (64 characters, 8 cores): with workers that slept after 2 us, a loop of about
// 40 us of work cost 130 us or more, most of it in waking them, and loops came a physics step
// (0.15-0.4 ms) apart. Spinning for 50 us, then yielding until 1 ms keeps the workers there for the
// next loop, while a busy machine still gets the core through the yields.
constexpr i64 kSpinMicros = 50;
constexpr i64 kYieldMicros = 1000;
constexpr u32 kPausesPerPoll = 8;

i64 NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time of the last TaskGraph::Rest (microseconds of NowMicros; 0: none yet).
std::atomic<i64> g_restAt{0};

// One idle round: false once the thread has been idle long enough to sleep, or since before a rest.
bool IdleRound(i64 idleSince) {
  if (g_restAt.load(std::memory_order_relaxed) >= idleSince) return false;
  const i64 idle = NowMicros() - idleSince;
  if (idle < kSpinMicros) {
    for (u32 i = 0; i < kPausesPerPoll; ++i) CpuPause();
    return true;
  }
  if (idle < kYieldMicros) {
    sched_yield();
    return true;
  }
  return false;
}

static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free);

// Sleeps while `word` holds `seen` (or returns at once when it does not; spurious returns are allowed).
void WordWait(std::atomic<u32>& word, u32 seen) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
  word.wait(seen, std::memory_order_seq_cst);
#endif
}

void WordWake(std::atomic<u32>& word, i32 count) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
#else
  (void)count;
  word.notify_all();
#endif
}

struct WorkerArgument {
  TaskGraph* graph;
  u32 slot;
};

}  // namespace

struct TaskGraph::Piece {
  ParallelForTask* task = nullptr;
  u32 begin = 0;
  u32 end = 0;
};

struct TaskGraph::Slot {
  struct Queue {
    SpinLock lock;
    std::atomic<u32> top{0};     // oldest, where other threads take
    std::atomic<u32> bottom{0};  // newest, where the owner pushes and takes
    Piece items[kQueueCapacity];

    bool Empty() const { return bottom.load(std::memory_order_relaxed) == top.load(std::memory_order_relaxed); }
    // `queued` is the graph's count for this level; it changes under the lock, with the queue.
    bool Push(const Piece& p, std::atomic<i32>& queued) {
      LockGuard<SpinLock> guard(lock);
      const u32 b = bottom.load(std::memory_order_relaxed);
      if (b - top.load(std::memory_order_relaxed) >= kQueueCapacity) return false;
      items[b % kQueueCapacity] = p;
      bottom.store(b + 1, std::memory_order_relaxed);
      queued.fetch_add(1, std::memory_order_seq_cst);
      return true;
    }
    bool PopNewest(Piece& out, std::atomic<i32>& queued) {
      if (Empty()) return false;
      LockGuard<SpinLock> guard(lock);
      const u32 b = bottom.load(std::memory_order_relaxed);
      if (b == top.load(std::memory_order_relaxed)) return false;
      out = items[(b - 1) % kQueueCapacity];
      bottom.store(b - 1, std::memory_order_relaxed);
      queued.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
    bool TakeOldest(Piece& out, std::atomic<i32>& queued) {
      if (Empty()) return false;
      LockGuard<SpinLock> guard(lock);
      const u32 t = top.load(std::memory_order_relaxed);
      if (bottom.load(std::memory_order_relaxed) == t) return false;
      out = items[t % kQueueCapacity];
      top.store(t + 1, std::memory_order_relaxed);
      queued.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
  };
  std::atomic<u32> state{kSlotInUse};
  Queue queues[kLevels];
};

TaskGraphHooks DefaultTaskGraphHooks() {
  TaskGraphHooks h;
  h.workerStart = &TaskWorkerStart;
  h.workerStop = &TaskWorkerStop;
  h.waitStart = &TaskWaitStart;
  h.waitStop = &TaskWaitStop;
  h.suspendStart = &TaskSuspendStart;
  h.suspendStop = &TaskSuspendStop;
  h.newTaskSuspendStart = &NoHook;
  h.newTaskSuspendStop = &NoHook;
  h.alloc = &TaskSchedulerAlloc;
  h.free = &TaskSchedulerFree;
  return h;
}

GraphTask::~GraphTask() {
  // Links of a task that never completed; a completed task has an empty list.
  GraphTaskDependent* node = dependents;
  dependents = nullptr;
  while (node) {
    GraphTaskDependent* next = node->next;
    node->next = nullptr;
    node->linked = 0;
    if (GlobalHeap::IsAlive()) GlobalHeap::Free(node);
    node = next;
  }
}

void* GraphTask::operator new(size_t size) { return GlobalHeap::Alloc(size); }
void GraphTask::operator delete(void* block) {
  if (block && GlobalHeap::IsAlive()) GlobalHeap::Free(block);
}

void ParallelForTask::Launch(TaskGraph* graph, u32 workerIndex) { TaskGraph::ParallelFor(graph, this, workerIndex); }

namespace {
// Fork numbers take 40 bits of a word; the other 24 hold claim bits or a count of jobs. They do not
// wrap in the life of a process (2^40 forks), so an older number always reads as older.
constexpr u32 kForkNumberShift = 24;
constexpr u64 kForkLowMask = (u64(1) << kForkNumberShift) - 1;
constexpr u32 kForkMaxJobs = 1u << kForkNumberShift;  // larger loops are queued instead

// The last fork each thread found nothing left to claim in: it looks again only at a newer one.
thread_local u64 t_forkExhausted = 0;
// Carried from one graph to the next, so that a thread's last fork is never a new graph's.
std::atomic<u64> s_forkSequence{0};

// Chunk c of n covers [c x count / n, (c + 1) x count / n).
u32 ChunkEdge(u32 c, u32 chunks, u32 count) { return static_cast<u32>(u64(c) * count / chunks); }

// A participant's own chunks are p, p + n, p + 2n, ... of n participants: the same for every loop of
// one length, so that the items a thread touched in one loop are the ones it touches in the next, and
// spread over the range, so that a loop whose items cost more towards one end still shares evenly.
u32 HomeCount(u32 participant, u32 participants, u32 chunks) {
  return participant < chunks ? (chunks - participant + participants - 1) / participants : 0;
}

u64 ForkWord(u64 number, u64 low) { return (number << kForkNumberShift) | low; }
}  // namespace

// One record per participant on lines of its own: its claim word, taken by compare-exchange by its
// owner and by thieves, and its done word, written only by its owner and read by the thread waiting
// for the fork. The high 40 bits of both are the fork they hold for; an older number reads as empty, so
// nothing is reset between forks and a thread's own claims stay in its cache.
struct TaskGraph::ForkSlot {
  alignas(64) std::atomic<u64> claimed{0};  // fork number, then one bit per own chunk claimed
  alignas(64) std::atomic<u64> done{0};     // fork number, then the jobs this participant ran of it
};
static_assert(sizeof(TaskGraph::ForkSlot) == 128, "each word on a line of its own");

TaskGraph* TaskGraph::Create(const TaskGraphSettings& settings) {
  CORE_CHECK(g_taskGraph == nullptr);
  CORE_CHECK(settings.extraSlots == kReservedSlots);
  CORE_CHECK(kFirstWorkerSlot + settings.workerCount <= kMaxSlots);
  const TaskGraphHooks& h = settings.hooks;
  CORE_CHECK(h.workerStart && h.workerStop && h.waitStart && h.waitStop && h.suspendStart && h.suspendStop &&
             h.newTaskSuspendStart && h.newTaskSuspendStop && h.alloc && h.free);

  TaskGraph* graph = new (h.alloc(sizeof(TaskGraph))) TaskGraph();
  graph->m_hooks = h;
  graph->m_workerCount = settings.workerCount;
  graph->m_slotCount = kFirstWorkerSlot + settings.workerCount;
  graph->m_slots = static_cast<Slot*>(h.alloc(sizeof(Slot) * graph->m_slotCount));
  for (u32 i = 0; i < graph->m_slotCount; ++i) {
    Slot* slot = new (&graph->m_slots[i]) Slot();
    if (i >= 1 && i <= kReservedSlots) slot->state.store(kSlotFree, std::memory_order_relaxed);
  }
  // The fork records on lines of their own: the allocator promises 16 bytes of alignment.
  graph->m_forkBlock = h.alloc(sizeof(ForkSlot) * (settings.workerCount + 1) + 64);
  graph->m_forkSlots = reinterpret_cast<ForkSlot*>((reinterpret_cast<uintptr_t>(graph->m_forkBlock) + 63) & ~uintptr_t(63));
  for (u32 i = 0; i <= settings.workerCount; ++i) new (&graph->m_forkSlots[i]) ForkSlot();
  graph->m_forkSequence.store(s_forkSequence.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_taskGraph = graph;

  if (settings.workerCount) {
    auto* handles = static_cast<ThreadHandle*>(h.alloc(sizeof(ThreadHandle) * settings.workerCount));
    auto* args = static_cast<WorkerArgument*>(h.alloc(sizeof(WorkerArgument) * settings.workerCount));
    for (u32 i = 0; i < settings.workerCount; ++i) {
      args[i] = WorkerArgument{graph, kFirstWorkerSlot + i};
      handles[i] =
          CreateNamedThread(256 * 1024, kThreadPriorityNormal, &TaskGraph::WorkerMain, &args[i], "TaskGraphWorker");
    }
    graph->m_workers = handles;
    // The arguments stay until Destroy: workers read them at start.
    graph->m_workerArgs = args;
  }
  return graph;
}

void TaskGraph::Destroy() {
  TaskGraph* graph = g_taskGraph;
  if (!graph) return;
  CORE_CHECK(!graph->m_forkBusy.load(std::memory_order_acquire));
  graph->m_stopping.store(true, std::memory_order_seq_cst);
  graph->WakeWorkers(graph->m_workerCount);
  graph->WakeWaiters();
  auto* handles = static_cast<ThreadHandle*>(graph->m_workers);
  for (u32 i = 0; i < graph->m_workerCount; ++i) WaitForThread(handles[i]);
  const TaskGraphHooks hooks = graph->m_hooks;
  if (handles) hooks.free(handles);
  if (graph->m_workerArgs) hooks.free(graph->m_workerArgs);
  for (u32 i = 0; i < graph->m_slotCount; ++i) {
    for (const Slot::Queue& q : graph->m_slots[i].queues) CORE_CHECK(q.Empty());
    graph->m_slots[i].~Slot();
  }
  hooks.free(graph->m_slots);
  s_forkSequence.store(graph->m_forkSequence.load(std::memory_order_relaxed), std::memory_order_relaxed);
  hooks.free(graph->m_forkBlock);
  g_taskGraph = nullptr;
  graph->~TaskGraph();
  hooks.free(graph);
  t_workerIndex = 0;
}

void TaskGraph::WorkerMain(void* argument) {
  const WorkerArgument arg = *static_cast<WorkerArgument*>(argument);
  TaskGraph* graph = arg.graph;
  const u32 self = arg.slot;
  t_workerIndex = self;
  graph->m_hooks.workerStart(self);
  i64 idleSince = NowMicros();
  Piece piece;
  while (!graph->m_stopping.load(std::memory_order_acquire)) {
    if (graph->RunForkChunks(self)) {
      idleSince = NowMicros();
      continue;
    }
    if (graph->FindWork(self, kLevels - 1, piece)) {
      graph->RunPiece(piece, self);
      idleSince = NowMicros();
      continue;
    }
    if (IdleRound(idleSince)) continue;
    graph->m_hooks.suspendStart(self);
    graph->Sleep(graph->m_sleepingWorkers, graph->m_workerWord, [graph] {
      return graph->m_stopping.load(std::memory_order_seq_cst) || graph->HasWork(kLevels - 1) || graph->ForkOpen();
    });
    graph->m_hooks.suspendStop(self);
    // A wake takes longer than a short loop runs: the work that woke it is often gone already, and the
    // next loop of the frame is near. The idle time counts from the wake, so the worker is there for it.
    idleSince = NowMicros();
  }
  graph->m_hooks.workerStop(self);
  t_workerIndex = 0;
}

void TaskGraph::Rest() { g_restAt.store(NowMicros(), std::memory_order_relaxed); }

bool TaskGraph::AttachThread() {
  TaskGraph* graph = g_taskGraph;
  if (!graph) return false;
  if (t_workerIndex >= 1 && t_workerIndex <= kReservedSlots) return true;
  if (t_workerIndex != 0) return false;  // a worker has its own slot
  for (u32 i = 1; i <= kReservedSlots; ++i) {
    u32 expected = kSlotFree;
    if (graph->m_slots[i].state.compare_exchange_strong(expected, kSlotInUse, std::memory_order_acq_rel)) {
      graph->m_attached.fetch_add(1, std::memory_order_relaxed);
      t_workerIndex = i;
      return true;
    }
  }
  return false;
}

void TaskGraph::DetachThread() {
  TaskGraph* graph = g_taskGraph;
  const u32 index = t_workerIndex;
  if (!graph || index < 1 || index > kReservedSlots) return;
  graph->m_slots[index].state.store(kSlotFree, std::memory_order_release);
  graph->m_attached.fetch_sub(1, std::memory_order_relaxed);
  t_workerIndex = 0;
}

u32 TaskGraph::CurrentWorkerIndex() { return t_workerIndex; }

bool TaskGraph::HasWork(u32 maxLevel) const {
  for (u32 level = 0; level <= maxLevel && level < kLevels; ++level)
    if (m_queued[level].load(std::memory_order_seq_cst) > 0) return true;
  return false;
}

bool TaskGraph::FindWork(u32 self, u32 maxLevel, Piece& out) {
  if (maxLevel >= kLevels) maxLevel = kLevels - 1;
  for (u32 level = 0; level <= maxLevel; ++level) {
    std::atomic<i32>& queued = m_queued[level];
    // An empty level costs one read, not a pass over every slot.
    if (queued.load(std::memory_order_relaxed) <= 0) continue;
    if (self < m_slotCount && m_slots[self].queues[level].PopNewest(out, queued)) return true;
    for (u32 k = 1; k < m_slotCount; ++k) {
      const u32 other = (self + k) % m_slotCount;
      if (m_slots[other].queues[level].TakeOldest(out, queued)) return true;
    }
  }
  return false;
}

void TaskGraph::RunPiece(const Piece& piece, u32 workerIndex) {
  ParallelForTask* task = piece.task;
  const u32 step = task->maximumPiece;
  for (u32 begin = piece.begin; begin < piece.end;) {
    const u32 end = piece.end - begin > step ? begin + step : piece.end;
    task->RunRange(ParallelForTask::MakeRange(begin, end), workerIndex);
    begin = end;
  }
  DropReference(task, workerIndex);
}

void TaskGraph::DropReference(GraphTask* task, u32 workerIndex) {
  const i32 before = task->pending.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before >= 2);
  if (before == 2) Complete(this, task, workerIndex);
}

void TaskGraph::Complete(TaskGraph* graph, GraphTask* task, u32 workerIndex) {
  GraphTaskDependent* node;
  {
    LockGuard<SpinLock> guard(g_dependentsLock);
    node = task->dependents;
    task->dependents = nullptr;
    task->pending.store(0, std::memory_order_seq_cst);
  }
  // The task may be gone from here on. Only waiters care; workers wait for pieces, not completions.
  if (graph) graph->WakeWaiters();
  while (node) {
    GraphTaskDependent* next = node->next;
    GraphTask* dependent = node->task;
    GlobalHeap::Free(node);
    // Read before the count moves: once another prerequisite's completion runs the dependent, its waiter
    // may free it.
    const u32 needed = dependent->prerequisitesNeeded;
    const u32 done = std::atomic_ref<u32>(dependent->prerequisitesDone).fetch_add(1, std::memory_order_acq_rel) + 1;
    if (done == needed) dependent->Run(graph, workerIndex);
    node = next;
  }
}

void TaskGraph::WakeWorkers(u32 count) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const i32 sleeping = m_sleepingWorkers.load(std::memory_order_seq_cst);
  if (sleeping <= 0 || count == 0) return;
  m_workerWord.fetch_add(1, std::memory_order_seq_cst);
  WordWake(m_workerWord, static_cast<i32>(count < u32(sleeping) ? count : u32(sleeping)));
}

void TaskGraph::WakeWaiters() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_sleepingWaiters.load(std::memory_order_seq_cst) <= 0) return;
  m_waiterWord.fetch_add(1, std::memory_order_seq_cst);
  WordWake(m_waiterWord, INT_MAX);
}

// The sleeper counts itself before it reads the word and tests `ready`; a waker publishes its work
// before it reads the count and bumps the word. Either the sleeper sees the work, or the waker sees
// the sleeper and the word has moved by the time the sleeper waits on it.
template <class Ready>
void TaskGraph::Sleep(std::atomic<i32>& sleepers, std::atomic<u32>& word, Ready ready) {
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const u32 seen = word.load(std::memory_order_seq_cst);
  if (!ready()) WordWait(word, seen);
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void TaskGraph::ParallelFor(TaskGraph* graph, ParallelForTask* task, u32 workerIndex) {
  CORE_CHECK(task != nullptr);
  const u32 count = task->jobCount;
  const u32 minimum = task->minimumGranularity ? task->minimumGranularity : 1;
  if (!graph) {
    // No graph: the whole range runs here as thread 0.
    task->maximumPiece = count > minimum ? count : minimum;
    if (count) task->RunRange(ParallelForTask::MakeRange(0, count), 0);
    const i32 before = task->pending.fetch_sub(1, std::memory_order_acq_rel);
    CORE_CHECK(before == 2);
    Complete(nullptr, task, 0);
    return;
  }
  CORE_CHECK(workerIndex < graph->m_slotCount);
  const u32 processors = graph->m_workerCount ? graph->m_workerCount : 1;
  const u32 share = count / processors;
  const u32 piece = share > minimum ? share : minimum;
  task->maximumPiece = piece;
  const u32 level = task->level < 0 ? 0 : (task->level >= i32(kLevels) ? kLevels - 1 : u32(task->level));
  Slot::Queue& queue = graph->m_slots[workerIndex].queues[level];
  u32 queued = 0;
  for (u32 begin = 0; begin < count;) {
    const u32 end = count - begin > piece ? begin + piece : count;
    task->pending.fetch_add(1, std::memory_order_relaxed);
    if (queue.Push(Piece{task, begin, end}, graph->m_queued[level])) {
      ++queued;
    } else {
      // Queue full: this piece runs here (it holds its reference until it is done).
      graph->RunPiece(Piece{task, begin, end}, workerIndex);
    }
    begin = end;
  }
  if (queued) {
    // A waiter that sleeps helps with any level it serves; new work may be its to run.
    graph->WakeWorkers(queued);
    graph->WakeWaiters();
  }
  graph->DropReference(task, workerIndex);
}

void TaskGraph::Submit(TaskGraph* graph, ParallelForTask* task) { ParallelFor(graph, task, t_workerIndex); }

u32 TaskGraph::ForkParticipant(u32 self) const {
  // The thread that forks is participant 0 (a worker that forks keeps its own share); worker k is k + 1.
  if (self >= kFirstWorkerSlot && self < m_slotCount) return self - kFirstWorkerSlot + 1;
  return 0;
}

bool TaskGraph::ForkOpen() const {
  const u64 sequence = m_forkSequence.load(std::memory_order_seq_cst);
  return (sequence & 1) == 0 && m_forkOpen.load(std::memory_order_seq_cst) && sequence / 2 != t_forkExhausted;
}

bool TaskGraph::ClaimForkChunk(u32 owner, u64 number, u32 width, bool fromTop, u32& bit) {
  std::atomic<u64>& word = m_forkSlots[owner].claimed;
  u64 seen = word.load(std::memory_order_acquire);
  for (;;) {
    const u64 held = seen >> kForkNumberShift;
    if (held > number) return false;  // that fork is over: this thread read an old one
    const u32 mask = held == number ? static_cast<u32>(seen & kForkLowMask) : 0u;
    const u32 free = ~mask & ((1u << width) - 1);
    if (!free) return false;
    // The owner works up from its first chunk; a thief takes the last, away from it.
    bit = fromTop ? static_cast<u32>(31 - __builtin_clz(free)) : static_cast<u32>(__builtin_ctz(free));
    const u64 next = ForkWord(number, mask | (1u << bit));
    if (word.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

bool TaskGraph::RunForkChunks(u32 self) {
  u64 sequence;
  ParallelForTask* task;
  u32 count, chunks;
  for (;;) {
    // The acquire of the published sequence is what orders the task's own fields before its chunks.
    sequence = m_forkSequence.load(std::memory_order_acquire);
    if ((sequence & 1) != 0 || sequence / 2 == t_forkExhausted || !m_forkOpen.load(std::memory_order_acquire))
      return false;
    // Each read an acquire: a field of a newer fork brings the odd sequence of its writing with it.
    task = m_forkTask.load(std::memory_order_acquire);
    count = m_forkCount.load(std::memory_order_acquire);
    chunks = m_forkChunks.load(std::memory_order_acquire);
    if (m_forkSequence.load(std::memory_order_relaxed) == sequence) break;  // the fields are that fork's
  }
  const u64 number = sequence / 2;
  const u32 participants = m_workerCount + 1;
  const u32 me = ForkParticipant(self);
  bool ran = false;
  for (u32 k = 0; k < participants; ++k) {
    const u32 owner = (me + k) % participants;
    const u32 width = HomeCount(owner, participants, chunks);
    u32 bit;
    while (width && ClaimForkChunk(owner, number, width, k != 0, bit)) {
      const u32 chunk = owner + bit * participants;
      const u32 begin = ChunkEdge(chunk, chunks, count);
      const u32 end = ChunkEdge(chunk + 1, chunks, count);
      task->RunRange(ParallelForTask::MakeRange(begin, end), self);
      std::atomic<u64>& done = m_forkSlots[me].done;
      const u64 was = done.load(std::memory_order_relaxed);
      const u64 before = (was >> kForkNumberShift) == number ? (was & kForkLowMask) : 0u;
      done.store(ForkWord(number, before + (end - begin)), std::memory_order_release);
      ran = true;
    }
  }
  t_forkExhausted = number;
  return ran;
}

void TaskGraph::ForkJoin(TaskGraph* graph, ParallelForTask* task) {
  CORE_CHECK(task != nullptr);
  const u32 self = t_workerIndex;
  const u32 count = task->jobCount;
  const u32 minimum = task->minimumGranularity ? task->minimumGranularity : 1;
  if (!graph || graph->m_workerCount == 0 || count <= minimum) {
    // Nobody to share with, or one chunk: it runs here.
    task->maximumPiece = count > minimum ? count : minimum;
    if (count) task->RunRange(ParallelForTask::MakeRange(0, count), self);
    const i32 before = task->pending.fetch_sub(1, std::memory_order_acq_rel);
    CORE_CHECK(before == 2);
    Complete(graph, task, self);
    return;
  }
  bool expected = false;
  if (count >= kForkMaxJobs || !graph->m_forkBusy.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    ParallelFor(graph, task, self);
    Wait(graph, task, task->level);
    return;
  }
  const u32 participants = graph->m_workerCount + 1;
  u32 chunks = 2 * participants;
  if (chunks > count / minimum) chunks = count / minimum;
  task->maximumPiece = (count + chunks - 1) / chunks;
  // An odd sequence while the fields change; the fork's number is the even one after, halved.
  const u64 sequence = graph->m_forkSequence.load(std::memory_order_relaxed);
  graph->m_forkSequence.store(sequence + 1, std::memory_order_relaxed);
  graph->m_forkTask.store(task, std::memory_order_release);
  graph->m_forkCount.store(count, std::memory_order_release);
  graph->m_forkChunks.store(chunks, std::memory_order_release);
  graph->m_forkOpen.store(true, std::memory_order_release);
  graph->m_forkSequence.store(sequence + 2, std::memory_order_seq_cst);
  const u64 number = (sequence + 2) / 2;
  graph->WakeWorkers(chunks - 1);
  // The caller is one of the threads; then it waits only for chunks running elsewhere.
  graph->RunForkChunks(self);
  const i64 idleSince = NowMicros();
  for (;;) {
    u32 done = 0;
    for (u32 p = 0; p < participants; ++p) {
      const u64 word = graph->m_forkSlots[p].done.load(std::memory_order_acquire);
      if ((word >> kForkNumberShift) == number) done += static_cast<u32>(word & kForkLowMask);
    }
    if (done == count) break;
    if (!IdleRound(idleSince)) sched_yield();  // a worker that lost its core may need this one
  }
  graph->m_forkOpen.store(false, std::memory_order_relaxed);
  graph->m_forkBusy.store(false, std::memory_order_release);
  const i32 before = task->pending.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before == 2);
  Complete(graph, task, self);
}

namespace {
class SubmittedJob final : public WorkerJob {
 public:
  SubmittedJob(WorkerJob* job, GraphEvent* event) : m_job(job), m_event(event) {}
  void Run() override {
    WorkerJob* job = m_job;
    GraphEvent* event = m_event;
    this->~SubmittedJob();
    GlobalHeap::Free(this);
    job->Run();
    if (event) {
      GraphEvent::DispatchSubsequents(event);
      GraphEvent::Release(event);
    }
  }

 private:
  WorkerJob* m_job;
  GraphEvent* m_event;
};
}  // namespace

void TaskGraph::Submit(WorkerJob* job, GraphEvent* event) {
  CORE_CHECK(job != nullptr);
  WorkerPool::Post(0, new (GlobalHeap::Alloc(sizeof(SubmittedJob))) SubmittedJob(job, event));
}

void TaskGraph::Wait(TaskGraph* graph, GraphTask* task, i32 level) {
  if (!graph) {
    // Nothing can run it here: the work ran inline or on another thread.
    while (task && task->pending.load(std::memory_order_acquire) != 0) sched_yield();
    return;
  }
  const u32 self = t_workerIndex;
  i32 top = level;
  if (task && task->level > top) top = task->level;
  const u32 maxLevel = top < 0 ? 0 : (top >= i32(kLevels) ? kLevels - 1 : u32(top));
  Piece piece;
  if (!task) {
    if (graph->FindWork(self, maxLevel, piece)) graph->RunPiece(piece, self);
    return;
  }
  if (task->pending.load(std::memory_order_acquire) == 0) return;
  graph->m_hooks.waitStart(self);
  i64 idleSince = NowMicros();
  while (task->pending.load(std::memory_order_acquire) != 0) {
    if (graph->FindWork(self, maxLevel, piece)) {
      graph->RunPiece(piece, self);
      idleSince = NowMicros();
      continue;
    }
    if (IdleRound(idleSince)) continue;
    task->sleepingWaiters.fetch_add(1, std::memory_order_relaxed);
    graph->Sleep(graph->m_sleepingWaiters, graph->m_waiterWord,
                 [&] { return task->pending.load(std::memory_order_seq_cst) == 0 || graph->HasWork(maxLevel); });
    task->sleepingWaiters.fetch_sub(1, std::memory_order_relaxed);
  }
  graph->m_hooks.waitStop(self);
}

bool TaskGraph::AddDependent(GraphTask* prerequisite, GraphTask* dependent) {
  CORE_CHECK(prerequisite && dependent && prerequisite != dependent);
  {
    LockGuard<SpinLock> guard(g_dependentsLock);
    if (prerequisite->pending.load(std::memory_order_acquire) != 0) {
      auto* node = static_cast<GraphTaskDependent*>(GlobalHeap::Alloc(sizeof(GraphTaskDependent)));
      node->task = dependent;
      node->linked = 1;
      node->next = prerequisite->dependents;
      prerequisite->dependents = node;
      return true;
    }
  }
  const u32 needed = dependent->prerequisitesNeeded;
  const u32 done = std::atomic_ref<u32>(dependent->prerequisitesDone).fetch_add(1, std::memory_order_acq_rel) + 1;
  if (done == needed) dependent->Run(g_taskGraph, t_workerIndex);
  return false;
}

u32 TaskGraphWorkerCount(u32 cores, u32 logicalProcessors, bool useSmt, i32* computed) {
  i32 n = static_cast<i32>(cores) - 1;
  if (useSmt && logicalProcessors > cores) n = static_cast<i32>(logicalProcessors) - 2;
  if (computed) *computed = n;
  if (n < 3) return 1;
  const i32 workers = n - 2;
  return static_cast<u32>(workers < 2 ? 2 : (workers > 32 ? 32 : workers));
}
