#include "Core/Memory/GlobalHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/Memory/Allocator.h"
#include "Core/Memory/MemoryInternal.h"
#include "MemoryTestSupport.h"

namespace {

using GlobalMemoryHeap::Counters;

bool Aligned(const void* p, size_t a) { return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0; }

TEST(GlobalHeap, SizesRaisedTo16AndAligned) {
  const size_t sizes[] = {0, 1, 15, 16, 17, 24, 100, 1000, 4097, 70000, 1 << 20};
  for (size_t size : sizes) {
    void* p = GlobalHeap::Alloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p, 16)) << size;
    EXPECT_GE(GlobalHeap::UsableSize(p), size ? (size + 15) & ~size_t(15) : 16) << size;
    std::memset(p, 0xAB, GlobalHeap::UsableSize(p));  // the whole usable size is ours
    GlobalHeap::Free(p);
  }
  for (size_t alignment : {32u, 64u, 256u, 4096u, 65536u}) {
    void* p = GlobalHeap::Alloc(40, alignment);
    EXPECT_TRUE(Aligned(p, alignment)) << alignment;
    GlobalHeap::Free(p);
  }
  GlobalHeap::Free(nullptr);
  EXPECT_EQ(GlobalHeap::UsableSize(nullptr), 0u);
}

TEST(GlobalHeap, SmallObjectsKeep16ByteAlignment) {
  // Sizes the program's small-object users ask for, and odd ones between the classes.
  const size_t sizes[] = {1, 8, 24, 32, 40, 48, 96, 112, 272, 480, 560, 1000, 1024, 1100};
  std::vector<void*> blocks;
  const Counters before = GlobalMemoryHeap::ThreadCounters();
  i64 usable = 0;
  for (int round = 0; round < 4; ++round) {
    for (size_t size : sizes) {
      void* p = GlobalHeap::AllocSmall(size);
      EXPECT_TRUE(Aligned(p, 16)) << size;
      EXPECT_GE(GlobalHeap::UsableSize(p), size);
      usable += static_cast<i64>(GlobalHeap::UsableSize(p));
      blocks.push_back(p);
    }
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse - before.bytesInUse, usable);
  for (void* p : blocks) GlobalHeap::FreeSmall(p);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before.bytesInUse);
}

TEST(GlobalHeap, CountsUsableSizeToTheCallingThread) {
  const Counters before = GlobalMemoryHeap::ThreadCounters();
  void* a = GlobalHeap::Alloc(100);
  void* b = GlobalHeap::AllocTagged(3000, __FILE__, __LINE__);
  const i64 usable = static_cast<i64>(GlobalHeap::UsableSize(a) + GlobalHeap::UsableSize(b));
  Counters mid = GlobalMemoryHeap::ThreadCounters();
  EXPECT_EQ(mid.bytesInUse - before.bytesInUse, usable);
  EXPECT_EQ(mid.allocCount - before.allocCount, 2u);
  EXPECT_GE(mid.peakBytesInUse, mid.bytesInUse);

  // Blocks taken from the heap's allocator by other code are counted through Track*.
  GlobalMemoryHeap::TrackFree(a);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, mid.bytesInUse - i64(GlobalHeap::UsableSize(a)));
  GlobalMemoryHeap::TrackAlloc(a);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, mid.bytesInUse);

  GlobalHeap::Free(a);
  GlobalHeap::FreeTagged(b, __FILE__, __LINE__);
  const Counters after = GlobalMemoryHeap::ThreadCounters();
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.freeCount - before.freeCount, 3u);  // two frees and one TrackFree
}

