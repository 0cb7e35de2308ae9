// The player manager's server operations on the player table and the player messages that keep
// every client's copy of the table in step with the server's.
#include <cinttypes>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/Observers.h"
#include "GameShared/ServerObject/UserProfileDirectory.h"

namespace player_manager {
// The one set of hooks for the process, handed out by Hooks(). A hook may be unset, so it is
// tested before it is called.
PlayerManager::Services s_services;

NetworkSystem* NetSystem() { return GNetworkSystem; }
// False also when there is no network system, so code that passed this test, or ServerActive, may
// use NetSystem() without a null check.
bool NetActive() { return NetSystem() && NetSystem()->IsActive(); }
bool ServerActive() { return NetActive() && NetSystem()->IsServer(); }
bool ClientConnected(u32 slot) { return NetSystem() && NetSystem()->IsClientConnected(slot); }
// Without the hook this is no remote view, and the server operations below are allowed.
bool RemoteView() { return Gameplay().remoteView && Gameplay().remoteView(); }
// The network mode is a dedicated server's (matchmade slots).
bool Dedicated() { return NetSystem() && NetSystem()->SessionType() == kNetSessionBattleServer; }
// Gives -1 without the hook, which equals no slot, so SV_Kick then accepts every slot of the
// table.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

void DispatchPlayersChanged() { EventDispatcher::Instance().Dispatch(Event(EVENT_PLAYERS_CHANGED)); }
// A human who enters is a user this process has met: his nickname and avatar answer profile requests.
void PublishProfile(const PlayerTable::Record& r) {
  // Bots are left out: they enter with uid 0 and have no user to answer for.
  if (!r.bot) UserProfileDirectory::Global().Publish(r.uid, r.name.View(), r.avatar.View());
}
}  // namespace player_manager

// Tells this process's listeners that a slot is active. Nothing is sent over the network from
// here.
void PlayerManager::DispatchPlayerActivated(u32 slot) {
  Event e(EVENT_PLAYER_ACTIVATED);
  // The slot as a 64-bit value in the first data word.
  const u64 value = slot;
  // All eight bytes are written, so a listener that reads the word as 64 bits gets the plain slot
  // number. The copy also avoids any demand on the alignment of the event's bytes.
  std::memcpy(e.bytes + EventField::kCode, &value, sizeof(value));
  EventDispatcher::Instance().Dispatch(e);
}

