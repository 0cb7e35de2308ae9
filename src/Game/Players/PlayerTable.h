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
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Players/PlayerProfile.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

class BitStream;

namespace PlayerTable {
constexpr u32 kSlots = 32;
// Resource kinds a reward limit counts (in the order of the resource names).
constexpr u32 kRewardKinds = 23;
enum PlayerState : u32 { PLAYER_EMPTY = 0, PLAYER_RESERVED = 1, PLAYER_ACTIVE = 2, PLAYER_LEFT = 3 };
// One design a player may take into the battle: the design, its name, a flag and its trailing value
// (the blueprint's id).
struct DesignEntry {
  CarDesign design;
  String name;
  bool flag = false;
  u32 value = 0;
};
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
  StaticString64_t clanName;  // the user record's "clanName" (empty: none known)
  bool clanExcluded = false;
  String avatar;              // the avatar's name
  i32 userLevel = 0;
  // The user holds a community-manager role (set where the server admits the player with his roles).
  bool communityManager = false;
  // Kept by the player manager: whether the player entered the game in this use of the slot (tells a
  // re-entry after a reconnect from a first one), the client platform, the console account ids, the
  // user's ids at the back end (server only) and the network id of the player's entity as the server
  // named it (clients; kNoNetworkId: none).
  bool enteredGame = false;
  i32 platform = 0;
  u64 sceId = 0;
  String xuid;
  u64 loginUserId = 0;
  i32 sessionId = 0;
  u32 entityNetId = 0xFFFFFFFFu;
  // What a LAN client brought in its ready message (server): its car design and its look.
  CarDesign design;
  PlayerAppearance appearance;
  // Server: the designs the player may choose between in this battle, as his reservation brought them
  // (empty: none).
  std::vector<DesignEntry> blueprints;
  // Server: the player's quest lists as his back-end data carries them (the quest observer's form);
  // empty when none came.
  Dict quests;
  // Server: the account ids of the collectables the user has collected before, as his reservation
  // brought them (empty: none).
  std::vector<u64> collectedIds;
  // The user's adventure progress as his user record last gave it (empty: none known).
  AdventureProgress adventure;
  // The mission the player entered with (empty: none), what he was already rewarded, per resource
  // kind, against that mission's reward limit in its current period, and his premium (battle rewards
  // and reward limits half as large again), as his user record last gave them.
  String mission;
  i32 rewarded[kRewardKinds] = {};
  bool premium = false;
};
// The slot must be below 32 (a broken invariant otherwise).
Record& At(u32 slot);
bool IsEmpty(u32 slot);
// Every record back to empty.
void Clear();
}  // namespace PlayerTable

