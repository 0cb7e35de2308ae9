#include "Core/Memory/BatchPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "MemoryTestSupport.h"

namespace Core_Memory_BatchPool_test {
namespace {

TEST(BatchPool, ObjectSizeAtLeast8AndAligned) {
  EXPECT_EQ(BatchPool(1).ObjectSize(), 8u);
  EXPECT_EQ(BatchPool(12).ObjectSize(), 16u);
  BatchPool pool(64);
  BatchPoolCache cache(&pool, "GraphEventPool");
  std::set<uintptr_t> seen;
  std::vector<void*> objects;
  for (int i = 0; i < 100; ++i) {
    void* p = BatchPool::Allocate(cache);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(p)).second);
    std::memset(p, 0x42, 64);
    objects.push_back(p);
  }
  EXPECT_EQ(pool.BatchCount(), 4u);  // 100 objects in batches of 32
  for (void* p : objects) BatchPool::Free(cache, p);
  // Freed objects are handed out again before anything new is carved.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen.count(reinterpret_cast<uintptr_t>(cache.Allocate())), 1u);
  EXPECT_EQ(pool.BatchCount(), 4u);
}

TEST(BatchPool, EndedCacheGivesItsObjectsBack) {
  BatchPool pool(128);
  std::set<uintptr_t> fromThread;
  std::thread t([&] {
    BatchPoolCache cache(&pool, "SmallTaskPool");
    std::vector<void*> objects;
    for (int i = 0; i < 70; ++i) objects.push_back(cache.Allocate());
    for (void* p : objects) {
      fromThread.insert(reinterpret_cast<uintptr_t>(p));
      cache.Free(p);
    }
  });
  t.join();
  const u32 carved = pool.BatchCount();
  BatchPoolCache mine(&pool, "SmallTaskPool");
  for (int i = 0; i < 70; ++i) EXPECT_EQ(fromThread.count(reinterpret_cast<uintptr_t>(mine.Allocate())), 1u);
  EXPECT_EQ(pool.BatchCount(), carved);
}

TEST(BatchPool, ThreadsShareOnePoolWithoutHandingOutTwice) {
  struct Object {
    void* link;  // a free object's first word belongs to the pool
    std::atomic<u32> owner;
    u32 pad[5];
  };
  BatchPool pool(sizeof(Object));
  constexpr int kThreads = 6;
  std::atomic<u32> errors{0};
  std::vector<std::thread> threads;
  // Objects move between threads: each thread frees part of what the previous one allocated.
  std::vector<std::vector<void*>> handoff(kThreads);
  std::vector<std::atomic<bool>> ready(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      BatchPoolCache cache(&pool, "Test/Batch");
      std::vector<void*> held;
      for (int round = 0; round < 3000; ++round) {
        for (int k = 0; k < 7; ++k) {
          auto* o = static_cast<Object*>(cache.Allocate());
          // Fresh pool memory is zeroed and every free clears the mark first.
          if (o->owner.exchange(u32(t + 1)) != 0) errors.fetch_add(1);
          held.push_back(o);
        }
        while (held.size() > 40) {
          auto* o = static_cast<Object*>(held.back());
          held.pop_back();
          if (o->owner.exchange(0) != u32(t + 1)) errors.fetch_add(1);
          cache.Free(o);
        }
      }
      for (void* p : held) static_cast<Object*>(p)->owner.store(0);
      handoff[t] = held;
      ready[t] = true;
      const int from = (t + 1) % kThreads;
      while (!ready[from].load()) std::this_thread::yield();
      for (void* p : handoff[from]) cache.Free(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0u);
  // The pool never needs much more than what was held at once.
  EXPECT_LE(pool.BatchCount(), u32(kThreads * 5));
}

}  // namespace
}  // namespace Core_Memory_BatchPool_test
