// Where the car controllers meet the game: the payload of the control-state transport (the local
// controller's state out, the sender's controller in), the server's handler of control commands
// (message 161), and the controllers' frame step. The game logic installs these at start-up and runs
// the step once per frame before its network traffic.
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"

struct DvCharacterControlState;
struct GamepadState;

namespace CarControlFrame {
// The world's local slot while the payload is written (-1: none; the payload then writes a rest state).
void SetLocalSlot(i32 slot);
i32 LocalSlot();
// The slots' on-foot control states the payload carries (the characters' controllers install them;
// null: none, the part is read and dropped).
void SetCharacterControls(DvCharacterControlState* (*forSlot)(u32 slot));
// The transport's payload and the command handler (game message 161) over the current tables.
void InstallPayload();
// The frame: on a server every slot's car gets its controller's state (its car handle refreshed from
// the player table); on a client the local slot's controller reads keys, pad and camera first and
// drives its own car with the delayed input. `pad` null: no gamepad. `controlMode` is the input
// layer's mode bit (4 car, 8 observer, 128 helicopter).
void Update(bool server, bool client, f64 realTime, f64 realStep, const GamepadState* pad, u32 controlMode);
}  // namespace CarControlFrame
