// Virtual memory straight from the operating system, and the core arena.
//
// `VirtualMemory` maps whole regions (granularity 65,536 bytes, so every region starts on such a
// boundary unless a larger alignment is asked). Regions are remembered so that a pointer anywhere inside
// one releases the whole region. Any thread may call it. A request that cannot be met at all ends the
// process through the out-of-memory report.
//
// `CoreArena` is a fixed static region for permanent core objects (thread records and the like): bump
// allocation under a one-byte spin lock, nothing is ever freed, null once the region is used up.
#pragma once
#include "Core/Base/Types.h"

enum VirtualMemoryFlags : u32 {
  kVirtualMemoryAligned = 1,  // placed at the requested alignment (the aligned arena)
  kVirtualMemoryCommit = 2,   // reserve and commit; without it the region is reserved only (no access)
  // Reserved pages read as zeros instead of trapping (writes still trap until committed); no memory
  // backs them until a committed page is written.
  kVirtualMemoryReadable = 4,
  // Asks for 2 MiB pages where a committed range covers them (fewer address translations for a
  // large table read at random); the system may give small ones.
  kVirtualMemoryLargePages = 8,
};

struct VirtualMemoryRequest {
  void* addressHint = nullptr;  // tried first when given; used only when the region fits there exactly
  size_t size = 0;
  size_t alignment = 0;  // a power of two; below the granularity the granularity serves
  u32 flags = kVirtualMemoryCommit;
};

namespace VirtualMemory {
constexpr size_t kGranularity = 65536;

// Null for a zero size; never null otherwise.
void* Allocate(const VirtualMemoryRequest& request);
// Releases the region that holds ptr (a pointer inside it releases its base). Nothing for null; a
// pointer that lies in no region is a broken invariant.
void Free(void* ptr, size_t size);
size_t RoundUp(size_t size);
// Makes reserved pages usable / returns their memory to the system (the range stays reserved, and
// reads as zeros again in a readable region).
bool Commit(void* ptr, size_t size);
void Decommit(void* ptr, size_t size);
// Bytes in regions currently mapped.
u64 TotalBytes();
}  // namespace VirtualMemory

namespace CoreArena {
constexpr size_t kCapacity = 1 << 20;
// 16-byte aligned; null when the region is exhausted.
void* Alloc(size_t size);
size_t BytesUsed();
}  // namespace CoreArena
