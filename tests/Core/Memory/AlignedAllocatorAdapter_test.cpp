/*
 * Checks that the adapter asks its backing allocator for 16-byte alignment, hands aligned blocks
 * through and dies on a misaligned one. A fake allocator with a chosen skew records the request
 * and supplies either kind of block.
 */
#include "Core/Memory/AlignedAllocatorAdapter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Core_Memory_AlignedAllocatorAdapter_test {
namespace {

// Hands out blocks offset by `skew` bytes from a 16-byte boundary.
struct SkewedAllocator final : IAllocator {
  explicit SkewedAllocator(size_t s) : skew(s) {}
  size_t skew;
  size_t lastAlignment = 0;
  void* Allocate(size_t size, size_t alignment) override {
    lastAlignment = alignment;
    // The extra 16 bytes leave room for the skew, and rounding keeps the size a multiple of the
    // alignment: 40 becomes 64.
    return static_cast<u8*>(std::aligned_alloc(16, (size + 16 + 15) & ~size_t(15))) + skew;
  }
  // free needs the pointer aligned_alloc returned, so the skew comes off first.
  void Free(void* p, size_t, size_t) override { std::free(static_cast<u8*>(p) - skew); }
};

struct alignas(16) Vec4 {
  float v[4];
};

TEST(AlignedAllocatorAdapter, AsksForSixteenAndPassesAlignedBlocks) {
  SkewedAllocator a(0);
  AlignedAllocatorAdapter adapter(&a);
  void* p = adapter.Allocate(40);
  EXPECT_EQ(a.lastAlignment, 16u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  adapter.Free(p, 40);

  AlignedAllocatorAdapter def;  // null: the default allocator
  Vec4* v = def.New<Vec4>();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
  def.Delete(v);
}

TEST(AlignedAllocatorAdapterDeathTest, MisalignedResultTraps) {
  SkewedAllocator a(8);
  AlignedAllocatorAdapter adapter(&a);
  EXPECT_DEATH(adapter.Allocate(32), "");
}

}  // namespace
}  // namespace Core_Memory_AlignedAllocatorAdapter_test