TEST(GlobalHeap, AccountingAcrossThreads) {
  GlobalHeap::Free(GlobalHeap::Alloc(16));  // this thread's counters exist from its first allocation
  const Counters totalsBefore = GlobalMemoryHeap::Totals();
  const Counters mainBefore = GlobalMemoryHeap::ThreadCounters();
  std::vector<void*> fromWorker;
  i64 workerBytes = 0;
  u32 workerId = 0;
  bool workerListed = false;

  std::thread worker([&] {
    workerId = MemoryDetail::ThreadId();
    for (int i = 0; i < 200; ++i) fromWorker.push_back(GlobalHeap::Alloc(64 + i * 16));
    const Counters c = GlobalMemoryHeap::ThreadCounters();
    workerBytes = c.bytesInUse;
    EXPECT_EQ(c.allocCount, 200u);
    std::pair<u32, bool*> query(workerId, &workerListed);
    GlobalMemoryHeap::ForEachThread(
        [](u32 id, const Counters& counters, void* user) {
          auto* q = static_cast<std::pair<u32, bool*>*>(user);
          if (id == q->first && counters.allocCount == 200) *q->second = true;
        },
        &query);
  });
  worker.join();
  EXPECT_TRUE(workerListed);
  i64 expected = 0;
  for (void* p : fromWorker) expected += static_cast<i64>(GlobalHeap::UsableSize(p));
  EXPECT_EQ(workerBytes, expected);

  // The worker ended: what it still holds stays in the totals.
  const Counters totalsMid = GlobalMemoryHeap::Totals();
  EXPECT_EQ(totalsMid.bytesInUse - totalsBefore.bytesInUse, workerBytes);
  EXPECT_EQ(totalsMid.allocCount - totalsBefore.allocCount, 200u);

  // Freed here, the blocks are taken off this thread, and the totals return to where they were.
  for (void* p : fromWorker) GlobalHeap::Free(p);
  const Counters mainAfter = GlobalMemoryHeap::ThreadCounters();
  EXPECT_EQ(mainAfter.bytesInUse - mainBefore.bytesInUse, -expected);
  const Counters totalsAfter = GlobalMemoryHeap::Totals();
  EXPECT_EQ(totalsAfter.bytesInUse - totalsBefore.bytesInUse, workerBytes - expected);
  EXPECT_EQ(totalsAfter.freeCount - totalsBefore.freeCount, 200u);
}

TEST(GlobalHeap, ConcurrentTrafficBalances) {
  const Counters before = GlobalMemoryHeap::Totals();
  const i64 reservedBefore = GlobalMemoryHeap::ReservedBytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> held;
      for (int i = 0; i < 20000; ++i) {
        held.push_back(GlobalHeap::Alloc(16 + ((i * 7 + t) % 40) * 16));
        if (held.size() > 64) {
          GlobalHeap::Free(held.front());
          held.erase(held.begin());
        }
      }
      for (void* p : held) GlobalHeap::Free(p);
    });
  }
  for (auto& t : threads) t.join();
  const Counters after = GlobalMemoryHeap::Totals();
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.allocCount - before.allocCount, 6u * 20000u);
  EXPECT_EQ(after.freeCount - before.freeCount, 6u * 20000u);
  // Ended threads hand their unused step back.
  EXPECT_EQ(GlobalMemoryHeap::ReservedBytes(), reservedBefore);
  EXPECT_GE(after.peakBytesInUse, before.bytesInUse);
}

TEST(GlobalHeap, ReallocKeepsBytesAndCounts) {
  const Counters before = GlobalMemoryHeap::ThreadCounters();
  auto* p = static_cast<u8*>(GlobalHeap::Realloc(nullptr, 100));  // null allocates
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<u8>(i * 3 + 1);

  p = static_cast<u8*>(GlobalHeap::Realloc(p, 50000));  // grows: the first 100 bytes stay
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], static_cast<u8>(i * 3 + 1)) << i;
  EXPECT_TRUE(Aligned(p, 16));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse - before.bytesInUse, i64(GlobalHeap::UsableSize(p)));

  p = static_cast<u8*>(GlobalHeap::Realloc(p, 17));  // shrinks: the first 17 stay, size raised to 32
  for (int i = 0; i < 17; ++i) ASSERT_EQ(p[i], static_cast<u8>(i * 3 + 1)) << i;
  EXPECT_GE(GlobalHeap::UsableSize(p), 32u);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse - before.bytesInUse, i64(GlobalHeap::UsableSize(p)));

  EXPECT_EQ(GlobalHeap::Realloc(p, 0), nullptr);  // size 0 frees
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before.bytesInUse);
}

