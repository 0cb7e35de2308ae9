// Blocks on cache lines of their own (64-byte aligned, sizes rounded up to whole lines), for the lists
// that every pre-update clears and refills. Cars' pre-updates run on different threads, and small
// blocks from the heap sit side by side: two cars' lists on one line would make each write move the
// line between cores.
// Freed blocks of a few lines are kept for the next block of their size: cars die and respawn all
// battle, and each car's records (running-gear units and their lists, the car's own running-gear and
// hull records) come back in the same sizes, so a respawn takes them from here rather than the heap.
#pragma once
#include <cstddef>
#include <new>

#include "Core/Base/Types.h"

class IAllocator;

namespace VehicleInternal {
IAllocator* LineAllocator();
// How many freed blocks of `size` bytes (rounded up to whole lines) the line allocator keeps now.
u32 LineBlocksKept(size_t size);
// The largest block, in bytes, whose freed copies are kept.
size_t LineBlocksKeptUpTo();

// Room made ahead (at load) for `count` blocks of `lines` lines in use at once beyond those in use now:
// that many are taken (kept ones first, then the heap) and given back together, so that at least that
// many are kept (up to the kept bound). Returns the blocks taken and given back.
u32 KeepLineBlocks(u32 lines, u32 count);

void* LineAllocate(size_t size, size_t alignment);
void LineFree(void* block, size_t size, size_t alignment);

// While one lives, the line blocks of kept sizes that its thread takes and gives back are counted by
// line count: the most held at once of each size is what that stretch of work (a car's build) needs
// from the kept blocks. Tallies nest; only the innermost counts.
class LineDrawTally {
 public:
  static constexpr u32 kSizes = 32;  // the kept sizes: 1 to 32 lines
  LineDrawTally();
  ~LineDrawTally();
  LineDrawTally(const LineDrawTally&) = delete;
  LineDrawTally& operator=(const LineDrawTally&) = delete;
  // The most blocks of `lines` lines held at once since the tally began.
  u32 Peak(u32 lines) const { return lines >= 1 && lines <= kSizes ? m_peak[lines - 1] : 0; }
  // Blocks of `lines` lines taken less those given back since the tally began (below 0 when it gave
  // back blocks taken before it).
  i32 Held(u32 lines) const { return lines >= 1 && lines <= kSizes ? m_held[lines - 1] : 0; }
  void OnTake(u32 lines);
  void OnGive(u32 lines);

 private:
  i32 m_held[kSizes] = {};
  u32 m_peak[kSizes] = {};
  LineDrawTally* m_outer = nullptr;
};

// A base for objects made and destroyed with every car (its running-gear units): their blocks come
// from the line allocator, so a respawn reuses the ones the last car of that kind gave back.
struct LineAllocated {
  static void* operator new(size_t size) { return LineAllocate(size, alignof(std::max_align_t)); }
  static void* operator new(size_t size, std::align_val_t alignment) {
    return LineAllocate(size, static_cast<size_t>(alignment));
  }
  static void operator delete(void* block, size_t size) { LineFree(block, size, alignof(std::max_align_t)); }
  static void operator delete(void* block, size_t size, std::align_val_t alignment) {
    LineFree(block, size, static_cast<size_t>(alignment));
  }
};
}  // namespace VehicleInternal
