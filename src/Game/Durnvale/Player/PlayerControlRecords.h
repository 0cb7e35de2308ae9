// The control record of each of the 32 player slots as the input commands mark it: the control mode
// (0 driving, 1 in-battle editing) and the fire groups held (bit g for group g, 1..7). Only what the
// fire command needs is here; the player control completes the record (the other marks, the release
// commands, the message the server receives) and installs the hooks. Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct PlayerControlRecord {
  u8 controlMode = 0;
  u32 pressedGroups = 0;
};

struct PlayerControlHooks {
  // Whether the game UI captures input now (false).
  bool (*uiCapturesInput)() = nullptr;
  // Sends the fire-group message for group g to the server (nothing).
  void (*sendFireGroup)(u32 group) = nullptr;
  // Whether the slot's player has a car (false).
  bool (*playerHasCar)(u32 slot) = nullptr;
};

namespace PlayerControlRecords {
constexpr u32 kSlots = 32;
// The record of a slot below 32; a larger slot is a broken invariant.
PlayerControlRecord& Get(u32 slot);
PlayerControlHooks& Hooks();
void Reset();
}  // namespace PlayerControlRecords
