// The player table the gameplay rules and the player manager share: 32 records with their state
// (0 empty, 1 reserved, 2 and 3 in game), the bot marker and the relationship group.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace PlayerTable {
constexpr u32 kSlots = 32;
enum PlayerState : u32 { PLAYER_EMPTY = 0, PLAYER_RESERVED = 1, PLAYER_ACTIVE = 2, PLAYER_LEFT = 3 };
struct Record {
  u32 state = PLAYER_EMPTY;
  bool bot = false;
  i32 relationshipGroup = 0;
};
// The slot must be below 32 (a broken invariant otherwise).
Record& At(u32 slot);
bool IsEmpty(u32 slot);
// Every record back to empty.
void Clear();
}  // namespace PlayerTable
