/*
 * Checks a pool that hands out equal slots from larger blocks and reuses freed slots before
 * opening another block. Much of this is verified by address arithmetic against the blocks a
 * CountingAllocator recorded. A pool joins a program-wide list when it is set up and leaves it on
 * destruction. An object still alive at that moment is a fatal error, so outside the death tests
 * objects are freed or the blocks released before a pool goes out of scope.
 */
#include "Core/Memory/ObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryTestSupport.h"

namespace Core_Memory_ObjectPool_test {
namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ObjectPool, SlotAndBlockSizes) {
  struct Case {
    u64 objectSize, alignment, expectSlot, expectBlock;
  };
  // The slot is the object size rounded up to the alignment; the block is 256 slots, rounded up to
  // a power of two and held between 16 KB and 128 KB. For 5000 bytes at alignment 16 the slot is
  // 5008, 256 of them take 1,282,048 bytes, and the block is cut to 131,072.
  const Case cases[] = {
      {24, 16, 32, 16384},                            // 32 * 256 = 8 KB, raised to 16 KB
      {64, 16, 64, 16384},     {100, 4, 100, 32768},  // 25,600 up to the next power of two
      {1000, 8, 1000, 131072},                        // lowered to 128 KB
      {16, 64, 64, 16384},     {5000, 16, 5008, 131072},
  };
  for (const Case& c : cases) {
    ObjectPool pool("Test/Sizes", c.objectSize, 0, 0xFFFF, c.alignment, nullptr);
    EXPECT_EQ(pool.SlotSize(), c.expectSlot) << c.objectSize;
    EXPECT_EQ(pool.BlockSize(), c.expectBlock) << c.objectSize;
    EXPECT_EQ(pool.Tag(), 0xFFFF);
  }
}

TEST(ObjectPool, FirstObjectSitsBehindTheBlockHeader) {
  CountingAllocator blocks;
  ObjectPool pool("Test/Header", 24, 0, 7, 16, &blocks);
  void* a = pool.Allocate();
  ASSERT_EQ(blocks.allocated.size(), 1u);
  EXPECT_EQ(blocks.allocated[0].size, 16384u);
  EXPECT_EQ(blocks.allocated[0].alignment, 16u);
  // The first 16 bytes of a block are the pool's own. The next object follows 32 bytes later, as
  // 24 rounds up to a slot of 32.
  EXPECT_EQ(Addr(a), Addr(blocks.allocated[0].ptr) + 16);
  EXPECT_EQ(Addr(pool.Allocate()), Addr(a) + 32);
  EXPECT_EQ(pool.Tag(), 7);
  // Two objects are still out; with false their block goes back anyway, and both pointers are dead
  // from here on.
  pool.ReleaseAll(false);
  EXPECT_TRUE(blocks.live.empty());
}

TEST(ObjectPool, ExplicitBlockSizeHoldsExactCount) {
  CountingAllocator blocks;
  // 4112 is 16 + 32 * 128: the header and 32 slots, with no byte left over.
  ObjectPool pool("Test/Exact", 128, 4112, 0xFFFF, 16, &blocks);
  std::vector<void*> objects;
  for (int i = 0; i < 32; ++i) objects.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(Addr(objects[31]), Addr(blocks.allocated[0].ptr) + 16 + 31 * 128);
  objects.push_back(pool.Allocate());  // the 33rd opens a second block
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(Addr(objects[32]), Addr(blocks.allocated[1].ptr) + 16);
  for (void* o : objects) std::memset(o, 0xEE, 128);
  for (void* o : objects) pool.Free(o);
  EXPECT_EQ(pool.LiveCount(), 0u);
  EXPECT_EQ(pool.PeakLiveCount(), 33u);
  pool.ReleaseAll(true);
  // Newest first, each with the block size.
  ASSERT_EQ(blocks.frees, 2u);
  EXPECT_TRUE(blocks.live.empty());
  EXPECT_EQ(pool.BlockCount(), 0u);
  EXPECT_EQ(pool.PeakLiveCount(), 33u);  // kept
  // A new stretch starts its peak from the objects alive at its start.
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  pool.Free(a);
  pool.ResetPeakLiveCount();
  // Only b was alive at the reset, so the peak restarts at 1 and not at 0; c then lifts it to 2.
  EXPECT_EQ(pool.PeakLiveCount(), 1u);
  void* c = pool.Allocate();
  pool.Free(c);
  pool.Free(b);
  EXPECT_EQ(pool.PeakLiveCount(), 2u);
  pool.ReleaseAll(true);
}

TEST(ObjectPool, FreedObjectsComeBackLastFirst) {
  ObjectPool pool("Test/Lifo", 48, 0, 0xFFFF, 16, nullptr);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  void* c = pool.Allocate();
  pool.Free(b);
  pool.Free(a);
  pool.Free(c);
  pool.Free(nullptr);  // nothing
  EXPECT_EQ(pool.Allocate(), c);
  EXPECT_EQ(pool.Allocate(), a);
  EXPECT_EQ(pool.Allocate(), b);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(pool.LiveCount(), 3u);
  pool.Free(a);
  pool.Free(b);
  pool.Free(c);
}

