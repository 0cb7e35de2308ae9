#include "Core/Memory/LargePageBlocks.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/MemoryInternal.h"
#include "Core/Memory/VirtualMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
constexpr size_t kBlocksPerChunk = LargePageBlocks::kChunkBytes / LargePageBlocks::kBlockBytes;

struct FreeBlock {
  FreeBlock* next;
};

struct State {
  SpinLock lock;
  FreeBlock* freeBlocks = nullptr;
  u8* chunk = nullptr;  // the chunk blocks are cut from, null before the first
  size_t cut = 0;       // blocks of it handed out
  u64 chunkCount = 0;
  u64 freeCount = 0;
};
// Constant-initialised and never destroyed, so pools torn down at exit still find it.
constinit State g_state;
constinit LargePageBlocks g_source;

u8* NewChunk() {
  VirtualMemoryRequest request;
  request.size = LargePageBlocks::kChunkBytes;
  request.alignment = LargePageBlocks::kChunkBytes;
  request.flags = kVirtualMemoryCommit | kVirtualMemoryLargePages;
  auto* chunk = static_cast<u8*>(VirtualMemory::Allocate(request));
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker does not look into mapped memory by itself, and pooled objects hold heap pointers.
  __lsan_register_root_region(chunk, LargePageBlocks::kChunkBytes);
#endif
  return chunk;
}
}  // namespace

void* LargePageBlocks::Allocate(size_t size, size_t alignment) {
  CORE_CHECK(size <= kBlockBytes && alignment <= kBlockBytes);
  LockGuard<SpinLock> g(g_state.lock);
  if (FreeBlock* block = g_state.freeBlocks) {
    g_state.freeBlocks = block->next;
    --g_state.freeCount;
    return block;
  }
  if (!g_state.chunk || g_state.cut == kBlocksPerChunk) {
    g_state.chunk = NewChunk();
    g_state.cut = 0;
    ++g_state.chunkCount;
  }
  return g_state.chunk + kBlockBytes * g_state.cut++;
}

void LargePageBlocks::Free(void* block, size_t, size_t) {
  if (!block) return;
  CORE_CHECK((reinterpret_cast<uintptr_t>(block) & (kBlockBytes - 1)) == 0);
  MEMORY_UNPOISON(block, sizeof(FreeBlock));
  LockGuard<SpinLock> g(g_state.lock);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = g_state.freeBlocks;
  g_state.freeBlocks = b;
  ++g_state.freeCount;
}

LargePageBlocks* LargePageBlocks::Get() { return &g_source; }

u64 LargePageBlocks::ChunkCount() {
  LockGuard<SpinLock> g(g_state.lock);
  return g_state.chunkCount;
}

u64 LargePageBlocks::FreeBlockCount() {
  LockGuard<SpinLock> g(g_state.lock);
  return g_state.freeCount;
}
