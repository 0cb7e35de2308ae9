// `DvCharacterController`: a player slot's side of an on-foot character, one per slot (32) in a
// global table. The client's input fills the local player's `controlState`; the server keeps one per
// slot, copies it into the slot's character every frame (`PushToCharacter`) and toggles its mode word
// when the character climbs into a car. Built so far: the table, the record and the push; the input
// commands, the gamepad and message 161 come with the player's input.
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Player/CharacterControl.h"

class DvCharacter;

class DvCharacterController {
 public:
  static constexpr u32 kSlots = 32;
  // The slot's controller (a slot of 32 or more is a broken invariant).
  static DvCharacterController& ForSlot(u32 slot);
  // Every controller back to its start (a new game; tests).
  static void ResetAll();

  // The controlled entity when it is a character, else null.
  DvCharacter* GetCharacter() const;
  // The control state into the character's own, unless the character is being removed.
  void PushToCharacter() const;

  u16 inputBits = 0;
  EntityHandle character = kNoEntityHandle;
  CharacterControl controlState;  // its mode selects the command set: 0 character, 1 editing
  u32 lastPadButtons = 0;
  bool padWasActive = false;
};
