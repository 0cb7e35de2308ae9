/*
 * Carries the network traffic that keeps a cinematic in step between the server and the clients of
 * a battle. The server writes one start message and sends it to each listed slot; a client reads
 * it whole, marks the slots in its CinematicNetState and plays the sequence if its own slot is
 * among them. Ends and stops travel back by sync id, and the server's handlers pass them to
 * CinematicNetState, which decides when players are released. Install has to run before messages
 * arrive, and scripts enter through SV_PlayCinematic.
 */
#include "Game/Cinematics/CinematicMessages.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/SharedString.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace CinematicMessages {

// The order of the writes is the wire format and must match the reads in CL_OnStart. For slots 3
// and 7 the count is 2 and two 32-bit values follow it. `cinematic` must not be null, since strlen
// reads it.
void WriteStart(BitStream& out, const u32* slots, u32 count, const char* cinematic, u32 syncId, bool flag) {
  out.WriteU8(kStartId);
  out.WriteVarUInt32(count);
  for (u32 i = 0; i < count; ++i) out.WriteUInt32(slots[i]);
  out.WriteCString(cinematic, u32(std::strlen(cinematic)));
  out.WriteUInt32(syncId);
  out.WriteBool(flag);
}

// The stream is built once and holds the full slot list, so each client also learns who else is
// playing. Start and stop go out in the same reliable ordered mode, so that a stop does not
// overtake the start it belongs to.
void SendStart(const u32* slots, u32 count, const char* cinematic, u32 syncId, bool flag) {
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive() || !net->IsServer()) return;
  BitStream out;
  WriteStart(out, slots, count, cinematic, syncId, flag);
  for (u32 i = 0; i < count; ++i) net->SendToClient(slots[i], out, 0, kNetReliableOrdered);
}

void SendStopToClient(u32 slot) {
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive() || !net->IsServer()) return;
  BitStream out;
  out.WriteU8(kStoppedByServerId);
  net->SendToClient(slot, out, 0, kNetReliableOrdered);
}

namespace {
// Null unless an active session runs as a client, which makes the client's senders below do
// nothing on a server or without a network.
NetworkSystem* ClientNet() {
  NetworkSystem* net = GNetworkSystem;
  return net && net->IsActive() && !net->IsServer() ? net : nullptr;
}

// The client tells the server that the cinematic of this sync id is not played here.
void ReportStopped(u32 syncId, bool stoppedByServer = false) {
  NetworkSystem* net = ClientNet();
  if (!net) return;
  BitStream out;
  out.WriteU8(kPlayerStoppedId);
  out.WriteUInt32(syncId);
  out.WriteBool(stoppedByServer);
  net->SendToServer(out, 0, kNetReliableOrdered);
}

// Plays the sequence here with both play flags; false when there is no manager, no name, or the
// sequence does not start.
bool PlayLocal(const SharedString& name, u32 syncId) {
  CinematicManager* manager = CinematicManager::Get();
  if (!manager || name.Empty()) return false;
  return manager->PlaySequence(name.View(), CinematicManager::PlayFlags{}, syncId);
}
}  // namespace

// CinematicManager::Update calls this once the closing fade is over. The manager then stays in its
// waiting state until the server's stop reaches CL_OnStoppedByServer.
void LocalEnded(u32 syncId) {
  if (syncId == 0 || LocalPlayerSlotOf() < 0) return;
  CORE_LOG(LOG_INFO, "CinematicNetState[cl]. cinematic end with syncId %d", int(syncId));
  NetworkSystem* net = ClientNet();
  if (!net) return;
  BitStream out;
  out.WriteU8(kStopRequestId);
  out.WriteUInt32(syncId);
  net->SendToServer(out, 0, kNetReliableOrdered);
}

// CinematicManager::Stop calls this. `stoppedByServer` goes along so that SV_OnClientStopped can
// tell the echo of the server's own stop from a stop by the player.
void LocalStopped(u32 syncId, bool stoppedByServer) {
  if (syncId == 0 || LocalPlayerSlotOf() < 0) return;
  CORE_LOG(LOG_INFO, "CinematicNetState[cl]. cinematic stop with syncId %d", int(syncId));
  ReportStopped(syncId, stoppedByServer);
}

