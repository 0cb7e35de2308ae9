// The game logic's jump service: what throws things (jump pads) throws the level's characters on foot
// through their replicated jump.
#include <gtest/gtest.h>

#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/WorldEntities/Services/CharacterJumpServices.h"
#include "LevelTestSupport.h"

namespace {
// A floor 40 wide whose top is at 0, a crate above it and a character standing on it.
const char* const kDefs = R"(Def = {
  Crate = { physics = { solid_type = 2, dynamic = true, mass = 20 } },
  Floor = { class = "Clip" },
  Walker = { class = "DvCharacter" },
})";
const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0011-4b2d-8e11-3c5f9d2a0001\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"42200000 3f800000 42200000\"/>"
    "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0012-4b2d-8e11-3c5f9d2a0002\" PosHex=\"0 41000000 0\"/>"
    "<Entity Def=\"Walker\" Name=\"walker\" Guid=\"7a3e0c41-0014-4b2d-8e11-3c5f9d2a0004\" PosHex=\"40a00000 0 0\"/>"
    "</EntityContainer>";

class CharacterJumps : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    Physics::Init();
    Put("scripts/ai/main.lua", "");
    Put("gamedata/def/main.lua", kDefs);
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    Put("levels/maps/yard/scene.mxml", kYard);
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }
  static EngineEntity* Named(const char* name) {
    return GameLogic::MainWorld()->Container().FindFirstByName(StringView(name));
  }
  static void Frames(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      g_FrameTimer.gameTime += 1.0 / 60.0;
      GameLogic::Update(1.0f / 60.0f);
      GameLogic::OnFrame();
    }
  }
};

TEST_F(CharacterJumps, TheServiceThrowsTheLevelsCharactersAndNothingElse) {
  CharacterJumpServices* jumps = CharacterJumpServices::Get();
  ASSERT_NE(jumps, nullptr);
  LevelLoadRequest request;
  request.mapPath = "levels/maps/yard";
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  GameLogic::SetLevelActive(true);
  DvCharacter* walker = AsCharacter(Named("walker"));
  ASSERT_NE(walker, nullptr);
  ASSERT_NE(walker->Controller(), nullptr);
  Frames(30);
  const f32 standing = walker->BodyPosition().y;
  EXPECT_FALSE(jumps->Jump(Named("crate"), Vec3(0, 6, 0)));  // no character
  EXPECT_TRUE(jumps->Jump(walker, Vec3(0, 6, 0)));
  EXPECT_EQ(walker->m_requestedActionState, kActionJump);
  Frames(6);
  EXPECT_GT(walker->BodyPosition().y, standing + 0.3f);
}

TEST_F(CharacterJumps, TheServiceGoesWithTheGameLogic) {
  EXPECT_NE(CharacterJumpServices::Get(), nullptr);
  GameLogic::Shutdown();
  EXPECT_EQ(CharacterJumpServices::Get(), nullptr);
}

}  // namespace
