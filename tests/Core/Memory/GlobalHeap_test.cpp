#include "Core/Memory/GlobalHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <algorithm>
#include <thread>
#include <vector>

#include "Core/Memory/Allocator.h"
#include "Core/Memory/MemoryInternal.h"
#include "MemoryTestSupport.h"

namespace Core_Memory_GlobalHeap_test {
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

// A free that is told the size takes exactly what the allocation counted, also after a resize.
TEST(GlobalHeap, SizedFreeKeepsTheCountersExact) {
  struct Case {
    size_t allocSize;
    size_t alignment;
    size_t freeSize;  // what the caller passes: any size that rounds up to the same multiple of 16
  };
  const Case cases[] = {
      {0, 16, 0},       {1, 16, 1},         {1, 16, 16},    {15, 16, 15},    {16, 16, 16},
      {17, 16, 32},     {100, 16, 100},     {256, 16, 256}, {1000, 16, 993}, {4096, 16, 4096},
      {4097, 16, 4097}, {70000, 16, 70000}, {40, 64, 40},   {300, 256, 300}, {5000, 4096, 5000},
  };
  for (const Case& c : cases) {
    const Counters before = GlobalMemoryHeap::ThreadCounters();
    void* p = GlobalHeap::Alloc(c.allocSize, c.alignment);
    const Counters mid = GlobalMemoryHeap::ThreadCounters();
    EXPECT_EQ(mid.bytesInUse - before.bytesInUse, i64(GlobalHeap::UsableSize(p))) << c.allocSize;
    GlobalHeap::FreeSized(p, c.freeSize, c.alignment);
    const Counters after = GlobalMemoryHeap::ThreadCounters();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse) << c.allocSize << " freed as " << c.freeSize;
    EXPECT_EQ(after.allocCount - before.allocCount, 1u);
    EXPECT_EQ(after.freeCount - before.freeCount, 1u);
  }

  // Small objects, and blocks resized within and across the small classes: the allocator's own resize
  // may keep a larger block in place, which a sized free of the new size must still balance.
  const size_t resizes[][2] = {{256, 144}, {256, 129}, {144, 256}, {4096, 2100}, {16, 4096}, {100, 8000}, {8000, 100}};
  for (const auto& r : resizes) {
    const Counters before = GlobalMemoryHeap::ThreadCounters();
    auto* p = static_cast<u8*>(GlobalHeap::Alloc(r[0]));
    std::memset(p, 0x5A, r[0]);
    p = static_cast<u8*>(GlobalHeap::Realloc(p, r[1]));
    EXPECT_EQ(p[r[0] < r[1] ? r[0] - 1 : r[1] - 1], 0x5A);
    const i64 counted = GlobalMemoryHeap::ThreadCounters().bytesInUse - before.bytesInUse;
    EXPECT_EQ(counted, i64(GlobalHeap::UsableSize(p))) << r[0] << " -> " << r[1];
    GlobalHeap::FreeSized(p, r[1]);
    EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before.bytesInUse) << r[0] << " -> " << r[1];
  }
  for (size_t size : {1u, 48u, 272u, 1024u, 1100u, 5000u}) {
    const Counters before = GlobalMemoryHeap::ThreadCounters();
    GlobalHeap::FreeSized(GlobalHeap::AllocSmall(size), size);
    EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before.bytesInUse) << size;
  }
  GlobalHeap::FreeSized(nullptr, 64);  // nothing
}

