// Per-thread temporary memory in 64 KB pages. A `TempMemoryScope` is opened and closed on one thread,
// scopes nest (closed in reverse order), and closing one returns everything allocated since it opened:
// overflow blocks are freed and the pages taken after its mark go back to the global heap (the thread
// keeps its first page for the next scope). No destructors run.
//
// Requests up to kMaxPageAllocation bytes come from the pages; larger ones are overflow blocks from the
// global heap. Allocating while no scope is open, closing scopes out of order or on another thread are
// broken invariants.
#pragma once
#include "Core/Memory/Allocator.h"

struct TempThreadState;

class TempMemoryScope {
 public:
  static constexpr size_t kPageSize = 65536;
  static constexpr size_t kMaxPageAllocation = 0xFF80;

  TempMemoryScope();
  ~TempMemoryScope();
  TempMemoryScope(const TempMemoryScope&) = delete;
  TempMemoryScope& operator=(const TempMemoryScope&) = delete;

  // The calling thread's temporary allocator; frees through it are no-ops.
  static IAllocator* Allocator();
  // Returns all of the calling thread's temporary memory (called when a thread ends; no scope may be
  // open).
  static void ReleaseThreadMemory();
  // Pages the calling thread holds now.
  static u32 ThreadPageCount();

 private:
  TempThreadState* m_state;
  void* m_page;      // page current when the scope opened (null: none yet)
  void* m_overflow;  // newest overflow block when the scope opened
  u32 m_offset;      // position in m_page
  u32 m_depth;       // nesting depth this scope opened at
};
