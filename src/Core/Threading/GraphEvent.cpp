/*
 * Keeps each event's waiters as a linked list of table nodes whose head index shares one atomic
 * word with the signalled bit. Attaching pushes a node by compare-exchange; dispatching swaps the
 * whole list out while setting the bit, so a waiter is either on the detached list or told that
 * the event is already signalled. Dispatch then walks the list, and a follower event whose count
 * reaches 0 is dispatched in turn. Nodes are recycled through a spin-locked free list, while the
 * event lists themselves take no lock.
 */
#include "Core/Threading/GraphEvent.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/BatchPool.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/WorkerPool.h"

namespace {

enum WaiterKind : u8 { kWaiterTask = 1, kWaiterEvent = 2, kWaiterThreadEvent = 3 };

// A node is on one list at a time, an event's waiters or the free list, and next serves both.
struct WaiterNode {
  void* target;
  u32 next;
  u8 kind;
};

// Waiter nodes are named by 26-bit indices (0 = none) so that a list head fits in the state word.
constexpr u32 kNodesPerPage = 4096;
constexpr u32 kNodeLimit = u32(1) << 26;
constexpr u32 kPageCount = kNodeLimit / kNodesPerPage;

std::atomic<WaiterNode*> g_nodePages[kPageCount];
SpinLock g_nodeLock;
u32 g_nodeFree = 0;
// Starts at 1 because index 0 means an empty list.
u32 g_nodeNext = 1;
u32 g_nodesInUse = 0;

// The pool is never destroyed: threads still running at exit keep their caches.
BatchPool& GraphEventPool() {
  static BatchPool* pool = new BatchPool(static_cast<u32>((sizeof(GraphEvent) + 15) & ~size_t(15)));
  return *pool;
}
thread_local BatchPoolCache t_graphEventCache(&GraphEventPool(), "GraphEventPool");

// Takes no lock, so the index must come from AllocNode. Index 5000 is entry 904 of page 1.
WaiterNode& NodeAt(u32 index) {
  WaiterNode* page = g_nodePages[index / kNodesPerPage].load(std::memory_order_acquire);
  return page[index % kNodesPerPage];
}

u32 AllocNode(WaiterKind kind, void* target) {
  u32 index;
  {
    LockGuard<SpinLock> guard(g_nodeLock);
    if (g_nodeFree) {
      index = g_nodeFree;
      g_nodeFree = NodeAt(index).next;
    } else {
      index = g_nodeNext++;
      CORE_CHECK(index < kNodeLimit);
      std::atomic<WaiterNode*>& page = g_nodePages[index / kNodesPerPage];
      if (!page.load(std::memory_order_relaxed)) {
        void* mem = GlobalHeap::Alloc(sizeof(WaiterNode) * kNodesPerPage);
        // The release pairs with the acquire in NodeAt, which also runs outside the lock.
        page.store(static_cast<WaiterNode*>(mem), std::memory_order_release);
      }
    }
    ++g_nodesInUse;
  }
  WaiterNode& node = NodeAt(index);
  node.target = target;
  node.kind = kind;
  node.next = 0;
  return index;
}

void FreeNode(u32 index) {
  LockGuard<SpinLock> guard(g_nodeLock);
  NodeAt(index).next = g_nodeFree;
  g_nodeFree = index;
  --g_nodesInUse;
}

bool Attach(GraphEvent* event, WaiterKind kind, void* target) {
  CORE_CHECK(event != nullptr);
  u64 s = event->state.load(std::memory_order_acquire);
  if (s & GraphEvent::kSignalledBit) return false;
  const u32 index = AllocNode(kind, target);
  WaiterNode& node = NodeAt(index);
  for (;;) {
    // Tested again on each pass, since a failed exchange reloads s and a dispatch may have come in
    // between. The node was never published, so it can be freed directly.
    if (s & GraphEvent::kSignalledBit) {
      FreeNode(index);
      return false;
    }
    node.next = static_cast<u32>(s & GraphEvent::kHeadMask);
    // The first waiter of a fresh event, in node 5, turns state 0 into counter 1 with head 5.
    const u64 next = ((s & ~GraphEvent::kHeadMask) + (u64(1) << GraphEvent::kCounterShift)) | index;
    if (event->state.compare_exchange_weak(s, next, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

}  // namespace

void GraphEvent::Create(GraphEvent*& out, i32 pendingCount) { out = Create(pendingCount); }

GraphEvent* GraphEvent::Create(i32 pendingCount) {
  GraphEvent* event = new (BatchPool::Allocate(t_graphEventCache)) GraphEvent();
  event->pending.store(pendingCount, std::memory_order_relaxed);
  event->refs.store(1, std::memory_order_release);
  return event;
}

bool GraphEvent::AddSubsequent(GraphEvent* event, SmallTask* task) {
  CORE_CHECK(task != nullptr);
  return Attach(event, kWaiterTask, task);
}

bool GraphEvent::AddSubsequent(GraphEvent* event, GraphEvent* follower) {
  CORE_CHECK(follower != nullptr && follower != event);
  // The reference is taken before attaching, because another thread may dispatch the leader and
  // drop that reference as soon as the node is visible.
  AddRef(follower);
  if (Attach(event, kWaiterEvent, follower)) return true;
  Release(follower);
  return false;
}

bool GraphEvent::AddSubsequent(GraphEvent* event, Threading::Event* threadEvent) {
  CORE_CHECK(threadEvent != nullptr);
  return Attach(event, kWaiterThreadEvent, threadEvent);
}

void GraphEvent::DispatchSubsequents(GraphEvent* event) {
  CORE_CHECK(event != nullptr);
  u64 s = event->state.load(std::memory_order_acquire);
  u64 next;
  do {
    if (s & kSignalledBit) return;
    // Clears the head, sets the bit and steps the counter in one exchange. Counter 1 with head 5
    // becomes counter 2, signalled, head 0.
    next = (((s & ~kHeadMask) | kSignalledBit) + (u64(1) << kCounterShift));
  } while (!event->state.compare_exchange_weak(s, next, std::memory_order_acq_rel, std::memory_order_acquire));
  // The list is detached: nobody else reaches these nodes any more.
  u32 index = static_cast<u32>(s & kHeadMask);
  // Runs from the newest waiter to the oldest and no longer touches the event.
  while (index) {
    WaiterNode& node = NodeAt(index);
    // The fields are copied first because FreeNode overwrites next and another thread may reuse
    // the node at once.
    const u32 following = node.next;
    const u8 kind = node.kind;
    void* target = node.target;
    FreeNode(index);
    switch (kind) {
      case kWaiterTask: SmallTask::PrerequisiteDone(static_cast<SmallTask*>(target)); break;
      case kWaiterEvent: {
        GraphEvent* follower = static_cast<GraphEvent*>(target);
        AddPending(follower, -1);
        Release(follower);
        break;
      }
      case kWaiterThreadEvent: Threading::Event::Signal(static_cast<Threading::Event*>(target)); break;
      default: CORE_TRAP();
    }
    index = following;
  }
}

void GraphEvent::AddPending(GraphEvent* event, i32 delta) {
  CORE_CHECK(event != nullptr);
  if (event->pending.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) DispatchSubsequents(event);
}

void GraphEvent::Chain(GraphEvent* follower, GraphEvent* leader) {
  // Raised before attaching: otherwise a dispatch in between could take the count from 0 to -1,
  // and this plain add would bring it back to 0 without signalling the follower.
  follower->pending.fetch_add(1, std::memory_order_acq_rel);
  if (!AddSubsequent(leader, follower)) AddPending(follower, -1);
}

void GraphEvent::AddRef(GraphEvent* event, i32 n) {
  CORE_CHECK(event != nullptr && n > 0);
  const i32 before = event->refs.fetch_add(n, std::memory_order_relaxed);
  // A count of 0 here means the event was already released, so callers must hold a reference.
  CORE_CHECK(before > 0);
}

void GraphEvent::Release(GraphEvent* event, i32 n) {
  if (!event) return;
  CORE_CHECK(n > 0);
  const i32 before = event->refs.fetch_sub(n, std::memory_order_acq_rel);
  CORE_CHECK(before >= n);
  if (before != n) return;
  CORE_CHECK((event->state.load(std::memory_order_acquire) & kHeadMask) == 0);
  event->~GraphEvent();
  // The block goes to the cache of the thread dropping the last reference, which need not be the
  // creator's.
  BatchPool::Free(t_graphEventCache, event);
}

void GraphEvent::Wait(GraphEvent* event) {
  CORE_CHECK(event != nullptr);
  if (event->IsSignalled()) return;
  Threading::Event* wake = Threading::Event::Acquire(0, "GraphEvent::Wait");
  // Blocks only if attached; when the event was signalled meanwhile, no wake would come.
  if (AddSubsequent(event, wake)) Threading::Event::Wait(wake);
  Threading::Event::Release(wake);
}

u32 GraphEvent::WaiterNodesInUse() {
  LockGuard<SpinLock> guard(g_nodeLock);
  return g_nodesInUse;
}
