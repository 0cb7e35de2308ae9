/*
 * Exercises a heap that serves allocations out of one caller-supplied memory block. The fixture
 * reserves a block and hands it to the heap; the tests then allocate and free, and compare three
 * views of the result: the raw walk over used and free blocks, the visitor's report of the region
 * and live allocations, and the statistics. Many expected values rest on one layout: 6536 bytes of
 * control data, then blocks with 8 bytes between neighbouring payloads, then 8 closing bytes. A
 * heap must be released before it is created again or destroyed.
 */
#include "Core/Memory/TlsfHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/Memory/VirtualMemory.h"

namespace Core_Memory_TlsfHeap_test {
namespace {

// Only the size is set. The heap writes its control data into the block during creation, so the
// request's defaults have to give committed, writable memory.
void* Reserve(u64 size) {
  VirtualMemoryRequest r;
  r.size = size;
  return VirtualMemory::Allocate(r);
}

struct Walked {
  void* payload;
  u64 size;
  bool used;
};

// Lists the blocks of the pool, which starts right after the control data, in the order the walk
// meets them. Free blocks are included, unlike in VisitBlocks, so a single unused entry shows that
// everything has merged again. The callback captures nothing; the vector reaches it through the
// user pointer.
std::vector<Walked> Walk(const TlsfHeap& heap) {
  std::vector<Walked> out;
  Tlsf::WalkPool(
      static_cast<u8*>(heap.Memory()) + sizeof(Tlsf::Control),
      [](void* p, u64 s, bool used, void* user) {
        static_cast<std::vector<Walked>*>(user)->push_back({p, s, used});
      },
      &out);
  return out;
}

// Keeps what VisitBlocks reports, keyed by payload address. badTag can only go from false to true,
// so one look after the visit covers all its calls.
struct RecordingVisitor final : MemoryVisitor {
  std::vector<std::pair<const void*, u64>> regions;
  std::map<const void*, u64> allocations;
  bool badTag = false;
  void Region(const void* start, u64 size, u64 a, u64 b) override {
    regions.emplace_back(start, size);
    badTag |= a != 0 || b != 0;
  }
  void Allocation(const void* block, u64 size, u16 tag, u64 a, u64 b, const u32* stack) override {
    allocations[block] = size;
    badTag |= tag != 0xFFFF || a != 0 || b != 0 || !stack || *stack != 0xFFFFFFFFu;
  }
};

class TlsfHeapTest : public ::testing::Test {
 protected:
  // The result of Create is kept apart from the heap's own state, because Create can return false
  // and still leave IsCreated true.
  void Make(u64 size) {
    memory = Reserve(size);
    created = heap.Create(memory, size);
  }
  // Must also work on a heap that is already released: the merge test releases at the end of its
  // last round and then arrives here.
  void TearDown() override { heap.Release(); }
  TlsfHeap heap{"Test/Tlsf"};
  void* memory = nullptr;
  bool created = false;
};

// The 6576 bytes split into 6536 of control data, 8 before the payload, 24 of payload and 8 at the
// end.
TEST_F(TlsfHeapTest, SmallestBlockHoldsOneFreeBlockOfTwentyFour) {
  testing::internal::CaptureStdout();
  Make(6576);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(created);
  std::vector<Walked> blocks = Walk(heap);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 24u);
  EXPECT_FALSE(blocks[0].used);
  EXPECT_EQ(blocks[0].payload, static_cast<u8*>(memory) + 6536 + 8);
  EXPECT_TRUE(heap.CheckIntegrity());
  MemoryHeapStats s = heap.Stats();
  EXPECT_EQ(s.committedBytes, 6576u);
  EXPECT_EQ(s.reservedBytes, 6576u);
}

// After the control data 6575 - 6536 = 39 bytes remain, one less than the 0x28 (40) that a pool
// needs.
TEST_F(TlsfHeapTest, OneByteShortPrintsTheSizeMessage) {
  testing::internal::CaptureStdout();
  Make(6575);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");
  EXPECT_FALSE(created);
  EXPECT_TRUE(heap.IsCreated());  // the control exists, but there is nothing to serve
  EXPECT_EQ(heap.Allocate(1), nullptr);
  // With no pool added there are no blocks to walk, yet the region itself is still reported.
  RecordingVisitor v;
  heap.VisitBlocks(v);
  EXPECT_EQ(v.regions.size(), 1u);
  EXPECT_TRUE(v.allocations.empty());
}

TEST_F(TlsfHeapTest, FreshHeapReportsTheRegionAndNoAllocations) {
  Make(1 << 20);
  RecordingVisitor v;
  heap.VisitBlocks(v);
  ASSERT_EQ(v.regions.size(), 1u);
  EXPECT_EQ(v.regions[0].first, memory);
  EXPECT_EQ(v.regions[0].second, u64(1) << 20);
  EXPECT_TRUE(v.allocations.empty());
  // The whole rest of the block is one free block.
  std::vector<Walked> blocks = Walk(heap);
  ASSERT_EQ(blocks.size(), 1u);
  // The fixed cost is 6536 + 8 + 8 = 6552 bytes at any heap size, which leaves 1042024 here.
  EXPECT_EQ(blocks[0].size, (u64(1) << 20) - 6552);
}

TEST_F(TlsfHeapTest, RequestSizesAndAlignment) {
  Make(1 << 20);
  // Zero and sizes from 4 GiB up return null, and such refusals do not count as allocations.
  EXPECT_EQ(heap.Allocate(0), nullptr);
  EXPECT_EQ(heap.Allocate((u64(1) << 32) + 1), nullptr);
  EXPECT_EQ(heap.Allocate(u64(1) << 32), nullptr);
  EXPECT_EQ(heap.Stats().allocCount, 0u);
  // Blocks of every residue of 16, so that payloads land on both 8-byte phases.
  struct Case {
    // Blocks are rounded up to a multiple of 8 and are never below 24: 1 gives 24, 25 gives 32,
    // 100 gives 104.
    u64 request, block;
  } cases[] = {{1, 24}, {24, 24}, {25, 32}, {100, 104}, {1000, 1000}, {4095, 4096}, {70000, 70000}};
  std::vector<void*> live;
  for (const Case& c : cases) {
    // Repeating matters for sizes like 32: with the 8-byte header the next payload would start 40
    // bytes on, off the 16-byte boundary, and the heap has to shift it without changing the block
    // size.
    for (int rep = 0; rep < 3; ++rep) {
      void* p = heap.Allocate(c.request);
      ASSERT_NE(p, nullptr) << c.request;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.request;
      EXPECT_EQ(TlsfHeap::BlockSize(p), c.block) << c.request;
      std::memset(p, 0xAB, c.request);
      live.push_back(p);
    }
  }
  EXPECT_TRUE(heap.CheckIntegrity());
  for (void* p : live) heap.Free(p);
  EXPECT_TRUE(heap.CheckIntegrity());
  ASSERT_EQ(Walk(heap).size(), 1u);
}

// Takes everything the heap can still serve; returns the blocks.
std::vector<void*> Exhaust(TlsfHeap& heap) {
  std::vector<void*> out;
  // Largest first, each size until it fails, so that later sizes fill what the earlier ones left.
  // With its 8-byte header each block spans 65536, 4096, 256 or 32 bytes, which keeps the payloads
  // on 16-byte boundaries. Ending with the smallest block size leaves nothing even for a one-byte
  // request.
  for (u64 s : {u64(65528), u64(4088), u64(248), u64(24)})
    while (void* p = heap.Allocate(s)) out.push_back(p);
  return out;
}

TEST_F(TlsfHeapTest, AdjacentBlocksMergeInEitherOrder) {
  // Round 0 frees a first, so b must join the free block before it; round 1 frees b first, so a
  // must join the one after it.
  for (int order = 0; order < 2; ++order) {
    Make(1 << 20);
    // 1000 bytes keep the next payload on a 16-byte boundary, so the blocks lie back to back.
    u8* a = static_cast<u8*>(heap.Allocate(1000));
    u8* b = static_cast<u8*>(heap.Allocate(1000));
    // Stays allocated during the check so that b cannot merge with anything behind it; the merged
    // block is then exactly a and b.
    void* guard = heap.Allocate(1000);
    ASSERT_EQ(b, a + 1008);
    std::vector<void*> rest = Exhaust(heap);
    // 1936 bytes need a free block of the class from 1984 bytes: neither block alone is one.
    EXPECT_EQ(heap.Allocate(1936), nullptr);
    heap.Free(order ? b : a);
    EXPECT_EQ(heap.Allocate(1936), nullptr);
    heap.Free(order ? a : b);
    EXPECT_TRUE(heap.CheckIntegrity());
    // Merging also gains the header between the two: 1000 + 8 + 1000 = 2008 bytes, enough for the
    // class from 1984.
    u8* c = static_cast<u8*>(heap.Allocate(1936));
    ASSERT_NE(c, nullptr) << order;
    EXPECT_GE(c, a);
    EXPECT_LE(c + 1936, b + 1000);
    heap.Free(c);
    heap.Free(guard);
    for (void* p : rest) heap.Free(p);
    std::vector<Walked> blocks = Walk(heap);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].used);
    // The next round calls Make again, and Create traps on a heap that still holds a block.
    heap.Release();
  }
}