namespace player_manager {

// Uses NetSystem() unchecked, so callers test NetActive or ServerActive first. Delivery is
// reliable and ordered because records, leaves and resets of one slot make sense only in the order
// they were sent.
void Broadcast(const BitStream& message) { NetSystem()->Broadcast(kNetNoClient, message, 0, kNetReliableOrdered, true); }

// The party sizes: each active player counts the active players of its party (itself included).
void RecountPartySizes() {
  for (u32 a = 0; a < PlayerTable::kSlots; ++a) {
    PlayerTable::Record& r = PlayerTable::At(a);
    u32 n = 0;
    // Party 0 means no party and gives a count of 0. A record in another state gets a count as
    // well, but only active ones add to it: with two active players and one who left in party 7,
    // all three records get 2.
    if (r.partyId != 0)
      for (u32 b = 0; b < PlayerTable::kSlots; ++b) {
        const PlayerTable::Record& o = PlayerTable::At(b);
        n += o.state == PlayerTable::PLAYER_ACTIVE && o.partyId == r.partyId;
      }
    r.partyMembers = n;
  }
}

void LogSlotLine(const char* what, u32 slot) {
  const PlayerTable::Record& r = PlayerTable::At(slot);
  CORE_LOG(LOG_INFO, "client: %s %2d %16s, uid %" PRIu64 " status %8s team %d", what, int(slot), r.name.c_str(),
           r.uid, PlayerManager::StatusText(r.state), r.relationshipGroup);
}

// The slot byte of a message from the server; one of 32 or more is refused.
bool ReadSlot(BitStream& stream, const char* message, u32& slot) {
  // The message id has been consumed before a handler runs, so the slot is the first byte left.
  slot = stream.ReadU8Value();
  if (!stream.m_lastReadOK) {
    CORE_LOG(LOG_ERROR, "client: %s: the message ends before its slot; dropped", message);
    return false;
  }
  if (slot >= PlayerTable::kSlots) {
    CORE_LOG(LOG_ERROR, "client: %s names slot %u, outside the player table; dropped", message, slot);
    // Moving to the end drops the rest of the message, whose fields would belong to a slot that
    // does not exist.
    stream.readOffset = stream.bitsUsed;
    return false;
  }
  return true;
}

void OnPlayerRecord(BitStream& stream) { PlayerManager::ReadPlayerMessage(stream); }

// Applies the server's leave message to the local table. The whole message is read before anything
// changes, so one that is cut short leaves the slot as it was.
void OnPlayerLeft(BitStream& stream) {
  u32 slot = 0;
  if (!ReadSlot(stream, "player left", slot)) return;
  const u32 reason = stream.ReadU8Value();
  const bool canReconnect = stream.ReadBool();
  if (!stream.m_lastReadOK) {
    CORE_LOG(LOG_ERROR, "client: player left: the message for slot %u is cut short; dropped", slot);
    return;
  }
  const PlayerTable::Record& r = PlayerTable::At(slot);
  // PlayerLeaveGame enforces the same two conditions with CORE_CHECK. Testing them here turns a
  // message that does not fit the local table into a logged drop instead of a failed check.
  if (r.state != PlayerTable::PLAYER_ACTIVE || (r.bot && canReconnect)) {
    CORE_LOG(LOG_ERROR, "client: player left: slot %u is %s%s; dropped", slot, PlayerManager::StatusText(r.state),
             r.bot && canReconnect ? " and a bot kept for a reconnect" : "");
    return;
  }
  PlayerManager::PlayerLeaveGame(slot, reason, canReconnect);
  CORE_LOG(LOG_INFO, "client: player %d leave game%s", int(slot), canReconnect ? " (canReconnect)" : "");
}

// Shared by both reset messages, which differ only in their log texts. The slot is logged before
// the clear, while the record still has the name, uid and status to print.
void OnSlotReset(BitStream& stream, const char* message, const char* what) {
  u32 slot = 0;
  if (!ReadSlot(stream, message, slot)) return;
  LogSlotLine(what, slot);
  PlayerManager::ClearPlayer(slot);
  DispatchPlayersChanged();
}
void OnReservationReset(BitStream& stream) { OnSlotReset(stream, "reservation reset", "RESET_RESERVED_PLAYER"); }
void OnLeftPlayerReset(BitStream& stream) { OnSlotReset(stream, "left player reset", "RESET_LEFT_PLAYER"); }

// Strings of the profile part are kept only up to this length; a list longer than the message can
// hold is refused before anything is taken.
constexpr u32 kMaxProfileText = 256;
// The count travels in a single byte, so 255 is the most a record can announce.
constexpr u32 kMaxFlags = 255;

// On a failed read `out` keeps its old value. ReadRecord may ignore the result for single strings
// because it tests the stream's collected read state afterwards.
bool ReadText(BitStream& stream, String& out) {
  char text[kMaxProfileText];
  if (!stream.ReadCString(text, sizeof(text))) return false;
  out = text;
  return true;
}
}  // namespace player_manager

using namespace player_manager;

PlayerManager::Services& PlayerManager::Hooks() { return s_services; }

// A value outside the known states gives an empty string, never null, so the result can go
// straight into a %s format.
const char* PlayerManager::StatusText(u32 status) {
  switch (status) {
    case PlayerTable::PLAYER_EMPTY:
      return "None";
    case PlayerTable::PLAYER_RESERVED:
      return "Reserved";
    case PlayerTable::PLAYER_ACTIVE:
      return "Active";
    case PlayerTable::PLAYER_LEFT:
      return "Left";
    default:
      return "";
  }
}

