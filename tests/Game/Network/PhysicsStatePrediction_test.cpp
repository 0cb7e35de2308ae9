// The physics-state prediction system's shutdown: jobs nobody holds go to the release owner, and the
// shutdown waits for the workers' pending jobs.
#include "Game/Network/PhysicsStatePrediction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Game_Network_PhysicsStatePrediction_test {
namespace {
std::vector<u32>& Released() {
  static std::vector<u32> ids;
  return ids;
}
}  // namespace

TEST(PhysicsStatePrediction, ShutdownReleasesFreeJobsAndWaitsForTheWorkers) {
  Released().clear();
  PhysicsStatePrediction& prediction = PhysicsStatePrediction::Create([](u32 id) { Released().push_back(id); });
  const u32 free = prediction.AddJob(false);
  const u32 held = prediction.AddJob(true);
  prediction.FinishJob(free);
  std::atomic<bool> finished{false};
  // A worker still runs the held job: its owner lets go and the worker finishes a little later.
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prediction.ReleaseJob(held);
    finished.store(true);
    prediction.FinishJob(held);
  });
  prediction.Shutdown();
  EXPECT_TRUE(finished.load()) << "the shutdown waited for the pending job";
  EXPECT_EQ(Released(), std::vector<u32>{free}) << "only the job nobody held";
  EXPECT_EQ(prediction.JobCount(), 0u);
  EXPECT_EQ(prediction.PendingCount(), 0u);
  worker.join();
  PhysicsStatePrediction::Destroy();
  EXPECT_FALSE(PhysicsStatePrediction::Exists());
}

TEST(PhysicsStatePrediction, TheSpawnListGivesBackItsRoom) {
  PhysicsStatePrediction& prediction = PhysicsStatePrediction::Create();
  for (u32 i = 0; i < 100; ++i) prediction.SpawnList().PushBack(i);
  prediction.SpawnList().Truncate(3);
  prediction.ShrinkSpawnList();
  EXPECT_EQ(prediction.SpawnList().Capacity(), 3u);
  EXPECT_EQ(prediction.SpawnList()[2], 2u);
  prediction.Shutdown();
  PhysicsStatePrediction::Destroy();
}
}  // namespace Game_Network_PhysicsStatePrediction_test
