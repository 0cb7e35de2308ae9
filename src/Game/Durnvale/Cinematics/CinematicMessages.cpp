/*
 * Carries the start, stop and skip of cinematics between server and clients. A start message names
 * player slots: the client records each of them in the shared net state, and plays the cinematic
 * only when its own slot is listed, answering the server when it can't. Requests from clients go
 * the other way, through small handlers that pass them to the same net state. Install puts the
 * handlers in place.
 */
#include "Game/Durnvale/Cinematics/CinematicMessages.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Types/SharedString.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Durnvale/Cinematics/CinematicSystems.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace CinematicMessages {

// CL_OnStart reads the fields in exactly this order and width, after the id byte, so a change here
// needs the same change there.
void WriteStart(BitStream& out, const u32* slots, u32 count, const char* cinematic, u32 syncId, bool flag) {
  out.WriteU8(kStartId);
  out.WriteVarUInt32(count);
  for (u32 i = 0; i < count; ++i) out.WriteUInt32(slots[i]);
  out.WriteCString(cinematic, u32(std::strlen(cinematic)));
  out.WriteUInt32(syncId);
  out.WriteBool(flag);
}

namespace {
// The client tells the server that the cinematic of this sync id is not played here.
void ReportStopped(u32 syncId) {
  NetworkSystem* net = GNetworkSystem;
  // Only an active client has a server to tell; a server, or a process without a running network,
  // sends nothing.
  if (!net || !net->IsActive() || net->IsServer()) return;
  BitStream out;
  out.WriteU8(kPlayerStoppedId);
  out.WriteUInt32(syncId);
  out.WriteBool(false);
  net->SendToServer(out, 0, kNetReliableOrdered);
}

// Plays the cinematic here; false when there is no manager or no name.
bool PlayLocal(const SharedString& name) {
  CinematicManager* manager = CinematicManager::Get();
  if (!manager || name.Empty()) return false;
  manager->Play(name);
  return true;
}
}  // namespace

void CL_OnStart(BitStream& stream) {
  // The whole message is read and checked before anything of it is applied.
  const u32 count = stream.ReadVarUInt32();
  // The count is checked before the loop because it bounds writes into the fixed array `slots`.
  if (!stream.m_lastReadOK || count > CinematicNetState::kSlots) {
    CORE_LOG(LOG_ERROR, "client: cinematic start lists %u slots (at most %u); refused", count, CinematicNetState::kSlots);
    // Moving the read position to the end discards the rest of the refused message, so nothing
    // after it is read as fields.
    stream.readOffset = stream.bitsUsed;
    return;
  }
  u32 slots[CinematicNetState::kSlots];
  for (u32 i = 0; i < count; ++i) {
    slots[i] = stream.ReadUInt32Value();
    if (stream.m_lastReadOK && slots[i] < CinematicNetState::kSlots) continue;
    CORE_LOG(LOG_ERROR, "client: cinematic start names player slot %u (at most %u); refused", slots[i],
             CinematicNetState::kSlots - 1);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  char name[kMaxNameBytes];
  const bool named = stream.ReadCString(name, sizeof(name));
  const u32 syncId = stream.ReadUInt32Value();
  const bool flag = stream.ReadBool();
  if (!named || !stream.m_allReadOk) {
    CORE_LOG(LOG_ERROR, "client: cinematic start message cut short; refused");
    return;
  }
  const SharedString cinematic(name);
  CinematicNetState* state = CinematicNetState::Get();
  const i32 local = LocalPlayerSlotOf();
  bool mine = false;
  for (u32 i = 0; i < count; ++i) {
    // All listed players are recorded, not just the local one. Without a net state nothing is
    // recorded, but the local playback below still goes ahead.
    if (state) state->MarkPlaying(slots[i], cinematic, syncId, flag);
    mine |= i32(slots[i]) == local;
  }
  if (!mine) return;
  if (PlayLocal(cinematic)) {
    CORE_LOG(LOG_INFO, "CinematicNetState[cl]. local play cinematic '%s' syncId %d", name, int(syncId));
  } else {
    ReportStopped(syncId);
  }
}

void CL_OnStoppedByServer(BitStream&) {
  CORE_LOG(LOG_INFO, "CinematicNetState[cl]. cinematic stopped by server");
  if (CinematicManager* manager = CinematicManager::Get()) manager->Reset();
}

void Install() {
  GameMessages::SetClientHandler(kStartId, &CL_OnStart);
  GameMessages::SetClientHandler(kStoppedByServerId, &CL_OnStoppedByServer);
  // In all three server handlers the fields are read before the state is looked at, and a message
  // cut short is dropped without a reply.
  GameMessages::SetServerHandler(kSkipRequestId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_lastReadOK)
      state->SV_OnSkipRequest(client, syncId);
  });
  GameMessages::SetServerHandler(kStopRequestId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_lastReadOK)
      state->SV_OnStopRequest(client, syncId);
  });
  GameMessages::SetServerHandler(kPlayerStoppedId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    const bool bit = stream.ReadBool();
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_allReadOk)
      state->SV_OnPlayerStopped(client, syncId, bit);
  });
}

}  // namespace CinematicMessages
