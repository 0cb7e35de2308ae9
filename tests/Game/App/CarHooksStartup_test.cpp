// The game logic's start installs the car's answers to the game systems, as the program starts it; its
// end takes them away again.
#include <gtest/gtest.h>

#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameRpc.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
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

// The dying car's call for its slot: a client's slot forgets the entity; the host keeps it, since its
// respawn of the slot removes the slot's previous car through it.
TEST_F(CarHooksStartup, TheInvalidateCallClearsTheSlotsEntityOnAClientOnly) {
  Put("gamedata/def/main.lua", "Def = { Floor = { class = \"Clip\" } }");
  Put("levels/maps/room/scene.mxml", "<EntityContainer/>");
  const struct {
    i32 kind;
    bool cleared;
  } table[] = {{LevelLoadRequest::KIND_HOST, false}, {LevelLoadRequest::KIND_REPLAY, true}};
  for (const auto& t : table) {
    ASSERT_TRUE(GameLogic::Init());
    LevelLoadRequest request;
    request.mapPath = "levels/maps/room";
    request.kind = t.kind;
    ASSERT_TRUE(GameLogic::LoadLevel(request));
    const EntityHandle held = 4242;
    PlayerTable::At(3).entity = held;
    PlayerTable::At(4).entity = held;
    const u32 slot = 3;
    BitStream s;
    WriteCarCall(s, CarRemoteCall::InvalidatePlayerEntityPtr, 0, &slot, 1);
    EXPECT_TRUE(GameRpcManager::ClientReceive(s));
    EXPECT_EQ(PlayerTable::At(3).entity, t.cleared ? kNoEntityHandle : held) << t.kind;
    EXPECT_EQ(PlayerTable::At(4).entity, held) << "another slot";
    PlayerTable::At(3).entity = PlayerTable::At(4).entity = kNoEntityHandle;
    GameLogic::Shutdown();
  }
}

}  // namespace carhooks_test
}  // namespace Game_App_CarHooksStartup_test
