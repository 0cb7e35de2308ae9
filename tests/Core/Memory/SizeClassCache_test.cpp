// The size-class front of a heap: kept blocks serve their class, over-aligned blocks go straight to the
// heap and back, and a new heap takes over only after the kept blocks went back to the old one.
#include "Core/Memory/SizeClassCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Core_Memory_SizeClassCache_test {
namespace {

// Two real heaps (the C library's) that count what they hand out and take back.
template <int N>
struct CountingHeap {
  static inline std::atomic<int> live{0};
  static inline std::atomic<int> allocs{0};
  static void* Alloc(size_t bytes) {
    ++live;
    ++allocs;
    return std::malloc(bytes);
  }
  static void* Realloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
  static void Free(void* block) {
    --live;
    std::free(block);
  }
  static SizeClassCache::Heap Heap() { return {&Alloc, &Realloc, &Free}; }
};

TEST(SizeClassCache, KeepsBlocksOfAClassAndGivesThemBackToTheirHeap) {
  using A = CountingHeap<0>;
  using B = CountingHeap<1>;
  SizeClassCache cache(A::Heap());
  void* small = cache.Allocate(100);
  void* direct = cache.Allocate(10000);  // past the largest class
  ASSERT_NE(small, nullptr);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  EXPECT_EQ(A::live, 2);
  cache.Free(small);
  cache.Free(direct);
  EXPECT_EQ(A::live, 1);  // the class block is kept, the direct one went
  EXPECT_EQ(cache.Allocate(128), small);
  cache.Free(small);
  // A new heap: the kept block goes back to the first one, new blocks come from the second.
  cache.SetHeap(B::Heap());
  EXPECT_EQ(A::live, 0);
  void* fresh = cache.Allocate(100);
  EXPECT_EQ(B::live, 1);
  cache.Free(fresh);
  cache.GiveBack();
  EXPECT_EQ(B::live, 0);
}

TEST(SizeClassCache, OverAlignedBlocksComeFromTheHeapAlignedAndGoBackToIt) {
  using A = CountingHeap<2>;
  SizeClassCache cache(A::Heap());
  for (size_t alignment : {32u, 64u, 256u, 4096u}) {
    SCOPED_TRACE(alignment);
    auto* p = static_cast<unsigned char*>(cache.AllocateAligned(200, alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
    for (int i = 0; i < 200; ++i) p[i] = static_cast<unsigned char>(i);  // all of it is usable
    cache.Free(p);
    EXPECT_EQ(A::live, 0);  // never kept
  }
  // Up to 16 they are the class blocks.
  void* p = cache.AllocateAligned(200, 8);
  cache.Free(p);
  EXPECT_EQ(A::live, 1);
  cache.GiveBack();
  EXPECT_EQ(A::live, 0);
}

TEST(SizeClassCache, PerThreadShelvesCarryBlocksFromTheFreeingThreadToTheTakingOne) {
  using A = CountingHeap<3>;
  SizeClassCache cache(A::Heap(), true);
  // One thread takes blocks, another frees them, as a transport's reading and application threads do.
  constexpr int kRounds = 20, kBatch = 200;
  std::vector<void*> batch(kBatch);
  int firstRoundAllocs = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::thread([&] {
      for (void*& p : batch) {
        p = cache.Allocate(100);
        ASSERT_NE(p, nullptr);
        std::memset(p, round, 100);  // the whole block is usable (the sanitizer sees a kept one as poisoned)
      }
    }).join();
    if (round == 0) firstRoundAllocs = A::allocs.load();
    std::thread([&] {
      for (void* p : batch) cache.Free(p);
    }).join();
  }
  // The first round takes the batch and the spares of its new highs; after it the freed blocks (full
  // shelves, and what each leaving thread held) serve every later round: a batch this size fits the
  // shared list, so the heap is not asked again.
  EXPECT_GE(firstRoundAllocs, kBatch);
  EXPECT_LE(firstRoundAllocs, kBatch + kBatch / static_cast<int>(SizeClassCache::kGrowthShare) +
                                  static_cast<int>(SizeClassCache::kShelfMaxBlocks));
  EXPECT_EQ(A::allocs.load(), firstRoundAllocs);
  // The calling thread's shelf and the shared list go back to the heap; nothing is lost or freed twice.
  void* mine = cache.Allocate(100);
  cache.Free(mine);
  cache.GiveBack();
  EXPECT_EQ(A::live.load(), 0);
}

TEST(SizeClassCache, APerThreadCacheGoneFromAThreadLeavesNoStaleShelf) {
  // A cache at the address of a given-back one must not find the old one's shelf on this thread.
  using A = CountingHeap<4>;
  using B = CountingHeap<5>;
  {
    SizeClassCache first(A::Heap(), true);
    first.Free(first.Allocate(64));
  }
  EXPECT_EQ(A::live.load(), 0);
  SizeClassCache second(B::Heap(), true);
  void* p = second.Allocate(64);
  EXPECT_GT(B::allocs.load(), 0);  // from its own heap, not a block of the first cache's
  second.Free(p);
  second.GiveBack();
  EXPECT_EQ(B::live.load(), 0);
}

// A new heap takes over only once the blocks every thread keeps went back to the old one: a block
// still on a running thread's shelf would otherwise be handed out later and freed to the new heap.
TEST(SizeClassCache, ANewHeapTakesOverOnlyOnceEveryThreadsShelfWentBack) {
  using A = CountingHeap<10>;
  using B = CountingHeap<11>;
  SizeClassCache cache(A::Heap(), true);
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;  // 1: the thread's blocks are on its shelf; 2: it may end
  std::thread keeper([&] {
    void* blocks[5];
    for (void*& p : blocks) p = cache.Allocate(100);
    for (void* p : blocks) cache.Free(p);  // fewer than a shelf: they stay on this thread's
    std::unique_lock<std::mutex> lock(m);
    stage = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return stage == 2; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage == 1; });
  }
  cache.SetHeap(B::Heap());
  EXPECT_EQ(A::live.load(), 0);
  void* p = cache.Allocate(100);
  EXPECT_GT(B::allocs.load(), 0);
  cache.Free(p);
  {
    std::lock_guard<std::mutex> lock(m);
    stage = 2;
  }
  cv.notify_all();
  keeper.join();
  cache.GiveBack();
  EXPECT_EQ(A::live.load(), 0);
  EXPECT_EQ(B::live.load(), 0);
}

// Long-lived threads that take turns at one cycle, as a transport's update thread and the application
// threads that poll it do: whichever thread runs the cycle frees the last cycle's blocks and takes this
// cycle's, so blocks keep moving between threads, and a thread whose turns stop keeps its shelf. Only
// one thread runs at a time and the turns follow a fixed sequence, so every run is the same.
class TakingTurns {
 public:
  TakingTurns(int threads, std::function<void()> cycle) : m_cycle(std::move(cycle)) {
    for (int t = 0; t < threads; ++t)
      m_pool.emplace_back([this, t] {
        std::unique_lock<std::mutex> lock(m_m);
        for (;;) {
          m_cv.wait(lock, [&] { return m_done || m_turn == t; });
          if (m_done) return;
          m_cycle();
          m_turn = -1;
          m_cv.notify_all();
        }
      });
  }
  ~TakingTurns() {
    {
      std::lock_guard<std::mutex> lock(m_m);
      m_done = true;
    }
    m_cv.notify_all();
    for (std::thread& t : m_pool) t.join();
  }
  void Run(int cycles, u32& seed) {
    for (int n = 0; n < cycles; ++n) {
      seed = seed * 1664525u + 1013904223u;
      std::unique_lock<std::mutex> lock(m_m);
      m_turn = static_cast<int>((seed >> 16) % static_cast<u32>(m_pool.size()));
      m_cv.notify_all();
      m_cv.wait(lock, [&] { return m_turn == -1; });
    }
  }