// Searches from the highest slot down to 1 and never offers slot 0. A slot that is empty in the
// table but still has a connected client is passed over. Returns -1 when nothing is free.
i32 PlayerManager::FindFreeSlot() {
  for (u32 slot = PlayerTable::kSlots - 1; slot >= 1; --slot)
    if (PlayerTable::IsEmpty(slot) && !ClientConnected(slot)) return i32(slot);
  return -1;
}

// Makes a filled-in slot an active player. The steps build on each other: state, name, team and
// party are settled first, then the hooks run, and the broadcast comes last so that clients
// receive the finished record. A slot that is already active must not enter again, while a
// reserved or left one may.
void PlayerManager::SV_PlayerEnterGame(u32 slot, bool sendUpdate) {
  CORE_CHECK(!RemoteView() && slot < PlayerTable::kSlots);
  PlayerTable::Record& r = PlayerTable::At(slot);
  // A bot's record is filled in while its slot is still in the empty state, so the bot flag alone
  // does not make the slot occupied.
  if (r.bot) CORE_CHECK(r.uid == 0 && !ClientConnected(slot) && r.state == PlayerTable::PLAYER_EMPTY);
  CORE_CHECK(r.state != PlayerTable::PLAYER_ACTIVE && !Observers::Find(slot));
  const bool wasEntered = r.enteredGame;
  // Has to come before RecountPartySizes, which counts active slots only; otherwise the newcomer
  // would be missing from his own party.
  r.state = PlayerTable::PLAYER_ACTIVE;
  if (r.name.Empty()) {
    String name;
    // The slot itself is exempt from the comparison. If another slot already has "unknown_player",
    // this one becomes "unknown_player1".
    MakeUniquePlayerName(name, slot, "unknown_player");
    r.name = name.View();
  }
  if (ServerActive() && Dedicated() && !r.bot) {
    // A matchmade human keeps the team of his reservation (the level road's local slot 0 of a
    // dedicated server has no user and keeps its team as well).
  } else if (s_services.teamLayout && s_services.teamLayout() != 3) {
    // Two teams by parity: slots 0, 2 and 4 join team 1, slots 1, 3 and 5 join team 2.
    r.relationshipGroup = i32(slot & 1u) + 1;
  } else {
    // Layout 3, or no layout hook at all: each slot is a team of its own, so slot 5 gets team 6.
    r.relationshipGroup = i32(slot) + 1;
  }
  // Gives made-up parties to players without one, but not in an active network session of a type
  // other than 0. With a group size of 4, slots 0 to 3 get party 1 and slots 4 to 7 party 2; the
  // added 1 keeps clear of 0, which means no party. The inner test keeps the division valid when
  // the constant is 0.
  if (kPartyEmulationGroup > 0 && r.partyId == 0 && !(NetActive() && NetSystem()->SessionType() != 0)) {
    r.partyId = slot / (kPartyEmulationGroup > 0 ? kPartyEmulationGroup : 1u) + 1;
    CORE_LOG(LOG_INFO, "PlayerManager::SV_PlayerEnterGame. Emulate partyId %" PRIu64 " for player %d.%s", r.partyId,
             int(slot), r.name.c_str());
  }
  RecountPartySizes();
  // Each collectable of the level shows to the player unless his account collected it before.
  for (CollectableEntity* c : CollectableEntity::All()) {
    if (!c || c->IsRemoved()) continue;
    bool collected = false;
    // Zero entries of the list are skipped, so a collectable with id 0 never counts as collected.
    for (u64 id : r.collectedIds) collected = collected || (id != 0 && id == c->m_collectableId);
    c->SetCollectedBy(i32(slot), collected);
  }
  PublishProfile(r);
  if (Events().entered) Events().entered(slot);
  if (s_services.scriptAddPlayer) s_services.scriptAddPlayer(slot);
  // Set after both hooks, so while they run the flag still tells whether the player had entered
  // before.
  r.enteredGame = true;
  (void)wasEntered;  // the rules' entry hook tells a re-entry by the slot's own records
  // Without sendUpdate neither the clients nor the local listeners hear of the entry from here;
  // announcing it is left to the caller.
  if (!sendUpdate) return;
  if (NetActive()) {
    BitStream message;
    WritePlayerMessage(slot, message);
    Broadcast(message);
  }
  DispatchPlayersChanged();
}

