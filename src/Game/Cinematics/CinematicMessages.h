// The battle's cinematic messages: the server starts a cinematic for a list of player slots (190) and
// stops the running one (194); a client asks to skip (191) or stop (192) one, or tells that its
// player stopped it (193), each by the cinematic's sync id.
//
// A client never plays for a slot past the table: a start that names one is refused whole.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
class SharedString;

namespace CinematicMessages {
constexpr u8 kStartId = 190;
constexpr u8 kSkipRequestId = 191;
constexpr u8 kStopRequestId = 192;
constexpr u8 kPlayerStoppedId = 193;
constexpr u8 kStoppedByServerId = 194;
// At most this many bytes of a cinematic's name are read.
constexpr u32 kMaxNameBytes = 256;

void WriteStart(BitStream& out, const u32* slots, u32 count, const char* cinematic, u32 syncId, bool flag);
// Server: the start to each listed player's client; the stop (194) to one client. Nothing without a
// running network server.
void SendStart(const u32* slots, u32 count, const char* cinematic, u32 syncId, bool flag);
void SendStopToClient(u32 slot);
// Client: its sequence of the sync id ended (192) or was stopped (193); nothing for sync id 0 or
// without a network client.
void LocalEnded(u32 syncId);
void LocalStopped(u32 syncId, bool stoppedByServer);
// The client's handlers of 190 and 194 and the server's of 191-193, in the game message tables.
void Install();
// Client: 190 and 194 as the dispatch hands them (after the id).
void CL_OnStart(BitStream& stream);
void CL_OnStoppedByServer(BitStream& stream);
}  // namespace CinematicMessages