 private:
  std::function<void()> m_cycle;
  std::vector<std::thread> m_pool;
  std::mutex m_m;
  std::condition_variable m_cv;
  int m_turn = -1;  // whose turn it is; -1 while the driver chooses
  bool m_done = false;
};

TEST(SizeClassCache, BlocksMovingBetweenThreadsThatTakeTurnsStayInTheCache) {
  using A = CountingHeap<7>;
  SizeClassCache cache(A::Heap(), true);
  struct Case {
    int threads;
    u32 seed;
  };
  for (const Case& k : {Case{2, 1}, Case{3, 7}, Case{5, 11}, Case{9, 5}}) {
    SCOPED_TRACE(k.threads);
    std::vector<void*> held;
    int n = 0;
    int liveHigh[3] = {};  // by class
    // Each cycle's blocks fall in the three smallest classes; their number repeats with a period of 40.
    auto turns = std::make_unique<TakingTurns>(k.threads, [&] {
      for (void* p : held) cache.Free(p);
      held.clear();
      int live[3] = {};
      const int count = 10 + (n * 7) % 40;
      for (int i = 0; i < count; ++i) {
        const size_t bytes = static_cast<size_t>(24 + (i * 37 + n) % 230);
        void* p = cache.Allocate(bytes);
        ASSERT_NE(p, nullptr);
        std::memset(p, i, bytes);
        held.push_back(p);
        ++live[bytes <= 64 ? 0 : bytes <= 128 ? 1 : 2];
      }
      for (int c = 0; c < 3; ++c) liveHigh[c] = std::max(liveHigh[c], live[c]);
      ++n;
    });
    u32 seed = k.seed;
    turns->Run(400, seed);
    const int warm = A::allocs.load();
    turns->Run(4000, seed);
    EXPECT_EQ(A::allocs.load() - warm, 0) << "heap calls in steady traffic";
    // What the cache took stays within the highs in use and the spares taken at each new high: a
    // share of the high, or a shelf for each thread.
    int bound = 0;
    for (int c = 0; c < 3; ++c) {
      const int shelf = std::min(static_cast<int>(SizeClassCache::kShelfMaxBlocks),
                                 static_cast<int>(SizeClassCache::kShelfBytes / (64u << c)));
      bound += liveHigh[c] + std::max(liveHigh[c] / static_cast<int>(SizeClassCache::kGrowthShare), k.threads * shelf);
    }
    EXPECT_LE(A::live.load(), bound);
    turns.reset();
    for (void* p : held) cache.Free(p);
    held.clear();
    cache.GiveBack();
    EXPECT_EQ(A::live.load(), 0);
  }
}

// Threads that take and free at the same time, each handing its blocks to the next: a thread short of
// blocks takes from the others' shelves while they use them. Every block has one user at a time (its
// contents stay as that user wrote them until it is freed), and none is lost.
TEST(SizeClassCache, ThreadsTakingAndFreeingAtOnceShareNoBlockAndLoseNone) {
  using A = CountingHeap<9>;
  SizeClassCache cache(A::Heap(), true);
  constexpr int kThreads = 4, kRounds = 20000;
  struct Item {
    u8* block;
    size_t bytes;
    u8 mark;
  };
  struct Inbox {
    std::mutex m;
    std::vector<Item> items;
  };
  Inbox inboxes[kThreads];
  std::atomic<int> spoiled{0};
  auto check = [&](const Item& item) {
    for (size_t i = 0; i < item.bytes; ++i)
      if (item.block[i] != item.mark) {
        ++spoiled;
        break;
      }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      u32 state = static_cast<u32>(t) + 1;
      std::vector<Item> mine;
      for (int r = 0; r < kRounds; ++r) {
        state = state * 1664525u + 1013904223u;
        // Bursts of a few blocks now and then, so that the threads' needs differ.
        const int count = (state >> 28) == 0 ? 40 : 1;
        for (int k = 0; k < count; ++k) {
          const Item item{static_cast<u8*>(cache.Allocate(16 + (state >> 8) % 240)), 16 + (state >> 8) % 240,
                          static_cast<u8>(state >> 20)};
          ASSERT_NE(item.block, nullptr);
          std::memset(item.block, item.mark, item.bytes);
          std::lock_guard<std::mutex> lock(inboxes[(t + 1) % kThreads].m);
          inboxes[(t + 1) % kThreads].items.push_back(item);
        }
        {
          std::lock_guard<std::mutex> lock(inboxes[t].m);
          mine.swap(inboxes[t].items);
        }
        for (const Item& item : mine) {
          check(item);
          cache.Free(item.block);
        }
        mine.clear();
      }
    });
  for (std::thread& t : pool) t.join();
  for (Inbox& inbox : inboxes)
    for (const Item& item : inbox.items) {
      check(item);
      cache.Free(item.block);
    }
  EXPECT_EQ(spoiled.load(), 0);
  cache.GiveBack();
  EXPECT_EQ(A::live.load(), 0);
}

