/*
 * Holds a weapon's alternate modes and carries a mode change from the deciding side to the
 * clients. Load builds the list, Select switches and announces, and Active hands out the record in
 * force. The announcement runs the local handler before sending, and that handler leads back to
 * Select, which returns at once because the mode is already set.
 */
#include "Game/Weapons/WeaponAltMode.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/Weapon.h"

namespace {
// More alternate modes than any weapon has are a data error, not a reason to grow without end.
constexpr i32 kMaxAltModes = 64;

void ReceiveEmitSwitchFireMode(const RpcCall& call) {
  OnEmitSwitchFireMode(call.entities[0], static_cast<i32>(call.u32s[0]));
}
// Binds the handler to the call name; the writer below takes its hash from this same registration,
// so both ends agree on it.
RpcHandlerCell s_cell{&ReceiveEmitSwitchFireMode, 0};
GameRpcRegistration s_call("EmitSwitchFireMode", RpcSide::ToClient, "EU", nullptr, &s_cell);
}  // namespace

void AltModeSet::Load(Weapon* weapon, const ScriptTable* def) {
  owner = weapon;
  modifiers.Clear();
  modifiers.PushBack(WeaponModifiers{});
  ScriptTable list;
  if (!def || !def->IsTable() || !def->GetTable("alt_mode_modifiers", list)) return;
  const i32 n = list.Length();
  if (n > kMaxAltModes)
    CORE_LOG(LOG_ERROR, "Weapon '%s': %d alternate modes, the first %d are used",
             weapon && weapon->Def() ? NameTable::GetText(weapon->Def()->nameId) : "", n, kMaxAltModes);
  for (i32 i = 0; i < n && i < kMaxAltModes; ++i) {
    ScriptTable entry;
    WeaponModifiers m;
    // Entry i becomes mode i + 1. An entry that is not a table still adds a default record, so the
    // later modes keep their numbers.
    if (list.GetTableAt(i, entry)) m.Parse(entry);
    modifiers.PushBack(m);
  }
}

const WeaponModifiers* AltModeSet::Active() const {
  // With two definition entries the list has three records, so modes 1 and 2 are valid and 3 gives
  // null.
  if (activeMode <= 0 || static_cast<u32>(activeMode) >= modifiers.Size()) return nullptr;
  return &modifiers[static_cast<u32>(activeMode)];
}

void AltModeSet::Select(i32 mode) {
  if (mode == activeMode) return;
  // Set before the owner is called, so whatever reads Active() from there on sees the new mode,
  // and the handler's call back into Select stops at the test above.
  activeMode = mode;
  switchEndTime = g_FrameTimer.gameTime + switchDuration;
  if (!owner) return;
  owner->ReadPartParams(false);
  RegisterCarForUpdate(GetOwnerCar(owner));
  // Replicas, removed or dead weapons and those without a network id switch locally but announce
  // nothing.
  if ((owner->m_stateFlags & (ENTITY_REMOVED | ENTITY_REPLICA | ENTITY_DEAD)) || owner->NetworkId() == kNoNetworkId)
    return;
  SendEmitSwitchFireMode(Game::MakeEntityReference(owner), mode);
}

void OnEmitSwitchFireMode(const Game::EntityReference& reference, i32 mode) {
  // The server decided; only a battle client follows.
  if (!(Gameplay().remoteView && Gameplay().remoteView())) return;
  if (reference.kind > 1 || reference.index == -1) return;
  if (Weapon* weapon = AsWeapon(Game::ResolveEntityReference(reference))) weapon->AltModes().Select(mode);
}

void WriteEmitSwitchFireMode(BitStream& message, u32 networkId, u32 mode) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(s_call.node.hash);
  message.WriteCompactIndex(static_cast<i32>(networkId));
  message.WriteUInt32(mode);
}

void SendEmitSwitchFireMode(const Game::EntityReference& reference, i32 mode) {
  OnEmitSwitchFireMode(reference, mode);
  // Only a reference of kind 0 with a non-negative index is sent, since the index is written as
  // the network id.
  if (!NamedCallSend::ServerSends() || reference.kind != 0 || reference.index < 0) return;
  BitStream message;
  WriteEmitSwitchFireMode(message, static_cast<u32>(reference.index), static_cast<u32>(mode));
  NamedCallSend::ToClients(message, 32, true);
}
