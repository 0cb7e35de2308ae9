// Decompression contexts per thread: one worker keeps its context across calls, two workers get two,
// and a thread outside the pools gets one of its own instead of reading a worker's slot.
#include "Core/FileSystem/DecompressContextSlots.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/Threading/WorkerPool.h"

namespace Core_FileSystem_DecompressContextSlots_test {
namespace {
TEST(DecompressContextSlots, EachThreadKeepsItsOwnContext) {
  DecompressContextSlots slots(2);
  ZSTD_DCtx_s* contexts[2] = {nullptr, nullptr};
  ZSTD_DCtx_s* repeated = nullptr;
  for (u32 worker = 0; worker < 2; ++worker) {
    std::thread t([&, worker] {
      WorkerThreadIndex = worker;
      contexts[worker] = slots.GetForThread();
      if (worker == 0) repeated = slots.GetForThread();
    });
    t.join();
  }
  ASSERT_NE(contexts[0], nullptr);
  ASSERT_NE(contexts[1], nullptr);
  EXPECT_NE(contexts[0], contexts[1]);
  EXPECT_EQ(repeated, contexts[0]);

  ZSTD_DCtx_s* outside[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    std::thread t([&, i] {
      ASSERT_EQ(WorkerThreadIndex, kNoWorkerThreadIndex);
      outside[i] = slots.GetForThread();
      EXPECT_EQ(slots.GetForThread(), outside[i]);
    });
    t.join();
  }
  ASSERT_NE(outside[0], nullptr);
  EXPECT_NE(outside[0], contexts[0]);
  EXPECT_NE(outside[0], contexts[1]);
}

TEST(DecompressContextSlotsDeathTest, AWorkerIndexPastTheSlotsTraps) {
  DecompressContextSlots slots(1);
  EXPECT_DEATH(
      {
        WorkerThreadIndex = 3;
        slots.GetForThread();
      },
      "");
}
}  // namespace
}  // namespace Core_FileSystem_DecompressContextSlots_test