// The per-thread peak is the largest figure the thread's bytes in use reached, not an estimate.
TEST(GlobalHeap, ThreadPeakIsExact) {
  std::thread([] {
    std::vector<std::pair<void*, size_t>> held;
    i64 bytes = 0;
    i64 peak = 0;
    auto alloc = [&](size_t size) {
      void* p = GlobalHeap::Alloc(size);
      held.emplace_back(p, size);
      bytes += i64(GlobalHeap::UsableSize(p));
      peak = bytes > peak ? bytes : peak;
    };
    auto freeOldest = [&](size_t n) {
      for (size_t i = 0; i < n; ++i) {
        bytes -= i64(GlobalHeap::UsableSize(held.front().first));
        GlobalHeap::FreeSized(held.front().first, held.front().second);
        held.erase(held.begin());
      }
    };
    // Rise past the first reservation step, fall back, rise again to just below and just above the
    // earlier peak, then fall to nothing.
    for (int i = 0; i < 600; ++i) alloc(16 + (i % 20) * 16);
    freeOldest(500);
    for (int i = 0; i < 400; ++i) alloc(200);
    freeOldest(300);
    alloc(100000);
    alloc(64);
    freeOldest(held.size());
    const Counters c = GlobalMemoryHeap::ThreadCounters();
    EXPECT_EQ(c.bytesInUse, 0);
    EXPECT_EQ(c.peakBytesInUse, peak);
  }).join();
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

// Runs at thread exit after the heap folded the thread's counters into the totals (it is set before the
// thread's first heap call, so it is destroyed after the heap's own thread-exit hook).
struct ExitCalls {
  void* block = nullptr;
  size_t size = 0;
  void (*free)(void*, size_t) = nullptr;
  ~ExitCalls() {
    if (!free) return;
    free(block, size);
    GlobalHeap::Free(GlobalHeap::Alloc(size));
  }
};
thread_local ExitCalls t_exitCalls;

// A thread without counters of its own (its first heap call a free, or its exit destructors running)
// still counts each call exactly once, to the totals.
TEST(GlobalHeap, CallsWithoutThreadCountersReachTheTotals) {
  struct Case {
    const char* name;
    void (*free)(void*, size_t);
  };
  const Case cases[] = {
      {"Free", [](void* p, size_t) { GlobalHeap::Free(p); }},
      {"FreeSized", [](void* p, size_t n) { GlobalHeap::FreeSized(p, n); }},
      {"FreeSmall", [](void* p, size_t) { GlobalHeap::FreeSmall(p); }},
  };
  for (const Case& c : cases) {
    for (const size_t size : {size_t(48), size_t(3000), size_t(100000)}) {
      void* first = GlobalHeap::Alloc(size);
      const i64 firstUsable = static_cast<i64>(GlobalHeap::UsableSize(first));
      const Counters before = GlobalMemoryHeap::Totals();
      Counters afterFirstFree;
      std::thread([&] {
        t_exitCalls.free = c.free;
        c.free(first, size);
        afterFirstFree = GlobalMemoryHeap::ThreadCounters();
        t_exitCalls.size = size;
        t_exitCalls.block = GlobalHeap::Alloc(size);
      }).join();
      EXPECT_EQ(afterFirstFree.freeCount, 0u) << c.name << " " << size;
      EXPECT_EQ(afterFirstFree.bytesInUse, 0) << c.name << " " << size;
      const Counters after = GlobalMemoryHeap::Totals();
      EXPECT_EQ(after.bytesInUse - before.bytesInUse, -firstUsable) << c.name << " " << size;
      EXPECT_EQ(after.allocCount - before.allocCount, 2u) << c.name << " " << size;
      EXPECT_EQ(after.freeCount - before.freeCount, 3u) << c.name << " " << size;
    }
  }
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

// A free without the size takes off what the allocation counted, whatever shares the block's page:
// over-aligned blocks (whose usable size starts inside their page's block), blocks counted through
// TrackAlloc, resized ones and large ones, mixed with plain blocks of the same classes and freed in
// another order, some on another thread.
TEST(GlobalHeap, UnsizedFreesBalanceWhateverSharesThePage) {
  std::vector<void*> blocks;
  std::mt19937 rng(3);
  const Counters before = GlobalMemoryHeap::Totals();
  for (int i = 0; i < 6000; ++i) {
    const size_t size = 1 + rng() % 300;
    switch (rng() % 8) {
      case 0: blocks.push_back(GlobalHeap::Alloc(size, size_t(32) << (rng() % 3))); break;
      case 1: blocks.push_back(GlobalHeap::Realloc(GlobalHeap::Alloc(size), 1 + rng() % 5000)); break;
      case 2: blocks.push_back(GlobalHeap::Alloc(70000 + rng() % 50000)); break;
      default: blocks.push_back(GlobalHeap::Alloc(size)); break;
    }
    if (i % 50 == 0) {
      // Taken off and counted again, as code that takes blocks from the allocator directly does.
      GlobalMemoryHeap::TrackFree(blocks.back());
      GlobalMemoryHeap::TrackAlloc(blocks.back());
    }
  }
  // The blocks' chunks say the allocator's size or nothing.
  for (void* p : blocks) {
    const size_t known = GlobalHeapDetail::KnownUsable(p);
    if (known) {
      ASSERT_EQ(known, GlobalHeap::UsableSize(p));
    }
  }
  std::shuffle(blocks.begin(), blocks.end(), rng);
  const size_t half = blocks.size() / 2;
  std::thread([&] {
    for (size_t i = 0; i < half; ++i) GlobalHeap::Free(blocks[i]);
  }).join();
  for (size_t i = half; i < blocks.size(); ++i) GlobalHeap::Free(blocks[i]);
  const Counters after = GlobalMemoryHeap::Totals();
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.freeCount - before.freeCount, after.allocCount - before.allocCount);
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
        // A thread that is already counting when the heap shuts down.
        std::atomic<int> step{0};
        bool workerOk = false;
        std::thread worker([&] {
          void* w = GlobalHeap::Alloc(64);
          std::memset(w, 9, 64);
          step = 1;
          while (step.load() != 2) std::this_thread::yield();
          const Counters c = GlobalMemoryHeap::ThreadCounters();
          GlobalHeap::Free(w);
          GlobalHeap::FreeSized(w, 64);
          const Counters after = GlobalMemoryHeap::ThreadCounters();
          workerOk = static_cast<u8*>(w)[63] == 9 && after.bytesInUse == c.bytesInUse && after.freeCount == c.freeCount;
        });
        while (step.load() != 1) std::this_thread::yield();
        const Counters before = GlobalMemoryHeap::ThreadCounters();
        bool ok = GlobalHeap::IsAlive();
        GlobalHeap::Shutdown();
        step = 2;
        ok = ok && !GlobalHeap::IsAlive();
        GlobalHeap::Free(p);
        GlobalHeap::FreeSized(p, 256);
        DefaultAllocator::Get()->Free(p, 256, 16);
        ok = ok && GlobalHeap::Realloc(p, 0) == nullptr;
        // The block is still intact and still counted: nothing was released.
        ok = ok && static_cast<u8*>(p)[255] == 7;
        ok = ok && GlobalMemoryHeap::ThreadCounters().bytesInUse == before.bytesInUse;
        // Resizing copies into a new block without releasing the old one.
        auto* q = static_cast<u8*>(GlobalHeap::Realloc(p, 1024));
        ok = ok && q != p && q[0] == 7 && static_cast<u8*>(p)[0] == 7;
        worker.join();
        std::_Exit(ok && workerOk ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Under the sanitizers every sized free is checked against the block (the optimised build trusts it).
TEST(GlobalHeapDeathTest, SizedFreeWithAnotherSizeTrapsUnderTheSanitizers) {
#if !defined(DURN_SANITIZE)
  GTEST_SKIP() << "the check is part of the sanitizer build only";
#else
  void* ok = GlobalHeap::Alloc(100);
  GlobalHeap::FreeSized(ok, 112);  // the same multiple of 16
  EXPECT_DEATH(
      {
        void* p = GlobalHeap::Alloc(100);
        GlobalHeap::FreeSized(p, 64);
      },
      "");
  EXPECT_DEATH(
      {
        void* p = DefaultAllocator::Get()->Allocate(5000, 8);
        DefaultAllocator::Get()->Free(p, 4000, 8);
      },
      "");
#endif
}

}  // namespace
}  // namespace Core_Memory_GlobalHeap_test
