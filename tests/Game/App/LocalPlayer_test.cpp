// The local player as the game logic knows it reaches the layers below through the gameplay hooks while
// the module runs, and is forgotten at shutdown.
#include <gtest/gtest.h>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/App/GameLogic.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "LevelTestSupport.h"

namespace Game_App_LocalPlayer_test {
namespace {
class LocalPlayer : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", "Def = { Crate = { class = \"BaseEntity\" } }");
    Put("levels/maps/yard/scene.mxml",
        "<EntityContainer><Entity Def=\"Crate\" Name=\"crate\" Guid=\"6c1f0a52-0001-4e7b-8d33-2a9c5e7f0001\" "
        "PosHex=\"0 0 0\"/></EntityContainer>");
  }
  void TearDown() override {
    PlayerControl::Reset();
    GameLogicLevelTest::TearDown();
  }
};

TEST_F(LocalPlayer, TheHooksAnswerWithTheGameLogicsSlotAndTheSlotsEntity) {
  ASSERT_TRUE(GameLogic::Init());
  const GameplayHooks& hooks = Gameplay();
  ASSERT_NE(hooks.localPlayerSlot, nullptr);
  ASSERT_NE(hooks.playerEntity, nullptr);
  EXPECT_EQ(hooks.localPlayerSlot(), -1) << "no level yet";

  Start("levels/maps/yard");  // a single-player level: the local player is slot 0
  EXPECT_EQ(hooks.localPlayerSlot(), 0);
  auto* crate = static_cast<BaseEntity*>(Named("crate"));
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(hooks.playerEntity(0), nullptr);
  EXPECT_FALSE(crate->UsesPlayerSoundVariant(0, 0, 1));
  PlayerControl::SV_SetPlayerControlledEntity(0, crate);
  EXPECT_EQ(hooks.playerEntity(0), crate);
  // Slots outside the records answer none instead of trapping: callers pass -1 for "no local player".
  for (i32 slot : {-1, 32, 1000}) EXPECT_EQ(hooks.playerEntity(slot), nullptr) << slot;
  EXPECT_TRUE(crate->UsesPlayerSoundVariant(0, 0, 1)) << "the local player's own entity sounds its variant";

  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::Shutdown());
  EXPECT_EQ(GameLogic::LocalPlayerSlot(), -1);
  EXPECT_EQ(hooks.localPlayerSlot, nullptr);
  EXPECT_EQ(hooks.playerEntity, nullptr);
}

// A client may hear which entity its slot drives before that entity's first snapshot: the network
// reference is kept and answers once the replica is there; a reference to nothing stays none.
TEST_F(LocalPlayer, AControlBindingWaitsForItsReplica) {
  ASSERT_TRUE(GameLogic::Init());
  Start("levels/maps/yard");
  auto* crate = static_cast<BaseEntity*>(Named("crate"));
  ASSERT_NE(crate, nullptr);
  constexpr u32 kId = 4321;
  ASSERT_EQ(EntityList::GetByNetworkId(kId), nullptr);
  PlayerControl::SetPlayerControlledEntity(3, Game::EntityReference{0, EntityList::LevelSerial(), i32(kId)});
  EXPECT_EQ(PlayerControl::GetPlayerEntity(3), nullptr);
  EXPECT_EQ(PlayerControl::ControlledReference(3).index, i32(kId)) << "kept for the replica";
  const u32 ownId = crate->NetworkId();
  if (ownId != EntityList::kNone) EntityList::Remove(crate);
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(crate, kId, 0);
  EngineFlags::SetBattleClient(false);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(3), crate);
  EntityList::Remove(crate);
  PlayerControl::SetPlayerControlledEntity(3, Game::kNoEntityReference);
  EXPECT_EQ(PlayerControl::ControlledReference(3).index, -1);
  PlayerControl::Reset();
  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::Shutdown());
}

// A networked level's world gives its replicated entities network ids; a dedicated server's level has
// no local player, a hosting player's has slot 0, and a single-player level after them is local again.
TEST_F(LocalPlayer, ANetworkedLevelIsANetworkedWorldAndADedicatedServerHasNoLocalPlayer) {
  Put("gamedata/def/main.lua",
      "Def = { Crate = { class = \"BaseEntity\", physics = { solid_type = 2, dynamic = true } } }");
  ASSERT_TRUE(GameLogic::Init());
  FakeNetworkSystem network(true);
  const struct {
    bool dedicated;
    i32 kind;
    void* world;
    i32 localSlot;
    bool networkId;
  } cases[] = {
      {true, LevelLoadRequest::KIND_HOST, &network, -1, true},
      {false, LevelLoadRequest::KIND_HOST, &network, 0, true},
      {false, LevelLoadRequest::KIND_SINGLE, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    network.dedicated = c.dedicated;
    GameLogic::SetLevelActive(false);
    ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/yard", "", c.kind)));
    GameLogic::SetLevelActive(true);
    EXPECT_EQ(GameLogic::MainWorld()->NetworkSystem(), c.world) << c.kind << c.dedicated;
    EXPECT_EQ(GameLogic::LocalPlayerSlot(), c.localSlot) << c.kind << c.dedicated;
    const EngineEntity* crate = Named("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->NetworkId() != kNoNetworkId, c.networkId) << c.kind << c.dedicated;
    GameLogic::ResetLevel(false);
  }
}

// A test's (or another module's) own answers are left alone by the shutdown.
TEST_F(LocalPlayer, ShutdownTakesOnlyItsOwnHooksAway) {
  ASSERT_TRUE(GameLogic::Init());
  Gameplay().localPlayerSlot = [] { return 7; };
  ASSERT_TRUE(GameLogic::Shutdown());
  ASSERT_NE(Gameplay().localPlayerSlot, nullptr);
  EXPECT_EQ(Gameplay().localPlayerSlot(), 7);
  EXPECT_EQ(Gameplay().playerEntity, nullptr);
  Gameplay().localPlayerSlot = nullptr;
}
}  // namespace
}  // namespace Game_App_LocalPlayer_test
