// The main world's impact sounds in the running game: each game-logic update tells the pool where the
// listener stands and how far the materials' impact cues carry, and plays what was reported since.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "LevelTestSupport.h"

namespace Game_App_ImpactSoundFrame_test {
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

namespace {
// A crate dropped onto a floor in the running game: its landing reaches the pool through the collision
// reaction and is heard once, at the power of its impact speed.
class LandingSound : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 }, collision_sound = \"thump\" } }\n");
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" },"
        " Crate = { class = \"BaseEntity\", physics = { solid_type = 2, dynamic = true, mass = 20 } } }");
    // A floor 40 wide whose top is at 0; the crate starts 8 above it.
    Put("levels/maps/yard/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"4d2c7b90-0001-4a3e-8b52-1f6e9c3d0001\" PosHex=\"0 bf000000 0\" "
        "ScaleHex=\"42200000 3f800000 42200000\"/>"
        "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"4d2c7b90-0002-4a3e-8b52-1f6e9c3d0002\" PosHex=\"0 41000000 0\"/>"
        "</EntityContainer>");
    sound.cueReach = {{Name("thump"), 100.0f}};
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  FakeSoundSystem sound;
};

TEST_F(LandingSound, ALandingCrateIsHeardOnce) {
  std::vector<const FakeSoundSystem::Instance*> started;
  for (int frame = 0; frame < 150 && started.empty(); ++frame) {
    Frames(1, true);
    started = sound.Started();
  }
  ASSERT_EQ(started.size(), 1u) << "the landing";
  EXPECT_EQ(started[0]->cue, Name("thump"));
  // About 11.6 m/s when it lands (8 m less the crate's half height): 0.35 from each side of the contact,
  // the crate's and the floor's, which the pool sums as one sound of one layer.
  const f32 power = started[0]->params.at(Name("power"));
  EXPECT_NEAR(power, 2.0f * 0.03f * 11.6f, 0.05f);
  Frames(120, true);  // resting on the floor: touching, not hitting
  EXPECT_EQ(sound.Started().size(), 1u);
}
}  // namespace
}  // namespace Game_App_ImpactSoundFrame_test
