// Blocks for object pools whose objects are read at random (entities found through their handles).
//
// The blocks are cut from 2 MiB chunks of virtual memory asked for on large pages, so that a random read
// costs fewer address translations than on the heap's small pages. Every pool that takes its blocks here
// shares the chunks, so a pool with a few objects costs one block, not a chunk. A block given back is
// handed out again, to any pool; chunks stay until the process ends. Any thread may call it.
#pragma once
#include "Core/Memory/Allocator.h"

class LargePageBlocks final : public IAllocator {
 public:
  static constexpr size_t kChunkBytes = size_t(2) << 20;
  // The largest block an object pool picks by itself.
  static constexpr size_t kBlockBytes = size_t(128) << 10;

  // A block of kBlockBytes, aligned to kBlockBytes, for any request up to that size and alignment; a
  // larger one is a broken invariant. Never null (out of memory ends the process).
  void* Allocate(size_t size, size_t alignment) override;
  // Nothing for null.
  void Free(void* block, size_t size, size_t alignment) override;

  // The one process-wide source.
  static LargePageBlocks* Get();

  static u64 ChunkCount();
  static u64 FreeBlockCount();
};