TEST(GlobalHeap, DefaultAllocatorAndCodecCallbacksUseTheHeap) {
  IAllocator* a = AllocatorOrDefault(nullptr);
  EXPECT_EQ(a, DefaultAllocator::Get());
  const Counters before = GlobalMemoryHeap::ThreadCounters();
  void* p = a->Allocate(200, 64);
  void* q = GlobalHeap::AllocForCodec(nullptr, 300);
  EXPECT_TRUE(Aligned(p, 64));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount - before.allocCount, 2u);
  a->Free(p, 200, 64);
  GlobalHeap::FreeForCodec(nullptr, q);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before.bytesInUse);
}

TEST(GlobalHeap, LimitIsASettingInMegabytes) {
  EXPECT_EQ(GlobalHeap::GetLimitMB(), 0u);  // no limit by default
  GlobalHeap::SetLimitMB(4096);
  EXPECT_EQ(GlobalHeap::GetLimitMB(), 4096u);
  // Well below the limit nothing happens.
  void* p = GlobalHeap::Alloc(8 << 20);
  GlobalHeap::Free(p);
  GlobalHeap::SetLimitMB(0);
  EXPECT_EQ(GlobalHeap::GetLimitMB(), 0u);
}

TEST(GlobalHeapDeathTest, PassingTheLimitEndsTheProcess) {
  // Many blocks: the per-thread steps must not let the total slip past the limit.
  EXPECT_DEATH(
      {
        StderrListener::Install();
        GlobalHeap::SetLimitMB(static_cast<u32>(GlobalMemoryHeap::ReservedBytes() >> 20) + 32);
        for (int i = 0; i < 4096; ++i) {
          void* p = GlobalHeap::Alloc(16 << 10);
          std::memset(p, 1, 16);
        }
      },
      "FATAL\\] Out of memory: 16384 bytes requested");
  // One block larger than what is left.
  EXPECT_DEATH(
      {
        StderrListener::Install();
        GlobalHeap::SetLimitMB(static_cast<u32>(GlobalMemoryHeap::ReservedBytes() >> 20) + 8);
        GlobalHeap::Alloc(64 << 20);
      },
      "Out of memory: 67108864 bytes requested");
  // A size that cannot be served at all.
  EXPECT_DEATH(
      {
        StderrListener::Install();
        GlobalHeap::Alloc(SIZE_MAX - 4);
      },
      "Out of memory: [0-9]+ bytes requested");
}

TEST(GlobalHeapDeathTest, FreesSkippedAfterShutdown) {
  EXPECT_EXIT(
      {
        void* p = GlobalHeap::Alloc(256);
        std::memset(p, 7, 256);
        const Counters before = GlobalMemoryHeap::ThreadCounters();
        bool ok = GlobalHeap::IsAlive();
        GlobalHeap::Shutdown();
        ok = ok && !GlobalHeap::IsAlive();
        GlobalHeap::Free(p);
        ok = ok && GlobalHeap::Realloc(p, 0) == nullptr;
        // The block is still intact and still counted: nothing was released.
        ok = ok && static_cast<u8*>(p)[255] == 7;
        ok = ok && GlobalMemoryHeap::ThreadCounters().bytesInUse == before.bytesInUse;
        // Resizing copies into a new block without releasing the old one.
        auto* q = static_cast<u8*>(GlobalHeap::Realloc(p, 1024));
        ok = ok && q != p && q[0] == 7 && static_cast<u8*>(p)[0] == 7;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