TEST(ObjectPool, TypedHelpersRunConstructorsAndDestructors) {
  struct Node {
    int* counter;
    int value;
    explicit Node(int* c, int v) : counter(c), value(v) { ++*counter; }
    ~Node() { --*counter; }
  };
  // An object size of 8 traps, as BrokenInvariantsTrap shows, so a Node smaller than 16 bytes, as
  // with 4-byte pointers, is raised to 16. Being static, the pool stays in the list until the
  // program ends.
  static ObjectPool pool("Test/Typed", sizeof(Node) < 16 ? 16 : sizeof(Node));
  int alive = 0;
  Node* n = pool.New<Node>(&alive, 42);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(n->value, 42);
  pool.Delete(n);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(pool.LiveCount(), 0u);
}

TEST(ObjectPool, JoinsAndLeavesThePoolList) {
  // Static pools may already be listed, so the checks are relative to this count.
  const u32 before = PoolList::Count();
  {
    ObjectPool pool("Test/Listed", 32);
    EXPECT_EQ(PoolList::Count(), before + 1);
    EXPECT_EQ(pool.CreatorThread(), MemoryDetail::ThreadId());
    // Counts visits instead of setting a flag, so that a pool listed twice would show.
    std::pair<ObjectPool*, int> q{&pool, 0};
    PoolList::ForEach(
        [](ObjectPool& p, void* user) {
          auto* q = static_cast<std::pair<ObjectPool*, int>*>(user);
          if (&p == q->first) ++q->second;
        },
        &q);
    EXPECT_EQ(q.second, 1);
    // Set up again after a release: still listed once.
    pool.ReleaseAll(false);
    // Init traps on a pool that still holds a block, so a release has to come first. The object
    // size may change, here from 32 to 64.
    pool.Init("Test/Listed", 64, 0, 0xFFFF, 16, nullptr);
    EXPECT_EQ(PoolList::Count(), before + 1);
  }
  EXPECT_EQ(PoolList::Count(), before);
  // A zero pool set up later by Init is listed the same way.
  {
    ObjectPool zero;
    EXPECT_EQ(PoolList::Count(), before);
    zero.Init("Test/Zero", 16, 0, 1, 16, nullptr);
    EXPECT_EQ(PoolList::Count(), before + 1);
  }
  EXPECT_EQ(PoolList::Count(), before);
}

TEST(ObjectPool, NoReportWhenEverythingCameBack) {
  // Listens from before the pool exists until after its destructor ran, which is where a leak
  // would be logged.
  CaptureListener log;
  {
    ObjectPool pool("Test/Clean", 40);
    void* a = pool.Allocate();
    pool.Free(a);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(ObjectPoolDeathTest, LeakReportedAtDestruction) {
  // Three taken and two returned leave one alive. The listener is installed inside the statement
  // because that runs in a child process, whose standard error is matched against the pattern.
  EXPECT_DEATH(
      {
        StderrListener::Install();
        ObjectPool pool("Test/Leak", 32);
        void* a = pool.Allocate();
        void* b = pool.Allocate();
        pool.Allocate();
        pool.Free(a);
        pool.Free(b);
      },
      "FATAL\\] Pool 'Test/Leak': 1 objects still alive");
}

TEST(ObjectPoolDeathTest, BrokenInvariantsTrap) {
  EXPECT_DEATH(
      {
        ObjectPool pool("Test/Double", 32);
        void* a = pool.Allocate();
        pool.Free(a);
        pool.Free(a);  // nothing alive any more
      },
      "");
  EXPECT_DEATH({ ObjectPool pool("Test/Small", 8); }, "");
  // An alignment of 24 is not a power of two.
  EXPECT_DEATH({ ObjectPool pool("Test/Align", 32, 0, 0xFFFF, 24, nullptr); }, "");
  EXPECT_DEATH({ ObjectPool pool("Test/Block", 64, 128, 0xFFFF, 16, nullptr); }, "");  // not > 2 slots
  EXPECT_DEATH(
      {
        ObjectPool pool("Test/Twice", 32);
        pool.Allocate();
        pool.Init("Test/Twice", 32, 0, 0xFFFF, 16, nullptr);  // already holds a block
      },
      "");
}

// Poisoning is AddressSanitizer's; the ThreadSanitizer build defines DURN_SANITIZE without it.
#if defined(DURN_SANITIZE) && !defined(DURN_TSAN)
TEST(ObjectPoolDeathTest, FreeSlotsArePoisoned) {
  EXPECT_DEATH(
      {
        ObjectPool pool("Test/Poison", 64);
        auto* p = static_cast<u8*>(pool.Allocate());
        pool.Free(p);
        p[20] = 1;  // use after free
      },
      "use-after-poison");
  // 40 bytes round up to a slot of 48. Bytes 40 to 47 stay poisoned while the object is in use, so
  // the write to byte 44 is caught.
  EXPECT_DEATH(
      {
        ObjectPool pool("Test/Overrun", 40);  // slot 48
        auto* p = static_cast<u8*>(pool.Allocate());
        p[44] = 1;  // past the object, inside its slot
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace Core_Memory_ObjectPool_test
