#include "Net/RelNet/RelAlloc.h"

#include <atomic>
#include <cstdlib>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/SizeClassCache.h"

namespace RelNet {
namespace {

void* RuntimeAlloc(size_t size, const char*, int) { return std::malloc(size); }
void* RuntimeRealloc(void* block, size_t size, const char*, int) { return std::realloc(block, size); }
void RuntimeFree(void* block, const char*, int) { std::free(block); }

void* HeapRealloc(void* block, size_t size, const char*, int) { return GlobalHeap::Realloc(block, size); }

AllocFunction g_alloc = &RuntimeAlloc;
ReallocFunction g_realloc = &RuntimeRealloc;
FreeFunction g_free = &RuntimeFree;
std::atomic<bool> g_engineInstalled{false};

void* CacheHeapAlloc(size_t bytes) { return g_alloc(bytes, __FILE__, __LINE__); }
void* CacheHeapRealloc(void* block, size_t bytes) { return g_realloc(block, bytes, __FILE__, __LINE__); }
void CacheHeapFree(void* block) { g_free(block, __FILE__, __LINE__); }

// Every datagram takes blocks (its payload, its commands' copies) and gives them back a moment later,
// often on another thread: they are kept by size class for the next ones, a shelf per thread.
constinit SizeClassCache g_cache(SizeClassCache::Heap{&CacheHeapAlloc, &CacheHeapRealloc, &CacheHeapFree}, true);

}  // namespace

void SetAllocationFunctions(AllocFunction alloc, ReallocFunction realloc, FreeFunction free) {
  // The kept blocks came from the functions in place: they go back to them first.
  g_cache.GiveBack();
  if (alloc) g_alloc = alloc;
  if (realloc) g_realloc = realloc;
  if (free) g_free = free;
}

void InstallEngineAllocator() {
  CORE_CHECK(!g_engineInstalled.exchange(true));
  SetAllocationFunctions(&GlobalHeap::AllocTagged, &HeapRealloc, &GlobalHeap::FreeTagged);
}

u64 HeapCalls() { return g_cache.HeapCalls(); }

u32 KeepRoomFor(size_t bytes, u32 blocks) { return g_cache.ReserveUpTo(bytes, blocks); }

void* Alloc(size_t size, const char*, int) { return g_cache.Allocate(size); }
void* Realloc(void* block, size_t size, const char*, int) { return g_cache.Reallocate(block, size); }
void Free(void* block, const char*, int) { g_cache.Free(block); }

}  // namespace RelNet
