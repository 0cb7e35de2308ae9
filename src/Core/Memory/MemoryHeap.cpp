/*
 * Keeps the registered heaps in a fixed array, packed at the front, and runs statistics and
 * trimming over them. The reports hold the registry lock throughout and take each heap's own lock
 * inside it through Stats. Code that holds a heap's m_lock must therefore not call into the
 * registry, or two threads can end up waiting for each other.
 */
#include "Core/Memory/MemoryHeap.h"

namespace {

// Calls into heaps happen under this lock, so a heap cannot be unregistered and destroyed mid-call.
struct Registry {
  CriticalSection lock{500};
  MemoryHeap* heaps[MemoryHeaps::kMaxHeaps] = {};
  u32 count = 0;
};

Registry& Get() {
  // Allocated once and not deleted, so heaps destroyed during program exit can still unregister.
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

MemoryHeapStats MemoryHeap::Stats() {
  LockGuard<SpinLock> g(m_lock);
  return m_stats;
}

namespace MemoryHeaps {

bool Register(MemoryHeap* heap) {
  if (!heap) return false;
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  for (u32 i = 0; i < r.count; ++i) {
    if (r.heaps[i] == heap) return false;
  }
  if (r.count == kMaxHeaps) return false;
  r.heaps[r.count++] = heap;
  return true;
}

void Unregister(MemoryHeap* heap) {
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  for (u32 i = 0; i < r.count; ++i) {
    if (r.heaps[i] == heap) {
      // Removing A from A, B, C leaves C, B. If the heap is itself the last entry, it is copied
      // onto itself and then cleared.
      r.heaps[i] = r.heaps[--r.count];
      r.heaps[r.count] = nullptr;
      return;
    }
  }
}

u32 Count() {
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  return r.count;
}

u32 CollectStats(Entry* out, u32 capacity) {
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  u32 n = 0;
  for (u32 i = 0; i < r.count && n < capacity; ++i) {
    // Has to come first, since Stats copies whatever m_stats holds.
    r.heaps[i]->CollectStats();
    out[n].name = r.heaps[i]->Name();
    out[n].stats = r.heaps[i]->Stats();
    ++n;
  }
  return n;
}

MemoryHeapStats Sum() {
  MemoryHeapStats sum;
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  for (u32 i = 0; i < r.count; ++i) {
    r.heaps[i]->CollectStats();
    const MemoryHeapStats s = r.heaps[i]->Stats();
    sum.bytesInUse += s.bytesInUse;
    sum.overheadBytes += s.overheadBytes;
    sum.committedBytes += s.committedBytes;
    sum.reservedBytes += s.reservedBytes;
    sum.allocCount += s.allocCount;
    sum.freeCount += s.freeCount;
    if (s.lastAllocTime > sum.lastAllocTime) sum.lastAllocTime = s.lastAllocTime;
    if (s.lastFreeTime > sum.lastFreeTime) sum.lastFreeTime = s.lastFreeTime;
  }
  return sum;
}

void TrimAll() {
  Registry& r = Get();
  LockGuard<CriticalSection> g(r.lock);
  for (u32 i = 0; i < r.count; ++i) r.heaps[i]->Trim();
}

}  // namespace MemoryHeaps
