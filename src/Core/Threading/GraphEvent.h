// Task-graph events: pooled, reference-counted completion events that tasks, other events and
// threads wait on.
//
// The 64-bit state word holds the head of a lock-free list of waiters (bits 0-25, an index into the
// waiter-node table), the signalled bit (26) and a change counter (bits 27-63) that keeps
// compare-exchanges from mistaking a reused head. An event is signalled once, by
// `DispatchSubsequents`, which whoever brings the pending count to 0 calls (`AddPending` does it).
// The pending count may be negative for a while: work may finish before the expected completions are
// added. Events come from the "GraphEventPool" (per-thread caches, batches of 32) and go back there
// with their last reference. Any thread may use an event it holds a reference to.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

class SmallTask;
namespace Threading {
class Event;
}

struct GraphEvent {
  static constexpr u64 kHeadMask = (u64(1) << 26) - 1;
  static constexpr u64 kSignalledBit = u64(1) << 26;
  static constexpr u32 kCounterShift = 27;

  std::atomic<u64> state{0};
  std::atomic<i32> pending{0};
  std::atomic<i32> refs{0};

  // An unsignalled event with that pending count and one reference (the caller's).
  static void Create(GraphEvent*& out, i32 pendingCount = 0);
  static GraphEvent* Create(i32 pendingCount = 0);

  // Attaches a waiter without locks. False (nothing attached) when the event is already signalled:
  // the caller then runs or queues the task itself, or counts the dependency as met.
  // A task waiter has its prerequisite count lowered at dispatch and is queued at 0.
  static bool AddSubsequent(GraphEvent* event, SmallTask* task);
  // An event waiter has its pending count lowered by one at dispatch (the caller raised it); the
  // leader keeps a reference to it while attached.
  static bool AddSubsequent(GraphEvent* event, GraphEvent* follower);
  // A thread event waiter is signalled at dispatch.
  static bool AddSubsequent(GraphEvent* event, Threading::Event* threadEvent);

  // Marks the event signalled and hands every waiter on; a second call does nothing.
  static void DispatchSubsequents(GraphEvent* event);
  // Adds delta to the pending count; dispatches when the sum is 0.
  static void AddPending(GraphEvent* event, i32 delta);
  // Raises the follower's pending count and attaches it; counted as met at once when the leader is
  // already signalled. The follower is signalled when the leader is (and its other counts are in).
  static void Chain(GraphEvent* follower, GraphEvent* leader);

  static void AddRef(GraphEvent* event, i32 n = 1);
  // Drops n references; at 0 the event goes back to the pool. Releasing the last reference of an
  // event that still has waiters is a broken invariant (nobody could signal it any more).
  static void Release(GraphEvent* event, i32 n = 1);

  // Returns at once when signalled; else blocks the calling thread on a pooled thread event.
  static void Wait(GraphEvent* event);

  bool IsSignalled() const { return (state.load(std::memory_order_acquire) & kSignalledBit) != 0; }

  // Waiter nodes in use (for tests and reports).
  static u32 WaiterNodesInUse();
};
