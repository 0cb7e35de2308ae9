// Test allocator: counts live blocks and bytes and checks that every free names the size and
// alignment the block was allocated with.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "Core/Memory/Allocator.h"

class CountingAllocator final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override {
    void* p = std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) & ~size_t(15));
    blocks[p] = {size, alignment};
    ++allocations;
    bytes += size;
    return p;
  }
  void Free(void* ptr, size_t size, size_t alignment) override {
    auto it = blocks.find(ptr);
    EXPECT_NE(it, blocks.end()) << "free of a block not from this allocator";
    if (it == blocks.end()) return;
    EXPECT_EQ(it->second.size, size);
    EXPECT_EQ(it->second.alignment, alignment);
    bytes -= it->second.size;
    blocks.erase(it);
    std::free(ptr);
  }
  ~CountingAllocator() { EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks still allocated"; }

  size_t Live() const { return blocks.size(); }

  struct Block {
    size_t size, alignment;
  };
  std::map<void*, Block> blocks;
  size_t allocations = 0;
  size_t bytes = 0;
};
