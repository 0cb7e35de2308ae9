/*
 * Routes each game message to the code registered for its id. SV_OnMsg and CL_OnMsg read the id
 * byte, test it against the direction table, and then call a built-in route or the registered
 * handler with the stream just after the id. The direction test also serves as the bounds check
 * for the handler tables, so it has to come before any indexing. Messages without a handler are
 * skipped to their end, which keeps the closing check for unread bits quiet.
 */
#include "Game/Network/GameMessages.h"

#include "Core/Base/Log.h"
#include "Game/Network/RefusalLog.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/GameRpc.h"

namespace GameMessages {
namespace {

// Sizes the direction and handler tables, indexed by id - kFirstId: id 161 is entry 9, kToServer.
// An entry left off the end of the direction table would become 0, which is kNone, and its id
// would be refused.
constexpr u32 kIds = kLastId - kFirstId + 1;
// Directions of 152..203 (202 and 203 carry no message).
constexpr Direction kDirections[kIds] = {
    kToClient, kToClient, kToClient, kToClient, kToClient,  // 152-156
    kToServer, kToClient, kToServer, kToClient, kToServer,  // 157-161
    kToServer, kToClient, kBoth,     kBoth,     kBoth,      // 162-166
    kToClient, kToClient, kToClient, kToClient, kToClient,  // 167-171
    kBoth,     kToClient, kNone,     kToClient, kToClient,  // 172-176
    kToClient, kToClient, kToClient, kToClient, kToClient,  // 177-181
    kToClient, kToClient, kToClient, kToClient, kToServer,  // 182-186
    kToServer, kBoth,     kToClient, kToClient, kToServer,  // 187-191
    kToServer, kToServer, kToClient, kBoth,     kToServer,  // 192-196
    kToServer, kToServer, kToClient, kBoth,     kToServer,  // 197-201
    kNone,     kNone,                                       // 202-203
};

// A null entry means no handler. SV_OnMsg routes 161 and 164 before it looks here, so an entry for
// either would not be called.
ServerHandler s_server[kIds] = {};
ClientHandler s_client[kIds] = {};
PlayerCommandHandler s_playerCommand = nullptr;
ClientNameSource s_clientName = nullptr;


void PlayerCommand(u32 clientNum, BitStream& stream) {
  // Starts at 255, which the test below refuses, in case the read leaves it unset.
  u8 slot = 0xFF;
  stream.ReadU8(slot);
  // The second test holds even when the numbers agree: client 32 naming slot 32 is refused, so the
  // handler sees only slots 0 to 31.
  if (slot != clientNum || slot >= 32) {
    // Take decides only whether the line is logged; the command is dropped either way.
    if (RefusalLog::Take(clientNum, RefusalLog::kForeignSlot))
      CORE_LOG(LOG_WARNING, "CheatDetected: client %d '%s'. send contol for wrong player '%d'", int(clientNum),
               ClientName(clientNum), int(slot));
    stream.readOffset = stream.bitsUsed;
    return;
  }
  if (s_playerCommand)
    s_playerCommand(slot, stream);
  else
    stream.readOffset = stream.bitsUsed;
}

void ServerNamedCall(u32 clientNum, BitStream& stream) { GameRpcManager::ServerReceive(stream, i32(clientNum)); }
void ClientNamedCall(BitStream& stream) { GameRpcManager::ClientReceive(stream); }

// The comparison keeps the unsigned subtraction from wrapping when the read position has passed
// the end.
u32 Unread(const BitStream& s) { return s.bitsUsed > s.readOffset ? s.bitsUsed - s.readOffset : 0; }

}  // namespace

Direction DirectionOf(u8 id) { return id >= kFirstId && id <= kLastId ? kDirections[id - kFirstId] : kNone; }

void SetServerHandler(u8 id, ServerHandler handler) {
  // A bit test, so kBoth (3) passes here and in SetClientHandler; ids outside the range give kNone
  // and fail before the table is indexed.
  CORE_CHECK(DirectionOf(id) & kToServer);
  s_server[id - kFirstId] = handler;
}

void SetClientHandler(u8 id, ClientHandler handler) {
  CORE_CHECK(DirectionOf(id) & kToClient);
  s_client[id - kFirstId] = handler;
}

void SetPlayerCommandHandler(PlayerCommandHandler handler) { s_playerCommand = handler; }
void SetClientNameSource(ClientNameSource source) { s_clientName = source; }

const char* ClientName(u32 clientNum) {
  const char* name = s_clientName ? s_clientName(clientNum) : nullptr;
  // Null becomes the empty string because callers print the result with %s.
  return name ? name : "";
}

bool SV_OnMsg(u32 clientNum, BitStream& stream) {
  u8 id = 0;
  if (!stream.ReadU8(id)) return false;
  bool ran = false;
  if (!(DirectionOf(id) & kToServer)) {
    CORE_LOG(LOG_WARNING, " GameLogic::SV_OnMsg: unknown net command %d", int(id));
  } else if (id == kPlayerCommand) {
    PlayerCommand(clientNum, stream);
    ran = true;
  } else if (id == kNamedCall) {
    ServerNamedCall(clientNum, stream);
    ran = true;
  } else if (ServerHandler h = s_server[id - kFirstId]) {
    h(clientNum, stream);
    ran = true;
  } else {
    CORE_LOG(LOG_DEBUG, "GameLogic::SV_OnMsg: command %d has no handler yet; dropped", int(id));
    stream.readOffset = stream.bitsUsed;
  }
  // Fewer than 8 bits may be padding, since packets are filled up to whole bytes: a 13-bit message
  // arrives as 16 bits and leaves 3.
  if (Unread(stream) >= 8)
    CORE_LOG(LOG_ERROR, "GameLogic::SV_OnMsg: '%u' unread / '%u' used bits, command '%u'.", Unread(stream),
             stream.bitsUsed, id);
  return ran;
}

bool CL_OnMsg(BitStream& stream) {
  u8 id = 0;
  if (!stream.ReadU8(id)) return false;
  if (!(DirectionOf(id) & kToClient)) {
    CORE_LOG(LOG_FATAL, "Unknown net message command %d (all dataSize %d bytes).", int(id), int(stream.BytesUsed()));
    // Returning here skips the unread check, so a refused id gives a single log line.
    return false;
  }
  bool ran = false;
  if (id == kNamedCall) {
    ClientNamedCall(stream);
    ran = true;
  } else if (ClientHandler h = s_client[id - kFirstId]) {
    h(stream);
    ran = true;
  } else {
    CORE_LOG(LOG_DEBUG, "GameLogic::CL_OnMsg: command %d has no handler yet; dropped", int(id));
    stream.readOffset = stream.bitsUsed;
  }
  // 163 and 165 end at their handlers.
  if (id != 163 && id != 165 && Unread(stream) >= 8)
    CORE_LOG(LOG_FATAL, "GameLogic::CL_OnMsg: '%u' unread / '%u' used bits, command '%u'.", Unread(stream),
             stream.bitsUsed, id);
  return ran;
}

}  // namespace GameMessages
