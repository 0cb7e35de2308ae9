#include "Game/Control/ImpactSoundQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/GameEntity/ImpactSoundPool.h"

namespace Game_Control_ImpactSoundQueue_test {
namespace {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class ImpactSoundQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    sound.listener = Vec3(0, 0, 0);
    sound.cueReach = {{Name("clang"), 50.0f}, {Name("thud"), 20.0f}};
    pool.AddKnownSound(Name("clang"));
    pool.AddKnownSound(Name("thud"));
    g_FrameTimer.realTime = 12.5;
  }
  void TearDown() override {
    Sound_HackDistanceScale.ResetToDefault();
    g_FrameTimer.realTime = 0.0;
  }
  FakeSoundSystem sound;
  ImpactSoundPool pool;
};

// The audible distance is the farthest any known cue carries: an impact within it is kept and plays
// once, one beyond it is never kept.
TEST_F(ImpactSoundQueueTest, AnImpactWithinReachPlaysOnceAndOneBeyondItNever) {
  ImpactSoundQueue::UpdateListener(pool);
  pool.Report(2, Name("clang"), Vec3(30, 0, 40), 0.5f);    // 50 away: just within
  pool.Report(2, Name("thud"), Vec3(30, 0, 40.5f), 0.5f);  // beyond the farthest cue
  ASSERT_EQ(pool.PendingCount(), 1u);
  ImpactSoundQueue::Flush(pool);
  const auto started = sound.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->cue, Name("clang"));
  EXPECT_EQ(started[0]->position, Vec3(30, 0, 40));
  EXPECT_FLOAT_EQ(started[0]->params.at(Name("power")), 0.5f);
  EXPECT_EQ(started[0]->category, 2) << "started for the requester's channels";
  EXPECT_EQ(pool.PendingCount(), 0u);
  EXPECT_EQ(pool.Known(0).lastPlayed, 12.5) << "stamped with the application clock";
  EXPECT_EQ(pool.Known(1).lastPlayed, 0.0);
  ImpactSoundQueue::Flush(pool);
  EXPECT_EQ(sound.Started().size(), 1u) << "played once";
}

// The listener's place and world scale come from the sound service: distances are |s p - L| / s, and
// the cues' distances, which the service measures from the scaled listener, shrink by s in the world.
TEST_F(ImpactSoundQueueTest, TheListenerAndItsScaleComeFromTheSoundService) {
  sound.listener = Vec3(200, 0, 0);  // the world point (100, 0, 0) at scale 2
  Sound_HackDistanceScale.SetFloat(2.0f);
  ImpactSoundQueue::UpdateListener(pool);
  const struct {
    Vec3 at;
    bool kept;
  } cases[] = {
      {Vec3(100, 0, 0), true},  {Vec3(125, 0, 0), true}, {Vec3(75, 0, 0), true},
      {Vec3(126, 0, 0), false}, {Vec3(0, 0, 0), false},  {Vec3(100, 25.5f, 0), false},
  };
  for (const auto& c : cases) {
    pool.ClearPending();
    pool.Report(1, Name("clang"), c.at, 0.5f);
    EXPECT_EQ(pool.PendingCount(), c.kept ? 1u : 0u) << c.at.x << " " << c.at.y;
  }
}

// Ten impacts in one frame: the four nearest play, each with its merged strength; the rest are dropped.
TEST_F(ImpactSoundQueueTest, TheFourNearestPlayAndThePoolEmpties) {
  ImpactSoundQueue::UpdateListener(pool);
  // One sound in ten layers, farther each time, listed far to near.
  for (u32 i = 0; i < 10; ++i) pool.Report(1u << i, Name("clang"), Vec3(10.0f - static_cast<f32>(i), 0, 0), 0.1f * i);
  pool.Report(1u << 8, Name("clang"), Vec3(2.5f, 0, 0), 0.05f);  // merges into the layer's record
  ASSERT_EQ(pool.PendingCount(), 10u);
  ImpactSoundQueue::Flush(pool);
  std::vector<std::pair<f32, f32>> played;  // position x, power
  for (const auto* i : sound.Started()) played.emplace_back(i->position.x, i->params.at(Name("power")));
  std::sort(played.begin(), played.end());
  const std::vector<std::pair<f32, f32>> nearest = {{1.0f, 0.9f}, {2.0f, 0.85f}, {3.0f, 0.7f}, {4.0f, 0.6f}};
  ASSERT_EQ(played.size(), nearest.size());
  for (size_t k = 0; k < nearest.size(); ++k) {
    EXPECT_FLOAT_EQ(played[k].first, nearest[k].first) << k;
    EXPECT_FLOAT_EQ(played[k].second, nearest[k].second) << k;
  }
  EXPECT_EQ(pool.PendingCount(), 0u);
}

// With sound off nothing starts, but the pool is emptied and the played sounds still take their time.
TEST_F(ImpactSoundQueueTest, WithSoundOffThePoolEmptiesSilently) {
  ImpactSoundQueue::UpdateListener(pool);
  pool.Report(1, Name("thud"), Vec3(1, 0, 0), 1.0f);
  sound.enabled = false;
  ImpactSoundQueue::Flush(pool);
  EXPECT_TRUE(sound.Started().empty());
  EXPECT_EQ(pool.PendingCount(), 0u);
  EXPECT_EQ(pool.Known(1).lastPlayed, 12.5);
}
}  // namespace
}  // namespace Game_Control_ImpactSoundQueue_test