// Takes an active player out, on the server and, through OnPlayerLeft, on a client. With
// canReconnect the record stays in the left state; otherwise the entity is removed and the slot
// released. A bot cannot be kept for a reconnect.
void PlayerManager::PlayerLeaveGame(u32 slot, u32 reason, bool canReconnect) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  CORE_CHECK(!(r.bot && canReconnect));
  CORE_CHECK(r.state == PlayerTable::PLAYER_ACTIVE);
  RecountPartySizes();
  // Runs while the record is still active and the entity has not been removed, so the hook can
  // read both. Its last argument is true when the departure is final.
  if (Events().leaving) Events().leaving(slot, reason, !canReconnect);
  if (canReconnect) {
    r.state = PlayerTable::PLAYER_LEFT;
  } else {
    if (!RemoteView())
      if (EngineEntity* e = EntityIdTable::Get(r.entity); e && !e->IsRemoved()) e->Remove();
    r.state = PlayerTable::PLAYER_LEFT;
    ReleasePlayer(slot);
  }
  // Only the server announces the leave. A client arrives here because of that very message and
  // must not send it on.
  if (ServerActive() && !RemoteView()) {
    BitStream message;
    // OnPlayerLeft reads slot, reason and flag in this order, so both ends must change together.
    // The reason is cut to one byte, which limits it to 0 to 255 on the clients.
    message.WriteU8(kPlayerLeftId);
    message.WriteU8(u8(slot));
    message.WriteU8(u8(reason));
    message.WriteBool(canReconnect);
    Broadcast(message);
  }
  DispatchPlayersChanged();
}

// Accepts a slot in any state, unlike PlayerLeaveGame, which demands an active one. For a slot
// that is not active, keepForReconnect means that nothing changes.
void PlayerManager::LeaveGame(u32 slot, u32 reason, bool keepForReconnect) {
  if (PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE) {
    // A slot reserved or already left has nothing in the game to take out: it is only let go.
    if (!keepForReconnect) ReleasePlayer(slot);
    return;
  }
  PlayerLeaveGame(slot, reason, keepForReconnect);
}

// Withdraws a reservation whose player never connected. Only a reserved slot is accepted, and one
// with a connected client is refused and keeps its reservation.
void PlayerManager::SV_ResetPlayerReservation(u32 slot) {
  CORE_CHECK(!RemoteView() && slot < PlayerTable::kSlots);
  CORE_CHECK(PlayerTable::At(slot).state == PlayerTable::PLAYER_RESERVED);
  if (ClientConnected(slot)) {
    CORE_LOG(LOG_FATAL, "SV_ResetPlayerReservation attempt for connected player %d.", int(slot));
    return;
  }
  LogSlotLine("RESET_RESERVED_PLAYER", slot);
  // Log line and hook come before the release because both need the record as it was.
  if (Events().reservationReset) Events().reservationReset(slot);
  // The rules forget the slot with the record.
  ReleasePlayer(slot);
  if (ServerActive()) {
    BitStream message;
    message.WriteU8(kReservationResetId);
    message.WriteU8(u8(slot));
    Broadcast(message);
  }
  DispatchPlayersChanged();
}

