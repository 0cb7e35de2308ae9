// Per-thread temporary memory in 64 KB pages. A `TempMemoryScope` is opened and closed on one thread,
// scopes nest, and closing one returns everything allocated since it opened. No destructors run.
#pragma once
#include "Core/Memory/Allocator.h"

class TempMemoryScope {
 public:
  TempMemoryScope();
  ~TempMemoryScope();
  TempMemoryScope(const TempMemoryScope&) = delete;
  TempMemoryScope& operator=(const TempMemoryScope&) = delete;

  // The calling thread's temporary allocator; frees through it are no-ops.
  static IAllocator* Allocator();
  // Returns all of the calling thread's temporary memory (called when a thread ends).
  static void ReleaseThreadMemory();

 private:
  void* m_mark[4];
};
