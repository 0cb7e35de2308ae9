// The game logic's start gives the battle rules their deployable answers: turrets and drones are the
// deployables, and a deployable's kill reward is its item definition's "score_reward_deployed_kill".
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/KepItemComponent.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_DeployedKillAnswers_test {
namespace {

class DeployedKillAnswers : public GameLogicLevelTest {
 protected:
  // Builds an item reference from its name alone; the other fields keep their defaults.
  static DamageItems::ItemRef Item(const char* name) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(StringView(name));
    return item;
  }
};

// Checks the hooks over the game logic's whole life: set by Init, answering while a level runs,
// and null again after Shutdown.
TEST_F(DeployedKillAnswers, TurretsAndDronesPayTheirItemsRewardAndTheEndRemovesTheAnswers) {
  // One definition for each kind of answer: DroneKit has a reward, TurretKit is an item without
  // one, and Crate has no item_type.
  Put("gamedata/def/main.lua",
      "Def = { Crate = { class = \"BaseEntity\" },\n"
      "  DroneKit = { item_type = \"major_car_part\", rarity = \"COMMON\", score_reward_deployed_kill = 30 },\n"
      "  TurretKit = { item_type = \"major_car_part\", rarity = \"COMMON\" } }");
  // Two entities of the same definition. Only "crate" is given items below; "bare" never gets one.
  Put("levels/maps/yard/scene.mxml",
      "<EntityContainer><Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0124-4b2d-8e11-3c5f9d2a0004\"/>"
      "<Entity Def=\"Crate\" Name=\"bare\" Guid=\"7a3e0c41-0125-4b2d-8e11-3c5f9d2a0005\"/></EntityContainer>");
  // A reference to the hook table itself, so the same name shows the hooks appear after Init and
  // vanish after Shutdown.
  Rules::RulesServices& rules = Rules::RulesExternal();
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(rules.isDeployable, nullptr);
  ASSERT_NE(rules.deployedKillReward, nullptr);
  Start("levels/maps/yard");
  EngineEntity* crate = Named("crate");
  EngineEntity* bare = Named("bare");
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(bare, nullptr);

  Quadrocopter drone;
  Turret turret;
  Car car;
  // The answer goes by the object's class; these objects are not part of the level. A null entity
  // is answered with false.
  EXPECT_TRUE(rules.isDeployable(&drone));
  EXPECT_TRUE(rules.isDeployable(&turret));
  EXPECT_FALSE(rules.isDeployable(&car));
  EXPECT_FALSE(rules.isDeployable(nullptr));

  struct Case {
    const char* item;
    bool known;
    f32 reward;
  } cases[] = {
      {"DroneKit", true, 30.0f},   // the definition's reward
      {"TurretKit", true, 0.0f},   // an item without one pays nothing
      {"Crate", false, 0.0f},      // a definition that is no item
      {"Nowhere", false, 0.0f},    // no definition at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Each round replaces the item on the same entity, so the answer must follow the item it has
    // now.
    SetEntityKepItem(crate, Item(c.item));
    // -1 is no reward in the table, so it tells a reward of 0 that was written from an output that
    // was left alone. An unknown item must leave it alone.
    f32 reward = -1.0f;
    EXPECT_EQ(rules.deployedKillReward(crate, &reward), c.known);
    EXPECT_EQ(reward, c.known ? c.reward : -1.0f);
  }
  f32 reward = -1.0f;
  EXPECT_FALSE(rules.deployedKillReward(bare, &reward)) << "an entity with no item";

  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  EXPECT_EQ(rules.isDeployable, nullptr);
  EXPECT_EQ(rules.deployedKillReward, nullptr);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_DeployedKillAnswers_test
