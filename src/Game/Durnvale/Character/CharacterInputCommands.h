// The on-foot character's input commands: "+character_forward" and the others set and clear the
// input bits of the local player's `DvCharacterController`, the plain ones send character commands.
// Guarded presses do nothing for a mouse binding while the cursor is shown (InputCommands.h).
// Registered once at game start. Main thread.
#pragma once
#include "Core/Base/Types.h"

class DvCharacterController;

namespace CharacterInputCommands {
// Input bits, byte 0 (low) and byte 1 (high) of `inputBits`.
constexpr u16 kForward = 0x01, kBackward = 0x02, kForwardLast = 0x04, kLeft = 0x08, kRight = 0x10,
              kLeftLast = 0x20, kFire = 0x40, kAim = 0x80;
constexpr u16 kSprint = 0x100, kHoldFacing = 0x400, kCrouch = 0x800, kUse = 0x1000;
void Register();
// "character_changeWeaponUp" / "...Down": while aiming a scoped weapon the zoom flips between its two
// levels (up to the second from the first, down back), else the next or previous weapon is asked for;
// in the editor's mode nothing here.
void WeaponStep(DvCharacterController& c, bool up);
}  // namespace CharacterInputCommands
