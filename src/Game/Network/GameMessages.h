// The game messages (ids 152 to 201, 202 and 203 unknown) and the two handlers the network system
// hands them to: `SV_OnMsg` for what clients send, `CL_OnMsg` for what the server sends (and what a
// replay plays back). Each id has a direction; an id the receiving side does not take is logged
// (a WARNING on the server, a FATAL line on a client) and dropped, and a handler that leaves 8 or more
// bits unread is reported.
//
// The subsystems that own a message register its handler at their start-up; the named remote calls
// (164) are dispatched here, and a player command (161) reaches its handler only from the client
// that owns the slot. A message whose owner has not registered reads nothing and is dropped.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;

namespace GameMessages {
constexpr u8 kFirstId = 152;
constexpr u8 kLastId = 203;
constexpr u8 kPlayerCommand = 161;
constexpr u8 kNamedCall = 164;

enum Direction : u8 { kNone = 0, kToClient = 1, kToServer = 2, kBoth = 3 };
Direction DirectionOf(u8 id);

// A server handler gets the sender's client number; the stream is positioned after the id.
using ServerHandler = void (*)(u32 clientNum, BitStream& stream);
using ClientHandler = void (*)(BitStream& stream);
// Null removes. Setting a handler for an id of the other direction is a broken invariant.
void SetServerHandler(u8 id, ServerHandler handler);
void SetClientHandler(u8 id, ClientHandler handler);
// The slot's player command after the ownership check: the slot byte has been read, the command
// follows (the car's or the on-foot character's controller reads it).
using PlayerCommandHandler = void (*)(u32 slot, BitStream& stream);
void SetPlayerCommandHandler(PlayerCommandHandler handler);
// The name a client plays under, for the refusal line of a command sent for another slot (the
// player table answers it; null or an unset hook: the empty name).
using ClientNameSource = const char* (*)(u32 clientNum);
void SetClientNameSource(ClientNameSource source);
// The client's name by that source (the empty name when it has none).
const char* ClientName(u32 clientNum);

// The stream is positioned at the id. True when a handler ran.
bool SV_OnMsg(u32 clientNum, BitStream& stream);
bool CL_OnMsg(BitStream& stream);
}  // namespace GameMessages