TEST_F(TlsfHeapTest, ExhaustionLeavesTheHeapUnchanged) {
  Make(256 * 1024);
  std::vector<void*> all = Exhaust(heap);
  ASSERT_FALSE(all.empty());
  const MemoryHeapStats before = heap.Stats();
  EXPECT_EQ(heap.Allocate(1), nullptr);
  EXPECT_EQ(heap.Allocate(128 * 1024), nullptr);
  const MemoryHeapStats after = heap.Stats();
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.allocCount, before.allocCount);
  EXPECT_EQ(after.lastAllocTime, before.lastAllocTime);
  EXPECT_TRUE(heap.CheckIntegrity());
  for (void* p : all) heap.Free(p);
  EXPECT_EQ(heap.Stats().bytesInUse, 0u);
  // Everything came back: the largest request of the fresh heap fits again.
  EXPECT_NE(heap.Allocate(128 * 1024), nullptr);
}

TEST_F(TlsfHeapTest, StatisticsAndClock) {
  f64 clock = 12.5;
  // The heap keeps the pointer and reads the clock at each allocation and free, so the assignments
  // below take effect without another call. It must be reset before this local variable goes away.
  TlsfHeap::SetEngineClock(&clock);
  Make(1 << 20);
  void* a = heap.Allocate(1000);
  clock = 13.0;
  void* b = heap.Allocate(5000);
  MemoryHeapStats s = heap.Stats();
  // Block sizes are counted, not requests; 1000 and 5000 are multiples of 8, so here the two
  // agree.
  EXPECT_EQ(s.bytesInUse, 1000u + 5000u);
  EXPECT_EQ(s.peakBytesInUse, 6000u);
  EXPECT_EQ(s.allocCount, 2u);
  EXPECT_EQ(s.lastAllocTime, 13.0);
  clock = 20.0;
  heap.Free(b);
  heap.Free(a);
  s = heap.Stats();
  EXPECT_EQ(s.bytesInUse, 0u);
  EXPECT_EQ(s.peakBytesInUse, 6000u);
  EXPECT_EQ(s.freeCount, 2u);
  EXPECT_EQ(s.lastFreeTime, 20.0);
  TlsfHeap::SetEngineClock(nullptr);

  // Memory reports count the heap with the others.
  ASSERT_TRUE(MemoryHeaps::Register(&heap));
  void* c = heap.Allocate(2000);
  MemoryHeapStats sum = MemoryHeaps::Sum();
  // Lower bounds only, since other registered heaps may add to the sum.
  EXPECT_GE(sum.bytesInUse, 2000u);
  EXPECT_GE(sum.reservedBytes, u64(1) << 20);
  MemoryHeaps::Unregister(&heap);
  heap.Free(c);
}

