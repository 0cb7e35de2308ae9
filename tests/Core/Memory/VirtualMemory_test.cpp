#include "Core/Memory/VirtualMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include "MemoryTestSupport.h"

namespace Core_Memory_VirtualMemory_test {
namespace {

bool Mapped(const void* p) {
  // msync fails with ENOMEM on an address that no mapping covers.
  return msync(const_cast<void*>(p), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(VirtualMemory, RoundUpToTheGranularity) {
  const std::pair<size_t, size_t> cases[] = {{0, 0},         {1, 65536},      {65535, 65536},
                                             {65536, 65536}, {65537, 131072}, {1 << 20, 1 << 20}};
  for (auto [in, out] : cases) EXPECT_EQ(VirtualMemory::RoundUp(in), out) << in;
}

TEST(VirtualMemory, AlignedRegionsAndInteriorFree) {
  for (size_t alignment : {size_t(0), size_t(4096), size_t(65536), size_t(1) << 20, size_t(1) << 23}) {
    const u64 before = VirtualMemory::TotalBytes();
    VirtualMemoryRequest r;
    r.size = 300000;
    r.alignment = alignment;
    r.flags = kVirtualMemoryAligned | kVirtualMemoryCommit;
    auto* p = static_cast<u8*>(VirtualMemory::Allocate(r));
    ASSERT_NE(p, nullptr);
    const size_t expected = alignment > 65536 ? alignment : 65536;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expected, 0u) << alignment;
    EXPECT_EQ(VirtualMemory::TotalBytes() - before, VirtualMemory::RoundUp(300000));
    std::memset(p, 0x5A, 300000);  // committed: writable everywhere
    EXPECT_TRUE(Mapped(p + 327680 - 4096));

    // A pointer inside the region releases the whole region.
    VirtualMemory::Free(p + 200000, 0);
    EXPECT_EQ(VirtualMemory::TotalBytes(), before);
    EXPECT_FALSE(Mapped(p));
    EXPECT_FALSE(Mapped(p + 262144));
  }
  VirtualMemory::Free(nullptr, 100);
  EXPECT_EQ(VirtualMemory::Allocate(VirtualMemoryRequest{}), nullptr);  // zero size
}

TEST(VirtualMemory, HintUsedOnlyWhenFree) {
  VirtualMemoryRequest r;
  r.size = 1 << 20;
  auto* first = static_cast<u8*>(VirtualMemory::Allocate(r));
  std::memset(first, 0x11, r.size);

  // An occupied hint must not replace what is mapped there.
  r.addressHint = first;
  auto* second = static_cast<u8*>(VirtualMemory::Allocate(r));
  EXPECT_NE(second, first);
  EXPECT_EQ(first[0], 0x11);
  EXPECT_EQ(first[r.size - 1], 0x11);

  // Once released, the same address is taken.
  VirtualMemory::Free(first, r.size);
  auto* third = static_cast<u8*>(VirtualMemory::Allocate(r));
  EXPECT_EQ(third, first);
  VirtualMemory::Free(second, r.size);
  VirtualMemory::Free(third, r.size);
}

TEST(VirtualMemoryDeathTest, ReservedOnlyUntilCommitted) {
  VirtualMemoryRequest r;
  r.size = 1 << 20;
  r.flags = 0;
  auto* p = static_cast<u8*>(VirtualMemory::Allocate(r));
  ASSERT_NE(p, nullptr);
  EXPECT_DEATH({ p[100] = 1; }, "");
  ASSERT_TRUE(VirtualMemory::Commit(p, 65536));
  p[100] = 1;
  EXPECT_EQ(p[100], 1);
  VirtualMemory::Decommit(p, 65536);
  EXPECT_DEATH({ p[100] = 1; }, "");
  VirtualMemory::Free(p, r.size);
}

// A readable reserve (with or without large pages asked for) reads zeros everywhere before any commit
// and again after a decommit, and still traps on writes outside what is committed.
TEST(VirtualMemoryDeathTest, ReadableReserveReadsZerosUntilCommitted) {
  for (u32 extra : {0u, u32(kVirtualMemoryLargePages)}) {
    VirtualMemoryRequest r;
    r.size = 4 << 20;
    r.alignment = 2 << 20;
    r.flags = kVirtualMemoryReadable | extra;
    auto* p = static_cast<volatile u8*>(VirtualMemory::Allocate(r));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % r.alignment, 0u);
    for (size_t at : {size_t(0), size_t(100), size_t(65536), r.size - 1}) EXPECT_EQ(p[at], 0) << at << " " << extra;
    EXPECT_DEATH({ p[100] = 1; }, "");
    ASSERT_TRUE(VirtualMemory::Commit(const_cast<u8*>(p), 2 << 20));
    p[100] = 7;
    p[(2 << 20) - 1] = 9;
    EXPECT_EQ(p[100], 7);
    EXPECT_EQ(p[2 << 20], 0) << "past the commit: still zeros";
    EXPECT_DEATH({ p[2 << 20] = 1; }, "");
    VirtualMemory::Decommit(const_cast<u8*>(p), 2 << 20);
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(p[(2 << 20) - 1], 0);
    EXPECT_DEATH({ p[100] = 1; }, "");
    VirtualMemory::Free(const_cast<u8*>(p), r.size);
  }
}

TEST(VirtualMemoryDeathTest, FreeOfUnknownPointerTraps) {
  static u8 notMapped[64];
  EXPECT_DEATH(VirtualMemory::Free(notMapped, 64), "");
}

TEST(CoreArenaDeathTest, BumpsUntilExhausted) {
  // In a child: exhausting the arena is permanent.
  EXPECT_EXIT(
      {
        bool ok = true;
        std::set<uintptr_t> seen;
        size_t total = CoreArena::BytesUsed();
        for (;;) {
          void* p = CoreArena::Alloc(1000);
          if (!p) break;
          const auto at = reinterpret_cast<uintptr_t>(p);
          ok = ok && at % 16 == 0 && seen.insert(at).second;
          std::memset(p, 1, 1000);
          total += 1008;
        }
        ok = ok && total <= CoreArena::kCapacity && CoreArena::kCapacity - total < 1008;
        // The rest goes in small pieces, then nothing is left at all.
        while (CoreArena::Alloc(16)) total += 16;
        ok = ok && total == CoreArena::kCapacity && CoreArena::BytesUsed() == CoreArena::kCapacity;
        ok = ok && CoreArena::Alloc(1) == nullptr;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Core_Memory_VirtualMemory_test
