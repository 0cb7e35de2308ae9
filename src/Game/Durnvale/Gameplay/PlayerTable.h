// The player table the gameplay rules and the player manager share: 32 records with their state
// (0 empty, 1 reserved, 2 and 3 in game), the bot marker, the relationship group, the player's entity
// (its car), its car design, two values that hold only for the current level, and whether the player's
// last input came from a gamepad.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include <vector>

#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"

namespace PlayerTable {
constexpr u32 kSlots = 32;
enum PlayerState : u32 { PLAYER_EMPTY = 0, PLAYER_RESERVED = 1, PLAYER_ACTIVE = 2, PLAYER_LEFT = 3 };
struct Record {
  u32 state = PLAYER_EMPTY;
  bool bot = false;
  i32 relationshipGroup = 0;
  EntityHandle entity = kNoEntityHandle;
  u32 carDesign = 0;  // 0: none
  u32 levelValues[2] = {0, 0};
  bool usesGamepad = false;
  u64 groupId = 0;  // the player's matchmaking group (0: none)
  StaticString<64> name;   // bots carry their generated name
  u64 uid = 0;             // user id
  u64 partyId = 0;         // 0: not in a party
  u32 partyMembers = 0;    // the party's member count
  i32 botId = -1;          // a bot's index in its bot list
  i32 designUr = 0;        // the universal rating of the current design
  u8 blueprintType = 0;    // the current design's blueprint type
  std::vector<String> flags;  // the player's flag names (design flags, VIP)
  i32 mmr = 0;                // the player's match value
  i32 rankedRating = 0;       // the ranked event's rating at the battle's start
  i32 rankedCumulative = 0;   // and its cumulative value
  u64 clanId = 0;             // 0: no clan
  bool clanExcluded = false;
  String avatar;              // the avatar's name
  i32 userLevel = 0;
};
// The slot must be below 32 (a broken invariant otherwise).
Record& At(u32 slot);
bool IsEmpty(u32 slot);
// Every record back to empty.
void Clear();
}  // namespace PlayerTable

// The player manager's side of the table.
namespace PlayerManager {
// An offline game's local player takes the slot (a human in game); the listeners are told.
void EnterLocalPlayer(u32 slot);
// The slot's record back to empty (no one is told: level resets and client disconnects use it).
void ClearPlayer(u32 slot);

// Who hears of players entering and leaving the game (the battle rules); each entry optional.
struct PlayerEvents {
  void (*entered)(u32 slot) = nullptr;
  // forGood: the slot is not kept for a reconnect.
  void (*leaving)(u32 slot, u32 reason, bool forGood) = nullptr;
  void (*released)(u32 slot) = nullptr;
};
PlayerEvents& Events();
// A player enters the game: in game, then the listeners are told.
void EnterGame(u32 slot);
// A player leaves with a disconnect reason: the listeners are told while the record still holds the
// player, then the slot is marked left and, unless kept for a reconnect, released.
void LeaveGame(u32 slot, u32 reason, bool keepForReconnect);
// The slot's player is gone: the listeners are told, then the record is cleared. An empty slot tells
// nobody.
void ReleasePlayer(u32 slot);
// Where a player's gamepad flag goes once the record holds it (the network's side: the server passes it
// on to the other clients, the client tells its game UI); none until one is installed.
using GamepadFlagListener = void (*)(u32 slot, bool usesGamepad);
void SetGamepadFlagListener(GamepadFlagListener listener);
// Learns a player's gamepad flag: stored in the slot's record and told to the listener, only when it
// differs from the record's. True when it changed.
bool SetUsesGamepad(u32 slot, bool usesGamepad);
}  // namespace PlayerManager
