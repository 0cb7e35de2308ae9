#include "Net/RelNet/RelAlloc.h"

#include <atomic>
#include <cstdlib>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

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

}  // namespace

void SetAllocationFunctions(AllocFunction alloc, ReallocFunction realloc, FreeFunction free) {
  if (alloc) g_alloc = alloc;
  if (realloc) g_realloc = realloc;
  if (free) g_free = free;
}

void InstallEngineAllocator() {
  CORE_CHECK(!g_engineInstalled.exchange(true));
  SetAllocationFunctions(&GlobalHeap::AllocTagged, &HeapRealloc, &GlobalHeap::FreeTagged);
}

void* Alloc(size_t size, const char* file, int line) { return g_alloc(size, file, line); }
void* Realloc(void* block, size_t size, const char* file, int line) { return g_realloc(block, size, file, line); }
void Free(void* block, const char* file, int line) {
  if (block) g_free(block, file, line);
}

}  // namespace RelNet