// Random allocations and frees against a model of the live blocks: no overlap, contents intact,
// statistics equal to the model's sums, the walk and the lists consistent throughout.
TEST_F(TlsfHeapTest, RandomOperationsAgainstAModel) {
  const u64 kSize = 4 << 20;
  Make(kSize);
  std::mt19937 rng(1234);
  struct Live {
    u64 request;
    u8 fill;
  };
  std::map<u8*, Live> live;
  u64 inUse = 0, peak = 0;
  u32 allocs = 0, frees = 0, failures = 0;
  auto check = [&] {
    ASSERT_TRUE(heap.CheckIntegrity());
    RecordingVisitor v;
    heap.VisitBlocks(v);
    ASSERT_EQ(v.allocations.size(), live.size());
    EXPECT_FALSE(v.badTag);
    for (auto& [p, l] : live) ASSERT_EQ(v.allocations.count(p), 1u);
  };
  for (int step = 0; step < 20000; ++step) {
    // An empty model forces an allocation, which also keeps the modulo by live.size() below from
    // dividing by zero. The 55 percent share makes the live set grow until requests start to fail.
    const bool doAlloc = live.empty() || rng() % 100 < 55;
    if (doAlloc) {
      u64 request;
      switch (rng() % 4) {
        case 0: request = 1 + rng() % 64; break;
        case 1: request = 1 + rng() % 1024; break;
        case 2: request = 1 + rng() % 16384; break;
        default: request = 1 + rng() % 200000; break;
      }
      u8* p = static_cast<u8*>(heap.Allocate(request));
      // The model stays as it was, so a failed request that the heap had counted would show up at
      // the next comparison.
      if (!p) {
        ++failures;
        continue;
      }
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      const u64 block = TlsfHeap::BlockSize(p);
      ASSERT_GE(block, request);
      ASSERT_GE(p, static_cast<u8*>(memory) + TlsfHeap::kOverhead - 8);
      ASSERT_LE(p + block, static_cast<u8*>(memory) + kSize);
      // The live blocks are already known to be disjoint, so comparing with the nearest one on
      // each side is enough.
      auto next = live.lower_bound(p);
      if (next != live.end()) {
        ASSERT_LE(p + block, next->first);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + TlsfHeap::BlockSize(prev->first), p);
      }
      const u8 fill = static_cast<u8>(rng());
      std::memset(p, fill, request);
      live[p] = {request, fill};
      inUse += block;
      peak = std::max(peak, inUse);
      ++allocs;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      for (u64 i = 0; i < it->second.request; ++i) ASSERT_EQ(it->first[i], it->second.fill);
      // The size has to be read before Free, which may merge the block into a neighbour.
      inUse -= TlsfHeap::BlockSize(it->first);
      heap.Free(it->first);
      live.erase(it);
      ++frees;
    }
    const MemoryHeapStats s = heap.Stats();
    ASSERT_EQ(s.bytesInUse, inUse);
    ASSERT_EQ(s.peakBytesInUse, peak);
    ASSERT_EQ(s.allocCount, allocs);
    ASSERT_EQ(s.freeCount, frees);
    if (step % 500 == 0) check();
  }
  EXPECT_GT(failures, 0u);  // the heap ran full now and then
  check();
  for (auto& [p, l] : live) heap.Free(p);
  // check compares the visitor's count with the model, so the model must be emptied too.
  live.clear();
  check();
  std::vector<Walked> blocks = Walk(heap);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, kSize - 6552);
  EXPECT_EQ(heap.Stats().bytesInUse, 0u);
}

