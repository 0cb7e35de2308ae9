// `DvCharacterController`: a player slot's side of an on-foot character, one per slot (32) in a
// global table. The client's input fills the local player's `controlState`; the server keeps one per
// slot, copies it into the slot's character every frame (`PushToCharacter`) and toggles its mode word
// when the character climbs into a car. The local player's keys (`inputBits`, set by the character
// input commands), its gamepad and the car camera's view fill the state on the client.
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
struct GamepadState;

// The server's handler of message 161 after the ownership check: the slot's on-foot character takes
// the command when the slot's entity is a character, else the slot's car controller does.
void PlayerCommandHandler(u32 slot, BitStream& stream);
// Whether a replay plays (no commands leave then); the game logic installs it.
void SetCharacterReplayQuery(bool (*isReplay)());
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Control/DvCharacterControlState.h"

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

  // Client, every frame, the local slot when its entity is a character: keys into the axes and
  // buttons (the later of two opposite keys wins by its tie bit), the car camera's view into the yaw,
  // pitch and (viewing the own slot) the aim point, then the gamepad. Without a character the state is
  // cleared and the pad is not read. `pad` null: no usable gamepad.
  void UpdateFromInput(const GamepadState* pad);
  // The gamepad step: the left stick where no key moves (dead zone 0.2, full at 1.0), the triggers as
  // fire and aim; a fresh right-trigger press sends command 0. A pad that turns usable with a button
  // already down gives no press.
  void ApplyGamepad(const GamepadState* pad);
  // The stick's shaping: sign * 1.25 * max(|v| - 0.2, 0).
  static f32 ShapeStick(f32 v);

  // Character commands (game message 161 {161, slot, command}): 1 jump, 2 and 3 the next and previous
  // living weapon, 4 the sprint toggled, 5 the jetpack switched, 6 to 8 weapon slots 0 to 2, 9 the mode
  // toggled; 0 is the fire press, which no handler acts on. A client sends them reliably to the server (nothing during a replay)
  // and applies nothing itself; a server or a local game applies them at once.
  void SendCommand(u8 command);
  // Mode 0: commands 1 to 9 (0, the fire press, changes nothing). Mode 1 (the in-battle editor): 1 and 9 (10 and 11 are the editor's).
  void ApplyCommand(u8 command, f64 now);
  void ApplyEditorCommand(u8 command, f64 now);
  u32 slot = 0;

  u16 inputBits = 0;
  EntityHandle character = kNoEntityHandle;
  DvCharacterControlState controlState;  // its mode selects the command set: 0 character, 1 editing
  u32 lastPadButtons = 0;
  bool padWasActive = false;
};

// The frame of the on-foot controllers: on a server (or a local game) every player slot whose entity
// is a character gets its controller's state (the host's own slot reads its input first); on a client
// the local slot's controller reads its input when its entity is a character.
void UpdateCharacterControl(bool server, bool client, i32 localSlot, const GamepadState* pad);
