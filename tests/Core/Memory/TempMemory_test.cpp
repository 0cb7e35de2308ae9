#include "Core/Memory/TempMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "Core/Memory/GlobalHeap.h"
#include "MemoryTestSupport.h"

namespace Core_Memory_TempMemory_test {
namespace {

i64 ThreadBytes() { return GlobalMemoryHeap::ThreadCounters().bytesInUse; }

// Each test starts and ends with no temporary memory on the thread.
class TempMemory : public ::testing::Test {
 protected:
  void SetUp() override { TempMemoryScope::ReleaseThreadMemory(); }
  void TearDown() override { TempMemoryScope::ReleaseThreadMemory(); }
};

TEST_F(TempMemory, NestedScopesReturnToTheirMark) {
  const i64 baseline = ThreadBytes();
  TempMemoryScope outer;
  IAllocator* a = TempMemoryScope::Allocator();
  auto* kept = static_cast<u8*>(a->Allocate(100, 16));
  std::memset(kept, 0x3C, 100);
  EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);

  u8* firstInner = nullptr;
  {
    TempMemoryScope inner;
    firstInner = static_cast<u8*>(a->Allocate(40, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(firstInner) % 16, 0u);
    EXPECT_GE(firstInner, kept + 100);
    for (int i = 0; i < 5; ++i) std::memset(a->Allocate(40000, 8), 0x77, 40000);  // needs more pages
    EXPECT_GE(TempMemoryScope::ThreadPageCount(), 4u);
    {
      TempMemoryScope innermost;
      a->Allocate(30000, 16);
    }
  }
  // Pages taken inside went back; the outer scope's bytes are untouched and allocation resumes where
  // the inner scope began.
  EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(kept[i], 0x3C);
  EXPECT_EQ(a->Allocate(40, 16), firstInner);
  a->Free(kept, 100, 16);  // no-op
  EXPECT_EQ(kept[0], 0x3C);
  EXPECT_EQ(ThreadBytes() - baseline, i64(TempMemoryScope::kPageSize));  // one page, from the global heap
}

TEST_F(TempMemory, LargeRequestsBecomeOverflowBlocks) {
  const i64 baseline = ThreadBytes();
  {
    TempMemoryScope scope;
    IAllocator* a = TempMemoryScope::Allocator();
    void* fits = a->Allocate(TempMemoryScope::kMaxPageAllocation, 16);  // the largest page allocation
    EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);
    std::memset(fits, 1, TempMemoryScope::kMaxPageAllocation);
    const i64 withPage = ThreadBytes();

    auto* big = static_cast<u8*>(a->Allocate(TempMemoryScope::kMaxPageAllocation + 1, 16));
    auto* huge = static_cast<u8*>(a->Allocate(1 << 20, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % 64, 0u);
    EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);  // not from pages
    EXPECT_GE(ThreadBytes() - withPage, i64(TempMemoryScope::kMaxPageAllocation + 1 + (1 << 20)));
    std::memset(big, 2, TempMemoryScope::kMaxPageAllocation + 1);
    std::memset(huge, 3, 1 << 20);
    const i64 withOverflow = ThreadBytes();
    {
      TempMemoryScope inner;
      a->Allocate(200000, 16);
      EXPECT_GE(ThreadBytes() - withOverflow, 200000);
    }
    // Closing the inner scope freed only its own overflow block.
    EXPECT_EQ(big[0], 2);
    EXPECT_EQ(huge[(1 << 20) - 1], 3);
    EXPECT_EQ(ThreadBytes(), withOverflow);
  }
  // Overflow blocks are gone; the first page is kept for the next scope.
  EXPECT_EQ(ThreadBytes() - baseline, i64(TempMemoryScope::kPageSize));
  TempMemoryScope::ReleaseThreadMemory();
  EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 0u);
  EXPECT_EQ(ThreadBytes(), baseline);
}

TEST_F(TempMemory, ThreadEndReturnsItsMemory) {
  const i64 before = GlobalMemoryHeap::Totals().bytesInUse;
  std::thread t([] {
    {
      TempMemoryScope scope;
      for (int i = 0; i < 10; ++i) TempMemoryScope::Allocator()->Allocate(30000, 16);
    }
    EXPECT_EQ(TempMemoryScope::ThreadPageCount(), 1u);
    // The thread ends without the explicit release.
  });
  t.join();
  EXPECT_EQ(GlobalMemoryHeap::Totals().bytesInUse, before);
}

TEST_F(TempMemory, EachThreadHasItsOwnAllocator) {
  IAllocator* mine = TempMemoryScope::Allocator();
  IAllocator* theirs = nullptr;
  std::thread t([&] { theirs = TempMemoryScope::Allocator(); });
  t.join();
  EXPECT_NE(mine, theirs);
}

TEST_F(TempMemory, MisuseTraps) {
  EXPECT_DEATH(TempMemoryScope::Allocator()->Allocate(16, 16), "");  // no scope open
  EXPECT_DEATH(
      {
        auto* outer = new TempMemoryScope();
        auto* inner = new TempMemoryScope();
        (void)inner;
        delete outer;  // closed before the scope nested in it
      },
      "");
  EXPECT_DEATH(
      {
        TempMemoryScope open;
        TempMemoryScope::ReleaseThreadMemory();
      },
      "");
}

// Poisoning is AddressSanitizer's; the ThreadSanitizer build defines DURN_SANITIZE without it.
#if defined(DURN_SANITIZE) && !defined(DURN_TSAN)
TEST_F(TempMemory, ClosedScopeMemoryIsPoisoned) {
  EXPECT_DEATH(
      {
        u8* p;
        {
          TempMemoryScope outer;
          {
            TempMemoryScope scope;
            p = static_cast<u8*>(TempMemoryScope::Allocator()->Allocate(64, 16));
            p[0] = 1;
          }
          p[0] = 2;
        }
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace Core_Memory_TempMemory_test
