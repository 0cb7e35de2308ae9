// The player sync calls on a client (a slot from the server past 31 refused, the party's unused
// second value) and the battle information's player count.
#include "Game/Players/PlayerSyncCalls.h"

#include <gtest/gtest.h>

#include "Core/Types/Dict.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameRpc.h"

namespace Game_Players_PlayerSyncCalls_test {
namespace {

TEST(PlayerSyncCalls, PartiesAndEntitiesOfValidSlotsOnly) {
  PlayerTable::Clear();
  RpcCall party;
  party.u32s[0] = 4;
  party.u64s[0] = 0xABCDull;
  party.u64s[1] = 99;
  PlayerSyncCalls::OnSyncPlayerParty(party);
  EXPECT_EQ(PlayerTable::At(4).partyId, 0xABCDull);
  party.u32s[0] = 40;
  PlayerSyncCalls::OnSyncPlayerParty(party);  // refused: nothing to write and no trap
  RpcCall entity;
  entity.u32s[0] = 4;
  entity.entities[0] = Game::EntityReference{0, 0xFFFFFFFFu, 777};
  PlayerSyncCalls::OnSyncPlayerEntity(entity);
  EXPECT_EQ(PlayerTable::At(4).entityNetId, 777u);
  EXPECT_EQ(PlayerTable::At(4).entity, kNoEntityHandle) << "an id this client does not know resolves to none";
  entity.u32s[0] = 32;
  PlayerSyncCalls::OnSyncPlayerEntity(entity);
  PlayerTable::Clear();
}

TEST(PlayerSyncCalls, TheBattleInformationCountsTheActivePlayers) {
  PlayerTable::Clear();
  Dict idle;
  PlayerSyncCalls::WriteBattleInfo(idle, "levels/maps/yard", nullptr);
  EXPECT_EQ(idle.GetInt(SharedStringKey("players"), -1), 0);
  EXPECT_TRUE(idle.Find(SharedStringKey("gameplay")) && idle.Find(SharedStringKey("gameplay"))->IsNull());
  PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(7).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(9).state = PlayerTable::PLAYER_RESERVED;
  Dict two;
  PlayerSyncCalls::WriteBattleInfo(two, "levels/maps/yard", "Deathmatch");
  EXPECT_EQ(two.GetInt(SharedStringKey("players"), -1), 2);
  PlayerTable::Clear();
}

}  // namespace
}  // namespace Game_Players_PlayerSyncCalls_test
