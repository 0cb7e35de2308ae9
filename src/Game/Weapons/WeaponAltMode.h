// A weapon's alternate modes ("alt_mode_modifiers"): sets of multipliers of which one is active. Index 0
// is no alternate mode (an all-zero record); the definition's records follow. Selecting a mode starts
// a short switch (0.5 s), asks the car for its deferred update and, on the battle server, announces
// the selection to the clients with the named call "EmitSwitchFireMode" (the weapon's network id as a
// compact index, then the mode as a u32). A client runs the call only as a battle client; its copy of
// the weapon is a replica and sends nothing back, and a call sent by a client finds no handler on the
// server. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/WeaponParams.h"

class BitStream;
class ScriptTable;
class Weapon;

struct AltModeSet {
  Weapon* owner = nullptr;
  InlineVector<WeaponModifiers, 2> modifiers;
  i32 activeMode = 0;
  f32 switchDuration = 0.5f;  // s
  f64 switchEndTime = 0.0;    // game time the last switch completes

  // Element 0, then every table of the definition's "alt_mode_modifiers" in order (at most 64).
  void Load(Weapon* weapon, const ScriptTable* def);
  // The active mode's record, null for mode 0 or a mode past the list.
  const WeaponModifiers* Active() const;
  u32 Count() const { return modifiers.Size(); }
  bool IsSwitching(f64 now) const { return now < switchEndTime; }
  void Select(i32 mode);
};

// The call's handler: only a battle client acts; the named weapon selects the mode.
void OnEmitSwitchFireMode(const Game::EntityReference& weapon, i32 mode);
// Runs the handler here first, then sends the call to every client when the network is active.
void SendEmitSwitchFireMode(const Game::EntityReference& weapon, i32 mode);
// Message 164 with the call: id 164, the hash, the network id + 1 as a compact index, the mode.
void WriteEmitSwitchFireMode(BitStream& message, u32 networkId, u32 mode);