void CL_OnStart(BitStream& stream) {
  // The whole message is read and checked before anything of it is applied.
  const u32 count = stream.ReadVarUInt32();
  // The count is bounded before the loop because `slots` has room for kSlots entries. Moving the
  // read offset to the end uses up the rest of the refused message.
  if (!stream.m_lastReadOK || count > CinematicNetState::kSlots) {
    CORE_LOG(LOG_ERROR, "client: cinematic start lists %u slots (at most %u); refused", count, CinematicNetState::kSlots);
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
  // Other players' slots are marked too, but only the local one starts playback. With slots 3 and
  // 7 and local slot 7, both are marked and the sequence plays here; a local slot of -1 matches
  // nothing, as the listed slots are all below kSlots.
  for (u32 i = 0; i < count; ++i) {
    if (state) state->MarkPlaying(slots[i], cinematic, syncId, flag);
    mine |= i32(slots[i]) == local;
  }
  if (!mine) return;
  if (PlayLocal(cinematic, syncId)) {
    CORE_LOG(LOG_INFO, "CinematicNetState[cl]. local play cinematic '%s' syncId %d", name, int(syncId));
  } else {
    // A start that fails counts as a stop by this player. That frees the slot on the server, so
    // the others do not have to wait for an end that will not come.
    ReportStopped(syncId);
  }
}

void CL_OnStoppedByServer(BitStream&) {
  CORE_LOG(LOG_INFO, "CinematicNetState[cl]. cinematic stopped by server");
  if (CinematicManager* manager = CinematicManager::Get()) {
    // A running sequence needs the full Stop with its fade back and report; otherwise there is at
    // most a cinematic set by name, which Reset clears.
    if (manager->Sequence())
      manager->Stop(true);
    else
      manager->Reset();
  }
}

void Install() {
  GameMessages::SetClientHandler(kStartId, &CL_OnStart);
  GameMessages::SetClientHandler(kStoppedByServerId, &CL_OnStoppedByServer);
  // The state is fetched for each message, so the handlers can be installed before it exists. A
  // message that arrives too early or cannot be read is dropped.
  GameMessages::SetServerHandler(kSkipRequestId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_lastReadOK)
      state->SV_OnSkipRequest(client, syncId);
  });
  // A client's sequence ended: it waits for the others (or is let go at once when it skips waiting).
  GameMessages::SetServerHandler(kStopRequestId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    // The finish time has to come from the clock that CinematicNetState::Update hands to
    // SV_Update, because the waiting limit is the difference of the two.
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_lastReadOK)
      state->SV_OnClientEnded(client, syncId, g_FrameTimer.realTime);
  });
  GameMessages::SetServerHandler(kPlayerStoppedId, [](u32 client, BitStream& stream) {
    const u32 syncId = stream.ReadUInt32Value();
    const bool bit = stream.ReadBool();
    if (CinematicNetState* state = CinematicNetState::Get(); state && stream.m_allReadOk)
      state->SV_OnClientStopped(client, syncId, bit);
  });
}

}  // namespace CinematicMessages

namespace {
// The server's players who can play a synchronised cinematic: connected clients in the game (a bot
// has no client).
bool InGameClient(u32 slot) {
  // SV_StartPlay uses this as its slot filter. Without an active server it refuses each slot, so
  // nothing starts.
  const NetworkSystem* net = GNetworkSystem;
  return net && net->IsActive() && net->IsServer() && net->IsClientInGameLoaded(slot);
}

// `SV_PlayCinematic`: the players of the table (values 0-31; others skipped) play the sequence in step.
// Nothing on a network client, or before the game logic's cinematic state exists.
i32 SV_PlayCinematic(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Table, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  const bool skipWaiting = a.Has(2) && a.GetBool(2);
  const char* name = a.GetString(1);
  CinematicNetState* state = CinematicNetState::Get();
  const NetworkSystem* net = GNetworkSystem;
  if (!state || (net && net->IsActive() && !net->IsServer())) return 0;
  const ScriptTable players = a.GetTable(0);
  u32 slots[CinematicNetState::kSlots];
  u32 count = 0;
  ScriptTableIterator it(players);
  for (bool more = it.Begin(); more; more = it.Next()) {
    i64 slot = -1;
    // Only the table's values matter, not its keys, and a bad value is skipped without ending the
    // loop. Reading into an i64 lets negative and very large numbers be recognised before the cast
    // to u32.
    if (it.GetValueType() != ScriptValueType::Number || !it.GetValueInt(slot)) continue;
    if (slot < 0 || slot >= i64(CinematicNetState::kSlots) || count >= CinematicNetState::kSlots) continue;
    slots[count++] = u32(slot);
  }
  if (count == 0 || !name || !name[0]) return 0;
  // The list may still hold a slot twice; SV_StartPlay drops repeats.
  state->SV_StartPlay(slots, count, SharedString(name), skipWaiting, &InGameClient);
  return 0;
}

const ScriptFunctionDesc kPlayCinematic = {
    "SV_PlayCinematic", "void SV_PlayCinematic( table<uint32_t> playerIdxArr, string cinematicName, [bool skipWaiting] )",
    "play specified cinematic on all specified clients synchronously", &SV_PlayCinematic};
ScriptFunctionLink s_playCinematicLink(&kPlayCinematic);
}  // namespace
