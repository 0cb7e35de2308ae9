#include "Core/Memory/LargePageBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Core_Memory_LargePageBlocks_test {
namespace {

constexpr size_t kBlock = LargePageBlocks::kBlockBytes;
constexpr size_t kChunk = LargePageBlocks::kChunkBytes;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The flags the kernel keeps for the mapping that holds p ("hg": large pages asked for).
std::string VmFlagsOf(const void* p) {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return "";
  char line[512];
  bool inside = false;
  std::string flags;
  while (std::fgets(line, sizeof(line), f)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = Addr(p) >= start && Addr(p) < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(f);
  return flags;
}

// Takes every block waiting on the free list, so that what follows is cut from chunks.
std::vector<void*> DrainFreeBlocks() {
  std::vector<void*> taken;
  while (LargePageBlocks::FreeBlockCount() > 0) taken.push_back(LargePageBlocks::Get()->Allocate(kBlock, 16));
  return taken;
}

void GiveBack(const std::vector<void*>& blocks) {
  for (void* b : blocks) LargePageBlocks::Get()->Free(b, kBlock, 16);
}

TEST(LargePageBlocks, FreshBlocksAreCutInOrderFromLargePageChunks) {
  const std::vector<void*> drained = DrainFreeBlocks();
  IAllocator* source = LargePageBlocks::Get();
  const u64 chunksBefore = LargePageBlocks::ChunkCount();
  std::vector<void*> blocks;
  for (size_t i = 0; i < 2 * kChunk / kBlock; ++i) blocks.push_back(source->Allocate(kBlock, 16));

  std::set<uintptr_t> chunks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(Addr(blocks[i]) % kBlock, 0u) << i;
    std::memset(blocks[i], static_cast<int>(i), kBlock);  // committed and writable end to end
    chunks.insert(Addr(blocks[i]) & ~(kChunk - 1));
    // Within a chunk each block follows the one before it.
    if (i > 0 && (Addr(blocks[i]) & ~(kChunk - 1)) == (Addr(blocks[i - 1]) & ~(kChunk - 1))) {
      EXPECT_EQ(Addr(blocks[i]), Addr(blocks[i - 1]) + kBlock) << i;
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(static_cast<u8*>(blocks[i])[kBlock - 1], static_cast<u8>(i)) << "blocks overlap at " << i;
  // Two chunks' worth of blocks make two chunks; they span a third when the first came from the rest
  // of the chunk being cut before.
  EXPECT_EQ(LargePageBlocks::ChunkCount() - chunksBefore, 2u);
  EXPECT_EQ(chunks.size(), Addr(blocks[0]) % kChunk == 0 ? 2u : 3u);
  for (uintptr_t c : chunks) EXPECT_NE(VmFlagsOf(reinterpret_cast<void*>(c)).find(" hg"), std::string::npos);

  GiveBack(blocks);
  GiveBack(drained);
}

TEST(LargePageBlocks, AGivenBackBlockIsHandedOutAgainBeforeAnyNewOne) {
  IAllocator* source = LargePageBlocks::Get();
  // Any request up to a block's size and alignment gets a whole block.
  const std::pair<size_t, size_t> requests[] = {{1, 1}, {16384, 16}, {kBlock, 16}, {kBlock, kBlock}};
  for (auto [size, alignment] : requests) {
    void* a = source->Allocate(size, alignment);
    void* b = source->Allocate(size, alignment);
    EXPECT_NE(a, b);
    std::memset(a, 0x5A, kBlock);
    const u64 chunks = LargePageBlocks::ChunkCount();
    const u64 waiting = LargePageBlocks::FreeBlockCount();
    source->Free(a, size, alignment);
    EXPECT_EQ(LargePageBlocks::FreeBlockCount(), waiting + 1);
    EXPECT_EQ(source->Allocate(size, alignment), a) << size;
    EXPECT_EQ(LargePageBlocks::FreeBlockCount(), waiting);
    EXPECT_EQ(LargePageBlocks::ChunkCount(), chunks);
    source->Free(a, size, alignment);
    source->Free(b, size, alignment);
  }
  source->Free(nullptr, kBlock, 16);  // nothing
}

TEST(LargePageBlocks, APoolTakesItsBlocksHereAndGivesThemBack) {
  const u64 waiting = LargePageBlocks::FreeBlockCount();
  {
    ObjectPool pool("Test/LargePageBlocks", 416, 0, 0xFFFF, 16, LargePageBlocks::Get());
    EXPECT_EQ(pool.BlockSize(), kBlock);
    std::vector<void*> objects;
    for (int i = 0; i < 1000; ++i) objects.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 4u);  // 315 objects of 416 bytes behind each 16-byte header
    for (void* o : objects) std::memset(o, 0x11, 416);
    for (void* o : objects) pool.Free(o);
  }
  // The pool's four blocks wait for the next pool (those it drew from the free list among them).
  EXPECT_EQ(LargePageBlocks::FreeBlockCount(), waiting > 4 ? waiting : 4);
}

#if defined(__SANITIZE_ADDRESS__)
// Pooled objects hold heap pointers: a heap block referred to only from a pooled object is not a leak.
__attribute__((noinline)) void StoreHeapPointerIn(void** slot) { *slot = GlobalHeap::Alloc(64); }

TEST(LargePageBlocks, TheLeakCheckerSeesPointersInPooledObjects) {
  void* block = LargePageBlocks::Get()->Allocate(kBlock, 16);
  StoreHeapPointerIn(static_cast<void**>(block) + 3);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  GlobalHeap::Free(static_cast<void**>(block)[3]);
  LargePageBlocks::Get()->Free(block, kBlock, 16);
}
#endif

TEST(LargePageBlocksDeathTest, RequestsBeyondABlockTrap) {
  EXPECT_DEATH(LargePageBlocks::Get()->Allocate(kBlock + 1, 16), "");
  EXPECT_DEATH(LargePageBlocks::Get()->Allocate(64, 2 * kBlock), "");
  // A pointer that is not a block's start is not one of its blocks.
  void* block = LargePageBlocks::Get()->Allocate(kBlock, 16);
  EXPECT_DEATH(LargePageBlocks::Get()->Free(static_cast<u8*>(block) + 16, kBlock, 16), "");
  LargePageBlocks::Get()->Free(block, kBlock, 16);
}

}  // namespace
}  // namespace Core_Memory_LargePageBlocks_test
