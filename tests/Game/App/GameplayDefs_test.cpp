// The gameplay definition set: loaders on workers with one flag raised when all are done, the wait,
// and a reset that never runs beside a load.
#include "Game/App/GameplayDefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Core/Threading/TaskGraph.h"

namespace Game_App_GameplayDefs_test {
namespace {
std::atomic<int> g_slowDone{0};
std::atomic<int> g_fastDone{0};
std::atomic<bool> g_inlineSawSlowDone{false};
void Slow() {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  g_slowDone.fetch_add(1);
}
void Fast() { g_fastDone.fetch_add(1); }
void Inline() { g_inlineSawSlowDone = g_slowDone.load() > 0; }

class GameplayDefsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_slowDone = 0;
    g_fastDone = 0;
    if (!g_taskGraph) {
      TaskGraphSettings settings;
      settings.workerCount = 2;
      TaskGraph::Create(settings);
      m_ownGraph = true;
    }
  }
  void TearDown() override {
    GameplayDefs::ResetAll();
    if (m_ownGraph) TaskGraph::Destroy();
  }
  bool m_ownGraph = false;
};

TEST_F(GameplayDefsTest, TheFlagRisesOnlyWhenTheSlowestLoaderIsDone) {
  const GameplayDefs::Loader tasks[] = {{"slow", &Slow}, {"fast", &Fast}};
  const GameplayDefs::Loader here[] = {{"inline", &Inline}};
  GameplayDefs::LoadAllWith(tasks, 2, here, 1);
  // The calling thread's loader ran during the call, beside the slow worker.
  EXPECT_FALSE(g_inlineSawSlowDone.load());
  EXPECT_FALSE(GameplayDefs::IsLoaded());
  GameplayDefs::WaitUntilLoaded();
  EXPECT_TRUE(GameplayDefs::IsLoaded());
  EXPECT_EQ(g_slowDone.load(), 1);
  EXPECT_EQ(g_fastDone.load(), 1);

  // Loaded: the wait returns at once.
  const auto start = std::chrono::steady_clock::now();
  GameplayDefs::WaitUntilLoaded();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST_F(GameplayDefsTest, AResetDuringALoadWaitsForItFirst) {
  const GameplayDefs::Loader tasks[] = {{"slow", &Slow}};
  GameplayDefs::LoadAllWith(tasks, 1, nullptr, 0);
  GameplayDefs::ResetAll();
  EXPECT_EQ(g_slowDone.load(), 1);
  EXPECT_FALSE(GameplayDefs::IsLoaded());
  // A set without tasks is loaded by its final step at once.
  GameplayDefs::LoadAllWith(nullptr, 0, nullptr, 0);
  GameplayDefs::WaitUntilLoaded();
  EXPECT_TRUE(GameplayDefs::IsLoaded());
}
}  // namespace
}  // namespace Game_App_GameplayDefs_test