// The player manager's side of the table: entering, leaving, kicking and clearing players on the
// server, the player messages that carry every change to the clients (152 a record, 153 a player
// left, 154 a reservation reset, 155 a left player's slot reset) and their client handlers, and the
// player names. Events 24 (player activated, the slot in the first data word) and 25 (players changed)
// are dispatched at once.
namespace PlayerManager {
constexpr u8 kPlayerRecordId = 152;
constexpr u8 kPlayerLeftId = 153;
constexpr u8 kReservationResetId = 154;
constexpr u8 kLeftPlayerResetId = 155;
// Players entering without a party are put into made-up parties of this many slots (0: never).
constexpr u32 kPartyEmulationGroup = 0;
// A display name keeps at most this many characters.
constexpr u32 kNameChars = 16;

// What the player manager asks of the layers above (each optional; installed by the game logic).
struct Services {
  // The gameplay rules' team layout (3: every player on his own team); null: no rules.
  i32 (*teamLayout)() = nullptr;
  // Whether the rules let the slot's player come back after leaving for the reason; null: never.
  bool (*allowsReconnect)(u32 slot, u32 reason) = nullptr;
  // The script's "SV_OnAddPlayer" call with {playerIdx = slot}.
  void (*scriptAddPlayer)(u32 slot) = nullptr;
  // The build runs for the partner publisher (its own bot name table).
  bool (*partnerPublisher)() = nullptr;
  // The platform this process's client reports (a local game's player takes it).
  i32 (*clientPlatform)() = nullptr;
  // A cleared slot's per-player state elsewhere (the script's screen fade) back to none.
  void (*slotCleared)(u32 slot) = nullptr;
  // Client: the active blueprint's design (false: there is none) and the logged-in user's look (false:
  // no user), for the profile a LAN client brings.
  bool (*localDesign)(CarDesign& out) = nullptr;
  bool (*localAppearance)(PlayerAppearance& out) = nullptr;
  // Client: the logged-in user's quest lists (false: none), for a LAN server and a local game.
  bool (*localQuests)(Dict& out) = nullptr;
  // Local game: the logged-in user's adventure progress (false: none known).
  bool (*localAdventure)(AdventureProgress& out) = nullptr;
  // Local game: the logged-in user's premium and reward-limit use for the slot's mission.
  void (*localRewardState)(PlayerTable::Record& slot) = nullptr;
};
Services& Hooks();

// The first empty slot from 31 down to 1 that no connecting client holds; -1 when none. Slot 0 is
// never returned (a local game's player has it).
i32 FindFreeSlot();
// Server: the slot's player (a reserved or joining human, or a filled-in bot) enters the game: the
// record becomes active with a unique name and its team, the rules and the script hear of it, and
// with `sendUpdate` the record goes to every client (152) and event 25 is dispatched.
void SV_PlayerEnterGame(u32 slot, bool sendUpdate);
// Both: the slot's active player leaves; kept for a reconnect (left) or cleared. The server tells
// the clients (153). On a client (153) a slot that is not active is refused with an ERROR.
void PlayerLeaveGame(u32 slot, u32 reason, bool canReconnect);
// Server: a reservation that is no longer wanted; the clients hear of it (154). A connected client's
// slot is refused with a FATAL line.
void SV_ResetPlayerReservation(u32 slot);
// Server: the slot's player is thrown out with the reason (a bot leaves at once, a connected client is
// disconnected and leaves with its connection); an empty or reserved slot only logs a warning.
void SV_Kick(u32 slot, u32 reason);
// Message 152 for the slot into `stream` (cleared first).
void WritePlayerMessage(u32 slot, BitStream& stream);
// Client: message 152 after its id. False, with an ERROR and the table unchanged, for a slot byte of
// 32 or more or a cut record.
bool ReadPlayerMessage(BitStream& stream);
// The record's network form (the base part, then the profile part).
void WriteRecord(const PlayerTable::Record& record, BitStream& stream);
bool ReadRecord(PlayerTable::Record& record, BitStream& stream);
// Client: the handlers of 152-155 with the game messages.
void InstallClientHandlers();
// Event 24 (player activated) with the slot, at once.
void DispatchPlayerActivated(u32 slot);
// Text of a status for log lines ("None", "Reserved", "Active", "Left"; another value: empty).
const char* StatusText(u32 status);

// A bot's name from the built-in table (the partner's table for the partner publisher), the first
// one no slot uses from a position drawn from the shared random generator.
const char* PickBotName();
// `wanted`, or with a number appended, so that no slot but `slot` has the name; null or empty:
// `PickBotName`.
void MakeUniquePlayerName(String& out, u32 slot, const char* wanted);
// The text cut to at most `maxChars` characters (by the lead byte: below 0x80 one byte, 0xE0-0xEF three,
// 0xF0-0xFF four, any other two); a character that would run past the end is dropped.
StringView CutToCharacters(StringView text, u32 maxChars);

// Client: this player's profile for a LAN server: "design", the active design's Dict form (an empty
// one, with an ERROR, when there is none), "avatar", the user's look, and "quests", the user's quest
// lists when he has any.
void WriteLocalProfile(Dict& dict);
// Server: a joining client's profile into the slot's design, look and quest lists; a missing or
// non-object value leaves them empty, never the previous occupant's. Only a LAN server takes a
// client's profile: a dedicated server's players come with their back-end data.
void ReadProfile(u32 slot, const Dict& dict);

// An offline game's local player takes the slot (a human in game); the listeners are told.
void EnterLocalPlayer(u32 slot);
// The slot's record back to empty, and the slot's per-player state elsewhere (`Services::slotCleared`);
// the rules are not told (level resets and client disconnects use it).
void ClearPlayer(u32 slot);

// Who hears of players entering and leaving the game (the battle rules); each entry optional.
struct PlayerEvents {
  void (*entered)(u32 slot) = nullptr;
  // forGood: the slot is not kept for a reconnect.
  void (*leaving)(u32 slot, u32 reason, bool forGood) = nullptr;
  void (*released)(u32 slot) = nullptr;
  // A reserved slot is given up before its player came (told while the record still holds it).
  void (*reservationReset)(u32 slot) = nullptr;
};
PlayerEvents& Events();
// A player enters the game and the clients hear of it (SV_PlayerEnterGame with the update).
void EnterGame(u32 slot);
// A player leaves with a disconnect reason (PlayerLeaveGame): the listeners are told while the record
// still holds the player, then the slot is marked left and, unless kept for a reconnect, released. A
// slot not in the game is only released (unless kept).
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
