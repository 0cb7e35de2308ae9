// A level's collectables reach the game's services (the level's net roles, the unlock, the collector's
// notice and look) from the game logic's start to its shutdown.
#include <gtest/gtest.h>

#include "Core/Console/CmdSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/GameEntity/Collectable.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelCollectables_test {
namespace {
// The token's health of 30 is what the damage figures in the test are worked out from, and
// damageable lets it take hits.
const char* const kDefs = R"(Def = {
  SceneCollisionEntity = { class = "SceneCollisionEntity" },
  Token = { class = "CollectableEntity", damageable = true, health = 30 },
})";

class LevelCollectables : public GameLogicLevelTest {
 protected:
  // The definitions and the vault's scene are written before GameLogic::Init, so the test body
  // only has to start the level.
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/vault/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"Token\" Name=\"token\" Guid=\"6a2f0c31-0001-4e7d-8b52-1d3c9e4f0001\" PosHex=\"0 0 0\" "
        "collectable_name=\"golden_bolt\"/>"
        "</EntityContainer>");
    ASSERT_TRUE(GameLogic::Init());
  }
};
}  // namespace

TEST_F(LevelCollectables, TheLevelGivesItsCollectablesTheGamesServices) {
  Start("levels/maps/vault");
  CollectableServices* services = CollectableEntity::Services();
  ASSERT_NE(services, nullptr) << "without them a collected token is never unlocked, told or shown";
  EXPECT_EQ(services->LevelNetMode(), 0u) << "a level of its own, not networked";
  EXPECT_EQ(services->ConnectionKind(), 0u);
  EXPECT_EQ(services->LocalSlot(), GameLogic::LocalPlayerSlot());

  // The cast itself checks nothing. The null check and the IsA check below it must both pass
  // before the pointer is used as a collectable.
  auto* token = static_cast<CollectableEntity*>(Named("token"));
  ASSERT_NE(token, nullptr);
  ASSERT_TRUE(token->IsA(CollectableEntity::s_class));
  const i32 mine = 3;
  // Health is asked for per collector, here index 3. The first hit takes 30 to 20. The second, 25,
  // is more than the 20 left, and the result stops at 0 instead of -5. That marks bit 3 of the
  // mask.
  token->OnDamage(mine, 10.0f);
  EXPECT_EQ(token->HealthOf(mine), 20.0f);
  token->OnDamage(mine, 25.0f);
  EXPECT_EQ(token->HealthOf(mine), 0.0f);
  EXPECT_TRUE(token->CollectedMask() >> mine & 1u);

  // Shut down inside the test, because the services can only be seen to go once the game logic has
  // ended.
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  EXPECT_EQ(CollectableEntity::Services(), nullptr) << "they go with the game logic";
}
}  // namespace Game_App_LevelCollectables_test
