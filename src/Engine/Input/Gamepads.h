// The frame's gamepad poll: up to four XInput-style pads and four PlayStation pads are read through the
// platform layer (GamepadPads.h); the pad that last gave any input becomes the active one and its state
// is published for the game; its buttons become key states (codes 288 + bit) and gamepad key events
// (types 10 and 11) with auto-repeat.
//
// Unplugged XInput slots are read again only at a growing interval (0.1 s, doubling at every re-poll
// without limit, back to 0.1 s by `CheckXInputPads`), because reading an empty slot is slow.
//
// The gamepad-in-use flag follows the last input device: a pad that gives input sets it, a key or mouse
// event clears it, and so does a poll that finds no active pad connected.
//
// One process-wide instance (`Gamepads::Get`); tests build their own. Times are seconds of the
// application's real-time clock, handed in. Main thread only (`SendButtonEvents` traps elsewhere).
#pragma once
#include "Engine/Input/GamepadPads.h"

// What the client copies from the input layer each frame: the left stick's forward and right, the two
// triggers and the right stick.
struct PadFrameValues {
  f32 forward = 0.0f, right = 0.0f;
  f32 leftTrigger = 0.0f, rightTrigger = 0.0f;
  f32 lookX = 0.0f, lookY = 0.0f;
};

class Gamepads {
 public:
  static constexpr u32 kXInputSlots = 4;
  static constexpr u32 kPlayStationSlots = 4;
  static constexpr f64 kFirstRepollInterval = 0.1;
  static constexpr f64 kRepeatDelay = 0.5;
  static constexpr f64 kRepeatInterval = 0.033;
  // The store platform's type of an XInput pad; types 2, 3 and 4 swap the start and back buttons.
  using TypeProvider = u32 (*)(void* user, u32 index);
  // Told when "exactly one PlayStation pad with advanced haptics is connected" turns true (the sound
  // system starts the pad's haptics) or false (it stops them).
  using HapticsListener = void (*)(void* user, bool on);

  static Gamepads& Get();

  // Marks each XInput slot connected when it can be read; the re-poll clock starts now at 0.1 s.
  void CheckXInputPads(f64 now);
  // The frame's step: read, choose the active pad, publish its state, send the button events.
  void PollGamepads(f64 now);
  // The active XInput pad is connected, or the active PlayStation slot answers.
  bool IsGamepadActive() const;
  // Motor speeds 0..1 (held to it) to a connected XInput pad.
  void SetXInputRumble(u32 index, f32 left, f32 right);
  // False (nothing written) when the slot is not connected.
  bool ReadXInputPad(u32 index, GamepadState& out) const;
  // Key states and events for the buttons that changed since `previous`, then the repeats due.
  void SendButtonEvents(u32 previous, f64 now);
  // Window activation changed: the published state and the pads' key states are cleared, and the
  // XInput slots looked at again.
  void ReleaseAll(f64 now);

  const GamepadState& State() const { return m_published; }
  PadFrameValues FrameValues() const;
  bool ButtonDown(u32 bit) const { return bit < PAD_BUTTON_COUNT && m_keyDown[bit]; }
  bool XInputConnected(u32 index) const { return index < kXInputSlots && m_xConnected[index]; }
  bool ActiveIsXInput() const { return m_activeXInput; }
  u32 ActiveXInputIndex() const { return m_activeXIndex; }
  u32 ActivePlayStationSlot() const { return m_activePsSlot; }
  f64 RepollInterval() const { return m_repollInterval; }

  // The gamepad-type provider slot: empty by default; the store platform installs one.
  void SetTypeProvider(TypeProvider provider, void* user);
  void SetHapticsListener(HapticsListener listener, void* user);
  bool OneHapticPad() const { return m_oneHapticPad; }
  bool InUse() const { return m_inUse; }
  void NoteKeyboardOrMouseInput() { m_inUse = false; }

  // Back to the state after construction (no provider, nothing connected, XInput active at 0).
  void Reset();

 private:
  GamepadState m_published;
  GamepadState m_xState[kXInputSlots];
  GamepadState m_psState[kPlayStationSlots];
  bool m_xConnected[kXInputSlots] = {};
  bool m_psConnected[kPlayStationSlots] = {};
  f64 m_repollClock = 0.0;
  f64 m_repollInterval = kFirstRepollInterval;
  bool m_activeXInput = true;
  u32 m_activeXIndex = 0;
  u32 m_activePsSlot = 0;
  bool m_keyDown[PAD_BUTTON_COUNT] = {};
  bool m_repeat[PAD_BUTTON_COUNT] = {};
  f64 m_nextRepeat[PAD_BUTTON_COUNT] = {};
  TypeProvider m_typeProvider = nullptr;
  void* m_typeUser = nullptr;
  HapticsListener m_haptics = nullptr;
  void* m_hapticsUser = nullptr;
  bool m_oneHapticPad = false;
  bool m_inUse = false;
};
