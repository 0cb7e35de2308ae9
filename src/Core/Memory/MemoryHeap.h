// Base of the engine's own heaps and the process registry that memory reports read.
//
// A `MemoryHeap` keeps its statistics record and a one-byte lock for them; derived heaps decide what
// the lock guards. At most 32 heaps are registered at a time (registration appends; removal moves the
// last entry into the gap). The registry has its own lock and may be used from any thread; a heap must
// be unregistered before it is destroyed.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

struct MemoryHeapStats {
  u64 bytesInUse = 0;
  u64 peakBytesInUse = 0;
  u64 overheadBytes = 0;  // committed but not in use
  u64 peakReservedBytes = 0;
  u64 committedBytes = 0;
  u64 reservedBytes = 0;
  u32 allocCount = 0;
  u32 freeCount = 0;
  f64 lastAllocTime = 0;  // seconds of the engine clock
  f64 lastFreeTime = 0;
};

// Receives what a heap's VisitBlocks walks.
class MemoryVisitor {
 public:
  virtual ~MemoryVisitor() = default;
  // A region the heap manages: (start, size, 0, 0).
  virtual void Region(const void* start, u64 size, u64 reserved0, u64 reserved1) = 0;
  // One allocation; stackHandle points at the block's stack-trace handle, whose value -1 is none.
  virtual void Allocation(const void* block, u64 size, u16 tag, u64 reserved0, u64 reserved1,
                          const u32* stackHandle) = 0;
};

class MemoryHeap {
 public:
  explicit MemoryHeap(const char* name) : m_name(name ? name : "") {}
  virtual ~MemoryHeap() = default;
  MemoryHeap(const MemoryHeap&) = delete;
  MemoryHeap& operator=(const MemoryHeap&) = delete;

  // The slot after the destructor does nothing for every heap.
  virtual void Unused() {}
  virtual void VisitBlocks(MemoryVisitor& visitor) { (void)visitor; }
  // Returns unused memory to the system where the heap can.
  virtual void Trim() {}
  // Brings m_stats up to date.
  virtual void CollectStats() {}

  const char* Name() const { return m_name; }
  // A copy taken under the heap's lock.
  MemoryHeapStats Stats();

 protected:
  SpinLock m_lock;
  MemoryHeapStats m_stats;
  const char* m_name;
};

namespace MemoryHeaps {
constexpr u32 kMaxHeaps = 32;

// False (and nothing registered) when the heap is already listed or the list is full.
bool Register(MemoryHeap* heap);
// Nothing when the heap is not listed.
void Unregister(MemoryHeap* heap);
u32 Count();

struct Entry {
  const char* name;
  MemoryHeapStats stats;
};
// Calls CollectStats on each heap and copies name and statistics in registration order; at most
// `capacity` entries; returns how many were written.
u32 CollectStats(Entry* out, u32 capacity);
// Collects every heap and adds them up: bytes in use, overhead, committed, reserved, allocations and
// frees are summed; the peaks are 0 (a sum of peaks means nothing); the times are the latest.
MemoryHeapStats Sum();
// Trims every heap (after a level is loaded or released).
void TrimAll();
}  // namespace MemoryHeaps
