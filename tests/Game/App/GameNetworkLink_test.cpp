// The game's side of the battle network: what a client does when its battle connection ends, and
// the level-load message's description going through the level road's reader.
#include "Game/App/GameNetworkLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/App/GameApp.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/UI/GameUi.h"



namespace Game_App_GameNetworkLink_test {
namespace {

struct RecordingUi : GameUi {
  std::vector<u32> disconnects;
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
  void OnBattleDisconnected(u32 reason) override { disconnects.push_back(reason); }
};

TEST(GameNetworkLink, AClientsLostConnectionReachesTheUiAndEmptiesThePlayerTable) {
  RecordingUi ui;
  GameUi::Set(&ui);
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(7).state = PlayerTable::PLAYER_RESERVED;
  GameNetworkLink link;
  link.OnAssignedNumber(7);
  EXPECT_EQ(link.AssignedNumber(), 7u);
  EXPECT_TRUE(PlayerTable::IsEmpty(7));  // the server's table comes with its initial state
  PlayerTable::At(7).state = PlayerTable::PLAYER_ACTIVE;
  link.OnClosed(false, KICK_AFK);
  EXPECT_EQ(ui.disconnects, std::vector<u32>{KICK_AFK});
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) EXPECT_TRUE(PlayerTable::IsEmpty(slot)) << slot;
  EXPECT_EQ(link.AssignedNumber(), 32u);

  // A server's close clears the table without telling the client UI.
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  EXPECT_FALSE(link.IsPlayerSlotFree(3));
  link.OnClosed(true, QUIT);
  EXPECT_TRUE(link.IsPlayerSlotFree(3));
  EXPECT_EQ(ui.disconnects.size(), 1u);
  GameUi::Set(nullptr);
}

TEST(GameNetworkLink, ALevelLoadMessageNeedsAMap) {
  GameNetworkLink link;
  LevelLoadRequest request;
  request.mapPath = "levels/maps/arena";
  BitStream good;
  WriteLevelLoadRequest(request, good);
  EXPECT_TRUE(link.LoadLevel(good, 3));
  DropPendingLevelRequest();
  LevelLoadRequest empty;
  BitStream none;
  WriteLevelLoadRequest(empty, none);
  EXPECT_FALSE(link.LoadLevel(none, 4));
  BitStream truncated(good.data, 2);
  EXPECT_FALSE(link.LoadLevel(truncated, 5));
}

}  // namespace
}  // namespace Game_App_GameNetworkLink_test