// Puts a player out of the game. The local player's own slot is a broken precondition. A slot in
// the left state without a connection gets the log line and nothing more.
void PlayerManager::SV_Kick(u32 slot, u32 reason) {
  CORE_CHECK(!RemoteView() && slot < PlayerTable::kSlots && i32(slot) != LocalSlot());
  const PlayerTable::Record& r = PlayerTable::At(slot);
  if (r.state == PlayerTable::PLAYER_EMPTY || r.state == PlayerTable::PLAYER_RESERVED) {
    CORE_LOG(LOG_WARNING, "SV_Kick: client (id %d) is not connected", int(slot));
    return;
  }
  CORE_LOG(LOG_INFO, "SV_Kick: client %d team %d '%s'", int(slot), r.relationshipGroup, r.name.c_str());
  if (NetActive() && ClientConnected(slot)) {
    // The leave follows from the disconnection.
    NetSystem()->DisconnectClient(slot, reason);
  } else if (r.bot && r.state == PlayerTable::PLAYER_ACTIVE) {
    // A bot has no connection whose end could bring the leave, so it is taken out directly.
    PlayerLeaveGame(slot, reason, false);
  }
}

// The fields carry no tags or lengths of their own, so ReadRecord must read them in the same order
// and with the same widths. A field added here has to be added there at the same place.
void PlayerManager::WriteRecord(const PlayerTable::Record& r, BitStream& s) {
  s.WriteU8(u8(r.state));
  s.WriteCString(r.name.c_str(), r.name.Length());
  s.WriteBool(r.bot);
  s.WriteU8(u8(r.relationshipGroup));
  s.Write64(r.uid);
  s.Write64(r.partyId);
  s.Write64(r.clanId);
  s.Write64(r.sceId);
  s.WriteCString(r.xuid.c_str(), r.xuid.Length());
  s.WriteU8(u8(r.platform));
  s.WriteBool(r.usesGamepad);
  // The live entity's id goes ahead of the stored one, which serves only when the handle finds no
  // entity.
  u32 netId = r.entityNetId;
  if (const EngineEntity* e = EntityIdTable::Get(r.entity)) netId = e->NetworkId();
  // Having no entity is sent as -1, which ReadRecord turns back into kNoNetworkId.
  s.WriteCompactIndex(netId == kNoNetworkId ? -1 : i32(netId));
  // The profile part: what the rules read of the player's battle profile.
  s.WriteUInt32(r.carDesign);
  s.Write64(r.groupId);
  s.WriteInt32(r.designUr);
  s.WriteU8(r.blueprintType);
  s.WriteInt32(r.mmr);
  s.WriteInt32(r.rankedRating);
  s.WriteInt32(r.rankedCumulative);
  s.WriteBool(r.clanExcluded);
  s.WriteCString(r.avatar.c_str(), r.avatar.Length());
  s.WriteInt32(r.userLevel);
  // Extra flags are dropped from the end of the list: of 300, the first 255 are sent. The count
  // written must match the strings that follow.
  const u32 flags = r.flags.size() < kMaxFlags ? u32(r.flags.size()) : kMaxFlags;
  s.WriteU8(u8(flags));
  for (u32 i = 0; i < flags; ++i) s.WriteCString(r.flags[i].c_str(), r.flags[i].Length());
}

