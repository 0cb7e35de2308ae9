// The car design assets: one load per name whoever asks and from whichever thread, waits that end
// when the load in flight does, failed loads kept until collected, and collection of the unreferenced.
#include "Game/Editor/Designs/CarDesignAssetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../../Core/FileSystem/TempDir.h"
#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Threading/WorkerPool.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Editor_Designs_CarDesignAssetManager_test {
namespace {

class DesignAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    m_dir.Put("designs/tank.xml", "<CarDesign name='tank' slot='3'><Part id='cabin'/><Part id='gun'/></CarDesign>");
    m_dir.Put("designs/broken.xml", "<CarDesign name='x'");
    m_dir.Put("designs/other.xml", "<Blueprint/>");
    m_dir.Put("designs/worker.xml", "<CarDesign name='worker'/>");
    ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
    CarDesignAssetManager::Init();
  }
  void TearDown() override {
    // Every reference has gone; loads still in flight hold theirs until they end.
    for (int i = 0; i < 10000 && CarDesignAssetManager::AssetCount() != 0; ++i) {
      CarDesignAssetManager::Collect();
      std::this_thread::yield();
    }
    FileSystem::UnmountAll();
  }
  static SharedString Name(const char* n) { return SharedString(n); }
  TempDir m_dir;
};

TEST_F(DesignAssets, LoadsParseTheDesignOrSayWhyNot) {
  struct Case {
    const char* name;
    bool loaded;
    const char* error;  // empty: none
  };
  const Case cases[] = {
      {"designs/tank.xml", true, ""},
      {"designs/missing.xml", false, "CarDesignAssetManager. Failed to open file 'designs/missing.xml'."},
      {"designs/broken.xml", false, "CarDesignAssetManager. Failed to read xml 'designs/broken.xml'."},
      {"designs/other.xml", false, "CarDesign. Failed to parse car design 'designs/other.xml'."},
      {"", false, "CarDesignAssetManager. Failed to open file ''."},
  };
  for (const Case& c : cases) {
    LogLines log;
    CarDesignAssetRef a = CarDesignAssetManager::Acquire(Name(c.name), false);
    ASSERT_TRUE(a) << c.name;
    EXPECT_TRUE(a->IsDone()) << c.name;
    EXPECT_EQ(a->Loaded(), c.loaded) << c.name;
    const std::vector<std::string> errors = log.Errors();
    if (*c.error) {
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_EQ(errors[0], c.error);
    } else {
      EXPECT_TRUE(errors.empty()) << c.name;
    }
  }
  CarDesignAssetRef tank = CarDesignAssetManager::Acquire(Name("designs/tank.xml"), false);
  const Dict& d = tank->Design().data;
  EXPECT_STREQ(d.GetString("name", ""), "tank");
  const DictArray* parts = d.FindArray("Part");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->Size(), 2u);
}

// A failed load is not retried while the asset lives: the same asset, no second load, no message.
TEST_F(DesignAssets, AFailedLoadStaysUntilCollected) {
  const u32 loads = CarDesignAssetManager::LoadsStarted();
  CarDesignAsset* first = nullptr;
  {
    CarDesignAssetRef a = CarDesignAssetManager::Acquire(Name("designs/missing.xml"), false);
    first = a.Get();
    LogLines log;
    CarDesignAssetRef b = CarDesignAssetManager::Acquire(Name("designs/missing.xml"), false);
    EXPECT_EQ(b.Get(), first);
    EXPECT_FALSE(b->Loaded());
    EXPECT_TRUE(log.Errors().empty());
  }
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loads + 1);
  m_dir.Put("designs/missing.xml", "<CarDesign name='late'/>");
  ASSERT_TRUE(CarDesignAssetManager::Collect());
  CarDesignAssetRef again = CarDesignAssetManager::Acquire(Name("designs/missing.xml"), false);
  EXPECT_TRUE(again->Loaded()) << "collected, then loaded afresh";
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loads + 2);
}