// Past its limit a per-thread cache gives blocks back to the heap as a plain one does, also the
// shelves of threads that end.
TEST(SizeClassCache, APerThreadCacheKeepsNoMoreThanItsLimit) {
  using A = CountingHeap<8>;
  SizeClassCache cache(A::Heap(), true);
  constexpr int kLimit = static_cast<int>(SizeClassCache::kKeepBytes / 128);
  std::vector<void*> blocks(kLimit + 500);
  std::thread([&] {
    for (void*& p : blocks) p = cache.Allocate(128);
  }).join();
  std::thread([&] {
    for (void* p : blocks) cache.Free(p);
  }).join();
  EXPECT_LE(A::live.load(), kLimit);
  EXPECT_GE(A::live.load(), kLimit - static_cast<int>(SizeClassCache::kShelfMaxBlocks));
  EXPECT_EQ(static_cast<int>(cache.KeptBlocks(128)), A::live.load());
  cache.GiveBack();
  EXPECT_EQ(A::live.load(), 0);
}

// A reserve is taken from the heap at once, as one block for the lot, and then serves a new high of
// that many more blocks of its class; its blocks are kept when freed although they pass the class's
// usual limit (also by GiveBack), and past the reserve the heap serves again, the blocks as usable as
// any. The reserve goes back whole as the cache ends.
TEST(SizeClassCache, AReserveServesANewHighWithoutTheHeapAndOverflowStillWorks) {
  using A = CountingHeap<6>;
  constexpr u32 kUsual = SizeClassCache::kKeepBytes / 64;  // the smallest class's usual limit
  constexpr u32 kReserve = 300;
  {
    SizeClassCache cache(A::Heap());
    EXPECT_EQ(cache.Reserve(40, kReserve), kReserve);
    EXPECT_EQ(cache.Reserve(10000, 5), 0u);  // past the largest class: nothing to keep
    EXPECT_EQ(A::allocs.load(), 1);
    EXPECT_EQ(cache.HeapCalls(), 1u);
    EXPECT_EQ(cache.KeptBlocks(64), kReserve);
    EXPECT_EQ(cache.KeptBlocks(128), 0u);

    std::vector<void*> blocks;
    for (u32 i = 0; i < kReserve; ++i) blocks.push_back(cache.Allocate(1 + i % 64));
    EXPECT_EQ(A::allocs.load(), 1);  // all from the reserve
    for (u32 i = 0; i < kReserve; ++i) std::memset(blocks[i], static_cast<int>(i), 64);
    // Past the reserve and the usual limit: from the heap, every block whole.
    constexpr u32 kPast = kUsual + 10;
    for (u32 i = 0; i < kPast; ++i) blocks.push_back(cache.Allocate(64));
    EXPECT_EQ(A::allocs.load(), static_cast<int>(1 + kPast));
    for (void* b : blocks) ASSERT_NE(b, nullptr);
    for (u32 i = 0; i < kReserve; ++i)
      EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[63], static_cast<unsigned char>(i));
    const int live = A::live.load();
    for (void* b : blocks) cache.Free(b);
    // The usual limit and the reserve are kept; only the 10 past both went back.
    EXPECT_EQ(cache.KeptBlocks(64), kUsual + kReserve);
    EXPECT_EQ(A::live.load(), live - 10);
    // The same high again takes nothing from the heap.
    const int before = A::allocs.load();
    for (u32 i = 0; i < kUsual + kReserve; ++i) blocks[i] = cache.Allocate(64);
    EXPECT_EQ(A::allocs.load(), before);
    for (u32 i = 0; i < kUsual + kReserve; ++i) cache.Free(blocks[i]);
    // GiveBack returns the single blocks; the reserve stays kept and serves as before.
    cache.GiveBack();
    EXPECT_EQ(A::live.load(), 1);
    EXPECT_EQ(cache.KeptBlocks(64), kReserve);
    for (u32 i = 0; i < kReserve; ++i) blocks[i] = cache.Allocate(64);
    EXPECT_EQ(A::allocs.load(), before);
    for (u32 i = 0; i < kReserve; ++i) cache.Free(blocks[i]);
  }
  EXPECT_EQ(A::live.load(), 0);
}