// Reads into a separate record and replaces `out` only at the end, so a failure at any point
// leaves the caller's record untouched.
bool PlayerManager::ReadRecord(PlayerTable::Record& out, BitStream& s) {
  PlayerTable::Record r;
  r.state = s.ReadU8Value();
  char name[PlayerTable::Record{}.name.kCapacity];
  s.ReadCString(name, sizeof(name));
  r.name = name;
  r.bot = s.ReadBool();
  r.relationshipGroup = i32(s.ReadU8Value());
  r.uid = s.Read64Value();
  r.partyId = s.Read64Value();
  r.clanId = s.Read64Value();
  r.sceId = s.Read64Value();
  ReadText(s, r.xuid);
  r.platform = i32(s.ReadU8Value());
  r.usesGamepad = s.ReadBool();
  const i32 netId = s.ReadCompactIndex();
  r.carDesign = s.ReadUInt32Value();
  r.groupId = s.Read64Value();
  r.designUr = i32(s.ReadUInt32Value());
  r.blueprintType = s.ReadU8Value();
  r.mmr = i32(s.ReadUInt32Value());
  r.rankedRating = i32(s.ReadUInt32Value());
  r.rankedCumulative = i32(s.ReadUInt32Value());
  r.clanExcluded = s.ReadBool();
  ReadText(s, r.avatar);
  r.userLevel = i32(s.ReadUInt32Value());
  const u32 flags = s.ReadU8Value();
  // One test covers all the reads above, since m_allReadOk stays false after any failure. A state
  // beyond PLAYER_LEFT is refused as well.
  if (!s.m_allReadOk || r.state > PlayerTable::PLAYER_LEFT) return false;
  // Each flag takes one byte at least: a count the message cannot hold is refused.
  if (u64(flags) * 8 > s.BitsLeftToRead()) return false;
  // Sized only after the check above: a count of 200 needs at least 1600 unread bits.
  r.flags.resize(flags);
  for (u32 i = 0; i < flags; ++i)
    if (!ReadText(s, r.flags[i])) return false;
  if (!s.m_allReadOk) return false;
  r.entityNetId = netId < 0 ? kNoNetworkId : u32(netId);
  // When this side has no entity with that id, the handle keeps its default and entityNetId still
  // records the id.
  if (const EngineEntity* e = r.entityNetId == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(r.entityNetId))
    r.entity = e->Handle();
  // What only this side keeps stays.
  r.enteredGame = out.enteredGame;
  // These values are not part of the message and must be copied before `out` is overwritten. A
  // field that is neither sent nor copied here returns to its default with each record read.
  r.botId = out.botId;
  r.partyMembers = out.partyMembers;
  r.loginUserId = out.loginUserId;
  r.sessionId = out.sessionId;
  r.levelValues[0] = out.levelValues[0];
  r.levelValues[1] = out.levelValues[1];
  out = std::move(r);
  return true;
}

void PlayerManager::WritePlayerMessage(u32 slot, BitStream& stream) {
  CORE_CHECK(slot < PlayerTable::kSlots);
  // Starts the message over, so a stream that was used before can be passed in.
  stream.bitsUsed = 0;
  stream.readOffset = 0;
  stream.WriteU8(kPlayerRecordId);
  stream.WriteU8(u8(slot));
  WriteRecord(PlayerTable::At(slot), stream);
}

// Applies a record from the server to its slot, then tells the local listeners. A malformed record
// changes nothing and sends no event.
bool PlayerManager::ReadPlayerMessage(BitStream& stream) {
  u32 slot = 0;
  if (!ReadSlot(stream, "player record", slot)) return false;
  PlayerTable::Record& r = PlayerTable::At(slot);
  // `r` refers to the table entry that ReadRecord overwrites, so the old state and team must be
  // saved first.
  const u32 oldStatus = r.state;
  const i32 oldTeam = r.relationshipGroup;
  if (!ReadRecord(r, stream)) {
    CORE_LOG(LOG_ERROR, "client: player record of slot %u is cut short or malformed; the slot is kept", slot);
    stream.readOffset = stream.bitsUsed;
    return false;
  }
  if (r.state != PlayerTable::PLAYER_EMPTY && (r.state != oldStatus || r.relationshipGroup != oldTeam))
    LogSlotLine(oldStatus == PlayerTable::PLAYER_EMPTY ? "ADD_PLAYER" : "UPDATE_PLAYER", slot);
  if (r.state == PlayerTable::PLAYER_ACTIVE) {
    PublishProfile(r);
    // Sent for each record of an active player, even if the slot was active already, so listeners
    // must cope with repeats.
    PlayerManager::DispatchPlayerActivated(slot);
  }
  DispatchPlayersChanged();
  return true;
}

// Ties the message ids to their handlers. Until it has run, this code has no handler in place to
// apply the server's player messages to the local table.
void PlayerManager::InstallClientHandlers() {
  GameMessages::SetClientHandler(kPlayerRecordId, &OnPlayerRecord);
  GameMessages::SetClientHandler(kPlayerLeftId, &OnPlayerLeft);
  GameMessages::SetClientHandler(kReservationResetId, &OnReservationReset);
  GameMessages::SetClientHandler(kLeftPlayerResetId, &OnLeftPlayerReset);
}
