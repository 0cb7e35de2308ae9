// The transport's three allocation functions (allocate, reallocate, free). Every block of the
// reliable-UDP transport goes through them; they start as the C runtime heap's and may be replaced
// once, before the first peer exists, by the engine's global heap. Freed blocks of up to 4 KiB are kept
// by size class for the next request (a bounded amount per class), so that a steady flow of
// datagrams takes nothing from the heap; blocks come only from Alloc or Realloc here and go back
// only through Free.
//
// Threads: the functions are called from every transport thread; replacing them is not synchronised
// and must happen while no transport object is alive.
#pragma once
#include <new>
#include <utility>

#include "Core/Base/Types.h"

namespace RelNet {

using AllocFunction = void* (*)(size_t size, const char* file, int line);
using ReallocFunction = void* (*)(void* block, size_t size, const char* file, int line);
using FreeFunction = void (*)(void* block, const char* file, int line);

// Null arguments keep the current function.
void SetAllocationFunctions(AllocFunction alloc, ReallocFunction realloc, FreeFunction free);
// The game's network system: GlobalHeap::AllocTagged, Realloc and FreeTagged; once per process.
void InstallEngineAllocator();

// How many times the transport asked the functions in place for memory (allocations and
// reallocations), from every thread: what its kept blocks did not serve.
u64 HeapCalls();
// Room kept for `blocks` blocks of the size class of `bytes`, counting those kept already, so that a
// later high of that many more takes no heap block; the blocks taken now.
u32 KeepRoomFor(size_t bytes, u32 blocks);

void* Alloc(size_t size, const char* file, int line);
void* Realloc(void* block, size_t size, const char* file, int line);
void Free(void* block, const char* file, int line);

template <class T, class... A>
T* New(const char* file, int line, A&&... args) {
  void* p = Alloc(sizeof(T), file, line);
  if (!p) return nullptr;
  return new (p) T(std::forward<A>(args)...);
}

template <class T>
void Delete(T* p, const char* file, int line) {
  if (!p) return;
  p->~T();
  Free(p, file, line);
}

}  // namespace RelNet

#define REL_ALLOC(n) ::RelNet::Alloc((n), __FILE__, __LINE__)
#define REL_REALLOC(p, n) ::RelNet::Realloc((p), (n), __FILE__, __LINE__)
#define REL_FREE(p) ::RelNet::Free((p), __FILE__, __LINE__)
#define REL_NEW(T, ...) ::RelNet::New<T>(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define REL_DELETE(p) ::RelNet::Delete((p), __FILE__, __LINE__)
