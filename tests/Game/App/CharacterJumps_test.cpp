// The game logic's jump service: what throws things (jump pads) throws the level's characters on foot
// through their replicated jump.
#include <gtest/gtest.h>

#include "Game/App/GameLogic.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/WorldEntities/Services/CharacterJumpServices.h"
#include "LevelTestSupport.h"

namespace Game_App_CharacterJumps_test {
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

class CharacterJumps : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", kYard);
    ASSERT_TRUE(GameLogic::Init());
  }
};

TEST_F(CharacterJumps, TheServiceThrowsTheLevelsCharactersAndNothingElse) {
  CharacterJumpServices* jumps = CharacterJumpServices::Get();
  ASSERT_NE(jumps, nullptr);
  Start("levels/maps/yard");
  DvCharacter* walker = AsCharacter(Named("walker"));
  ASSERT_NE(walker, nullptr);
  ASSERT_NE(walker->Controller(), nullptr);
  Frames(30, true);
  const f32 standing = walker->BodyPosition().y;
  EXPECT_FALSE(jumps->Jump(Named("crate"), Vec3(0, 6, 0)));  // no character
  EXPECT_TRUE(jumps->Jump(walker, Vec3(0, 6, 0)));
  EXPECT_EQ(walker->m_requestedActionState, kActionJump);
  Frames(6, true);
  EXPECT_GT(walker->BodyPosition().y, standing + 0.3f);
}

// The frame's physics steps run the characters' own pre- and post-steps: a push given to a character
// moves it and decays, and its entity follows the body.
TEST_F(CharacterJumps, TheFramesStepTheLevelsCharacters) {
  Start("levels/maps/yard");
  DvCharacter* walker = AsCharacter(Named("walker"));
  ASSERT_NE(walker, nullptr);
  Frames(30, true);
  const Vec3 before = walker->BodyPosition();
  walker->m_collisionPush = Vec3(10, 0, 0);
  Frames(6, true);
  EXPECT_LT(walker->m_collisionPush.x, 10.0f) << "the pre-step never ran";
  EXPECT_GT(walker->BodyPosition().x, before.x + 0.3f);
  EXPECT_NEAR(walker->GetTransform().position.x, walker->BodyPosition().x, 0.05f) << "the post-step places the entity";
}

TEST_F(CharacterJumps, TheServiceGoesWithTheGameLogic) {
  EXPECT_NE(CharacterJumpServices::Get(), nullptr);
  GameLogic::Shutdown();
  EXPECT_EQ(CharacterJumpServices::Get(), nullptr);
}

}  // namespace
}  // namespace Game_App_CharacterJumps_test
