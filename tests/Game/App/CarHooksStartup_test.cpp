// The game logic's start installs the car's answers to the game systems, as the program starts it; its
// end takes them away again.
#include <gtest/gtest.h>

#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/PerkComponent.h"
#include "Game/App/Modes/GameplayModifierDefs.h"
#include "Game/Entity/GameplayHooks.h"
#include "LevelTestSupport.h"

namespace Game_App_CarHooksStartup_test {
namespace carhooks_test {

class CarHooksStartup : public GameLogicLevelTest {};

TEST_F(CarHooksStartup, TheStartInstallsTheCarHooksAndTheEndRemovesThem) {
  Put("gamedata/def/main.lua", "Def = { Floor = { class = \"Clip\" } }");
  const GameplayHooks& hooks = Gameplay();
  ASSERT_EQ(hooks.carPrePhysicsUpdate, nullptr);
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(hooks.isCar, nullptr);
  ASSERT_NE(hooks.forEachCar, nullptr);
  ASSERT_NE(hooks.carHasVehiclePhysics, nullptr);
  ASSERT_NE(hooks.carPrePhysicsUpdate, nullptr);
  // The car's damage filter and reactions, and its think steps and actions of death.
  EXPECT_NE(hooks.damageTargetClass, nullptr);
  EXPECT_NE(hooks.hitReaction, nullptr);
  EXPECT_NE(CarThink().step, nullptr);
  EXPECT_NE(CarThink().action, nullptr);
  EXPECT_NE(CarThink().notification, nullptr);
  // The perks of the cars' and the parts' items come from the item definitions.
  EXPECT_NE(PerkComponentHooks().itemPerks, nullptr);
  // They answer for cars: a car without a vehicle yet is a car that the pre-step leaves alone.
  Car car;
  EXPECT_TRUE(hooks.isCar(&car));
  EXPECT_FALSE(hooks.carHasVehiclePhysics(&car));
  EXPECT_FALSE(hooks.isCar(nullptr));
  GameLogic::Shutdown();
  EXPECT_EQ(hooks.isCar, nullptr);
  EXPECT_EQ(hooks.carPrePhysicsUpdate, nullptr);
  EXPECT_EQ(CarThink().step, nullptr);
  EXPECT_EQ(CarThink().action, nullptr);
  EXPECT_EQ(CarThink().notification, nullptr);
  EXPECT_EQ(PerkComponentHooks().itemPerks, nullptr);
}

// The modifiers are read from the definitions script the start runs, not before it.
TEST_F(CarHooksStartup, TheStartReadsTheModifiersOfTheDefinitionsScript) {
  Put("gamedata/def/main.lua",
      "Def = { Floor = { class = \"Clip\" } }\n"
      "GameplayModifierDef = { heavy = { health = { {operator = 'Multiply', value = 1} } } }");
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_NE(GameplayModifierDefs::Find(StringView("heavy")), nullptr);
  EXPECT_EQ(GameplayModifierDefs::Count(), 1u);
  GameLogic::Shutdown();
  GameplayModifierDefs::Clear();
}

}  // namespace carhooks_test
}  // namespace Game_App_CarHooksStartup_test