// A reserve's block still in use as the cache ends (a static going later frees it) keeps its slab:
// the block is freed into it without harm.
void* g_lateBlock = nullptr;  // keeps the slab reachable, as the late static's object would

TEST(SizeClassCache, AReserveOutlivesItsCacheWhileABlockOfItIsInUse) {
  using A = CountingHeap<8>;
  alignas(SizeClassCache) unsigned char storage[sizeof(SizeClassCache)];
  auto* cache = new (storage) SizeClassCache(A::Heap());
  ASSERT_EQ(cache->Reserve(100, 8), 8u);
  g_lateBlock = cache->Allocate(100);
  ASSERT_NE(g_lateBlock, nullptr);
  std::memset(g_lateBlock, 1, 100);
  void* single = cache->Allocate(3000);
  cache->Free(single);
  cache->~SizeClassCache();       // as a static's end runs
  EXPECT_EQ(A::live.load(), 1);   // the slab, for the block in use
  cache->Free(g_lateBlock);       // what a later static's end does
  EXPECT_EQ(A::live.load(), 1);
}

// On a per-thread cache the reserve waits on the shared list as shelves: threads that take turns at a
// high of that many blocks (a transport's update thread taking payloads, the application freeing them)
// take none from the heap. ReserveUpTo counts what the class keeps already, so a room asked for again
// is taken once.
TEST(SizeClassCache, APerThreadReserveServesEveryThreadsHighAndIsTakenUpToItsRoom) {
  using A = CountingHeap<7>;
  SizeClassCache cache(A::Heap(), true);
  constexpr u32 kRoom = 500;  // past the class's usual limit (256 blocks of 1 KiB)
  constexpr u32 kHigh = kRoom + 120;
  EXPECT_EQ(cache.ReserveUpTo(1000, kRoom), kRoom);
  EXPECT_EQ(cache.ReserveUpTo(600, kRoom), 0u);  // the same class holds it already
  EXPECT_EQ(cache.KeptBlocks(1000), kRoom);
  std::vector<void*> held;
  for (u32 i = 0; i < 100; ++i) held.push_back(cache.Allocate(1000));
  EXPECT_EQ(cache.ReserveUpTo(1000, kRoom + 20), 120u);  // the blocks in use are not kept
  for (void* p : held) cache.Free(p);
  held.clear();
  const int before = A::allocs.load();
  std::vector<void*> batch(kHigh);
  for (int round = 0; round < 6; ++round) {
    std::thread([&] {
      for (void*& p : batch) {
        p = cache.Allocate(700 + round);
        ASSERT_NE(p, nullptr);
        std::memset(p, round, 700);
      }
    }).join();
    std::thread([&] {
      for (void* p : batch) cache.Free(p);
    }).join();
  }
  EXPECT_EQ(A::allocs.load(), before);
  cache.GiveBack();
  EXPECT_EQ(A::live.load(), 0);
}

}  // namespace
}  // namespace Core_Memory_SizeClassCache_test
