// The main world's impact sounds in the running game: each game-logic update tells the pool where the
// listener stands and how far the materials' impact cues carry, and plays what was reported since.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "LevelTestSupport.h"

namespace {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class ImpactSoundFrame : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } }, metal = { collision_sound = \"clang\" } }\n");
    Put("gamedata/def/main.lua", "Def = {}");
    Put("levels/maps/empty/scene.mxml", "<EntityContainer/>");
    sound.listener = Vec3(10, 0, 0);
    sound.cueReach = {{Name("clang"), 40.0f}, {Name("clang_p"), 40.0f}};
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/empty");
  }
  FakeSoundSystem sound;
};

TEST_F(ImpactSoundFrame, AQueuedImpactWithinReachPlaysOnceAndOneBeyondItNever) {
  ImpactSoundPool& pool = GameLogic::GameEntities()->impactSounds;
  Frames(1, true);                                         // the listener's place and the cues' reach reach the pool
  pool.Report(1, Name("clang"), Vec3(10, 0, 30), 0.4f);    // 30 from the listener
  pool.Report(2, Name("clang_p"), Vec3(10, 0, 60), 0.9f);  // 60: beyond every cue
  Frames(1, true);
  const auto started = sound.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->cue, Name("clang"));
  EXPECT_EQ(started[0]->position, Vec3(10, 0, 30));
  EXPECT_FLOAT_EQ(started[0]->params.at(Name("power")), 0.4f);
  EXPECT_EQ(pool.PendingCount(), 0u);
  Frames(3, true);
  EXPECT_EQ(sound.Started().size(), 1u) << "played once";

  // The listener moves on: the far spot is within reach from its new place.
  sound.listener = Vec3(10, 0, 50);
  Frames(1, true);
  pool.Report(2, Name("clang_p"), Vec3(10, 0, 60), 0.9f);
  Frames(1, true);
  ASSERT_EQ(sound.Started().size(), 2u);
}
}  // namespace