TEST_F(DesignAssets, CollectTakesOnlyTheUnreferenced) {
  for (int i = 0; i < 100 && CarDesignAssetManager::Collect(); ++i) {
  }
  EXPECT_FALSE(CarDesignAssetManager::Collect()) << "no last release since the previous pass";
  CarDesignAssetRef kept = CarDesignAssetManager::Acquire(Name("designs/tank.xml"), false);
  const u32 count = CarDesignAssetManager::AssetCount();
  EXPECT_FALSE(CarDesignAssetManager::Collect()) << "nothing was released";
  EXPECT_EQ(CarDesignAssetManager::AssetCount(), count);
  CarDesign* const before = const_cast<CarDesign*>(&kept->Design());
  {
    CarDesignAssetRef dropped = CarDesignAssetManager::Acquire(Name("designs/other.xml"), true);
  }
  // Released to no reference and acquired again before the pass: it stays.
  CarDesignAssetRef back = CarDesignAssetManager::Acquire(Name("designs/other.xml"), false);
  EXPECT_TRUE(CarDesignAssetManager::Collect());
  EXPECT_EQ(CarDesignAssetManager::AssetCount(), count + 1);
  EXPECT_EQ(&kept->Design(), before);
  const CarDesignAsset* other = back.Get();
  back = CarDesignAssetRef();
  EXPECT_EQ(other->CountWord(), 0xFFFFu);
  EXPECT_TRUE(CarDesignAssetManager::Collect());
  EXPECT_EQ(CarDesignAssetManager::AssetCount(), count);
}

// Four threads ask for the same designs at once, synchronously and not, while the loader holds the
// reads back for a while (a slow disk) and two workers parse: each design is loaded once and every
// synchronous caller sees it parsed.
TEST_F(DesignAssets, ManyThreadsShareOneLoad) {
  AsyncLoader::Start();  // paused until the threads are waiting
  const u32 queue = WorkerPool::Start("DesignTestWorker", 2);
  const u32 loads = CarDesignAssetManager::LoadsStarted();
  const char* const names[] = {"designs/tank.xml", "designs/other.xml", "designs/missing.xml"};
  std::vector<std::thread> threads;
  std::vector<CarDesignAsset*> seen(4 * 3 * 2, nullptr);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 3; ++n) {
          const bool async = (t + round) % 2 == 1;
          CarDesignAssetRef a = CarDesignAssetManager::Acquire(SharedString(names[n]), async);
          if (!async) {
            EXPECT_TRUE(a->IsDone());
          }
          a->WaitDone();
          seen[(t * 2 + round) * 3 + n] = a.Get();
        }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FileSystem::ResumeWatchers();
  for (std::thread& th : threads) th.join();
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 3]) << i;
  while (CarDesignAssetManager::PendingLoads() != 0) std::this_thread::yield();
  EXPECT_EQ(CarDesignAssetManager::LoadsStarted(), loads + 3);
  WorkerPool::Stop(queue);
  AsyncLoader::Stop();
}

// Hits take no lock: four threads take and drop references to a few designs while the main thread
// collects over and over. A held asset is never freed under its holder (its name and design stay
// readable, as the sanitizers check), and one name never has two assets at once.
TEST_F(DesignAssets, HitsRaceCollectionWithoutLosingAHeldAsset) {
  AsyncLoader::Start();
  FileSystem::ResumeWatchers();
  const char* const names[] = {"designs/tank.xml", "designs/other.xml", "designs/worker.xml"};
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const char* n = names[(i + t) % 3];
        CarDesignAssetRef a = CarDesignAssetManager::Acquire(Name(n), i % 5 != 0);
        CarDesignAssetRef b = CarDesignAssetManager::Acquire(Name(n), true);
        if (a.Get() != b.Get() || !(a->Name() == Name(n))) wrong.fetch_add(1);
        if (a->IsDone() && a->Loaded() && a->Design().data.Empty()) wrong.fetch_add(1);
      }
    });
  for (int i = 0; i < 2000; ++i) {
    CarDesignAssetManager::Collect();
    if (i % 64 == 0) std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  while (CarDesignAssetManager::PendingLoads() != 0) std::this_thread::yield();
  AsyncLoader::Stop();
}

// On a worker, a synchronous request does not wait for queued work that could be waiting behind it:
// it reads and parses the file there.
TEST_F(DesignAssets, ASynchronousRequestOnAWorkerParsesInline) {
  AsyncLoader::Start();  // paused: a queued read would never complete while the worker waits
  const u32 queue = WorkerPool::Start("DesignTestWorker", 1);
  struct Job final : WorkerJob {
    bool loaded = false;
    std::atomic<bool> ran{false};
    void Run() override {
      CarDesignAssetRef a = CarDesignAssetManager::Acquire(SharedString("designs/worker.xml"), false);
      loaded = a->Loaded();
      ran.store(true);
    }
  } job;
  WorkerPool::Post(queue, &job);
  for (int i = 0; i < 5000 && !job.ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(job.ran.load());
  EXPECT_TRUE(job.loaded);
  WorkerPool::Stop(queue);
  AsyncLoader::Stop();
}

}  // namespace
}  // namespace Game_Editor_Designs_CarDesignAssetManager_test