// Below 256 the classes are 8 bytes wide: 248 / 8 = 31. From there each power of two is split into
// 32 equal steps, so 264 is step (264 - 256) / 8 = 1 of level 1, and 2^20 opens level 20 - 7 = 13.
TEST(TlsfMapping, ClassesOfSizes) {
  struct Case {
    u64 size;
    u32 fl, sl;
  } cases[] = {{0, 0, 0},   {8, 0, 1},    {248, 0, 31}, {255, 0, 31},      {256, 1, 0},
               {264, 1, 1}, {511, 1, 31}, {512, 2, 0},  {1u << 20, 13, 0}, {(u64(1) << 32) - 1, 24, 31}};
  for (const Case& c : cases) {
    u32 fl = 99, sl = 99;
    Tlsf::Mapping(c.size, &fl, &sl);
    EXPECT_EQ(fl, c.fl) << c.size;
    EXPECT_EQ(sl, c.sl) << c.size;
  }
}

// Each statement runs in a child process, so its trapped heap and reserved memory never reach the
// other tests.
TEST(TlsfHeapDeathTest, Misuse) {
  EXPECT_DEATH(
      {
        TlsfHeap h;
        u8* m = static_cast<u8*>(Reserve(1 << 16));
        h.Create(m + 4, 60000);
      },
      "");  // the messages go to standard output
  EXPECT_DEATH(
      {
        TlsfHeap h;
        void* m = Reserve(1 << 16);
        h.Create(m, 1 << 16);
        h.Create(m, 1 << 16);
      },
      "");
  EXPECT_DEATH(
      {
        auto* h = new TlsfHeap();
        h->Create(Reserve(1 << 16), 1 << 16);
        delete h;  // still holding its block
      },
      "");
  EXPECT_DEATH(
      {
        TlsfHeap h;
        h.Create(Reserve(1 << 16), 1 << 16);
        void* p = h.Allocate(100);
        h.Free(p);
        h.Free(p);
      },
      "");
  EXPECT_DEATH(
      {
        TlsfHeap h;
        h.Create(Reserve(1 << 16), 1 << 16);
        int outside = 0;
        h.Free(&outside);
      },
      "");
}

}  // namespace
}  // namespace Core_Memory_TlsfHeap_test
