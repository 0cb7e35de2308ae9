/*
 * Holds the player records in one static array; single-slot access goes through At and its range
 * check.
 */
#include "Game/Durnvale/Gameplay/PlayerTable.h"

#include "Core/Base/Assert.h"

namespace {
PlayerTable::Record s_records[PlayerTable::kSlots];
}  // namespace

PlayerTable::Record& PlayerTable::At(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return s_records[slot];
}

bool PlayerTable::IsEmpty(u32 slot) { return At(slot).state == PLAYER_EMPTY; }

void PlayerTable::Clear() {
  for (Record& r : s_records) r = Record{};
}

// Writes only the state and the bot marker; everything else the record held stays.
void PlayerManager::EnterLocalPlayer(u32 slot) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  r.state = PlayerTable::PLAYER_ACTIVE;
  r.bot = false;
}

void PlayerManager::ClearPlayer(u32 slot) { PlayerTable::At(slot) = PlayerTable::Record{}; }
