// The running program's side of the gameplay HUD state: what it tells the game UI, this process's
// slot and authority, the rules' game mode, and the three one-shot HUD calls ("HudSetTask",
// "EmitOnHudSetGameHint", "HudThreatAlert") sent to one player's client and handled there.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
struct Vec3;
struct RpcCall;

namespace HudStateCalls {
// Installs the hooks on the HUD state and fills the three calls' client handlers (start-up; again
// does no harm).
void Install();
void Uninstall();
// The client handlers as the call table reaches them.
void OnHudSetTask(const RpcCall& call);
void OnGameHintSound(const RpcCall& call);
void OnThreatAlert(const RpcCall& call);
// A call's whole message (id 164, hash, arguments) as it goes to a client.
void WriteHudSetTask(BitStream& out, i32 id);
void WriteGameHintSound(BitStream& out, const char* name);
void WriteThreatAlert(BitStream& out, const Vec3* positions, u32 count);
}  // namespace HudStateCalls
