// The gamepads' platform layer: the program's own small interface in place of the platform's pad
// libraries (the four XInput-style pads by index, and the PlayStation pads by slot). The poll reads
// through it and the feedback systems vibrate through it; without an installed layer no pad is ever
// connected and nothing vibrates.
//
// Also the common pad state every reader shares (`GamepadState`). Main thread only.
#pragma once
#include "Core/Base/Types.h"

// One read of a pad in the common form.
struct GamepadState {
  enum Provider : u32 {
    PROVIDER_NONE = 0,
    PROVIDER_XINPUT = 1,
    PROVIDER_PLAYSTATION = 3,
    PROVIDER_PLAYSTATION_HAPTIC = 4
  };
  u32 provider = PROVIDER_NONE;
  u32 buttons = 0;                                 // bit i is key code 288 + i: 0 up … 17 options
  f32 lt = 0.0f, rt = 0.0f;                        // 0..1
  f32 lx = 0.0f, ly = 0.0f, rx = 0.0f, ry = 0.0f;  // -1..1 past the dead zone, y positive up
  f32 lxRaw = 0.0f, lyRaw = 0.0f, rxRaw = 0.0f, ryRaw = 0.0f;
  u32 gamepadType = 0;  // the store platform's type of the active XInput pad, 0 when none

  // Any button, or any trigger or stick value.
  bool HasInput() const {
    return buttons != 0 || lt != 0.0f || rt != 0.0f || lx != 0.0f || ly != 0.0f || rx != 0.0f || ry != 0.0f;
  }
};

// The gamepad buttons, bit numbers of `GamepadState::buttons`.
enum GamepadButton : u32 {
  PAD_UP = 0,
  PAD_DOWN,
  PAD_LEFT,
  PAD_RIGHT,
  PAD_A,
  PAD_B,
  PAD_X,
  PAD_Y,
  PAD_LB,
  PAD_RB,
  PAD_LT,
  PAD_RT,
  PAD_LS,
  PAD_RS,
  PAD_START,
  PAD_BACK,
  PAD_TOUCHPAD,
  PAD_OPTIONS,
  PAD_BUTTON_COUNT
};

// What an XInput-style pad reports: its button word, triggers 0..255, sticks -32768..32767.
struct XInputPadData {
  enum Button : u16 {
    DPAD_UP = 0x0001,
    DPAD_DOWN = 0x0002,
    DPAD_LEFT = 0x0004,
    DPAD_RIGHT = 0x0008,
    START = 0x0010,
    BACK = 0x0020,
    LEFT_THUMB = 0x0040,
    RIGHT_THUMB = 0x0080,
    LEFT_SHOULDER = 0x0100,
    RIGHT_SHOULDER = 0x0200,
    BUTTON_A = 0x1000,
    BUTTON_B = 0x2000,
    BUTTON_X = 0x4000,
    BUTTON_Y = 0x8000,
  };
  u16 buttons = 0;
  u8 leftTrigger = 0, rightTrigger = 0;
  i16 lx = 0, ly = 0, rx = 0, ry = 0;
};

// What a PlayStation pad reports: the library's button bits, triggers 0..255, sticks as bytes around
// 127 (y down), and its device type (2: the pad with advanced haptics).
struct PlayStationPadData {
  enum Button : u32 {
    RIGHT_THUMB = 0x4,
    LEFT_THUMB = 0x2,
    OPTIONS = 0x8,
    DPAD_UP = 0x10,
    DPAD_RIGHT = 0x20,
    DPAD_DOWN = 0x40,
    DPAD_LEFT = 0x80,
    L2 = 0x100,
    R2 = 0x200,
    L1 = 0x400,
    R1 = 0x800,
    TRIANGLE = 0x1000,
    CIRCLE = 0x2000,
    CROSS = 0x4000,
    SQUARE = 0x8000,
    TOUCHPAD = 0x100000,
  };
  static constexpr u32 kHapticDeviceType = 2;
  u32 buttons = 0;
  u8 leftTrigger = 0, rightTrigger = 0;
  u8 lx = 127, ly = 127, rx = 127, ry = 127;
  u32 deviceType = 0;
};

class GamepadPads {
 public:
  struct PlayStationPad {
    bool hasHandle = false;
    bool connected = false;
    u32 state = 0;
    u32 outputMode = 0;
  };
  // The PlayStation pad in use as its library sees it (handle, connection, vibration state).
  virtual PlayStationPad ActivePlayStationPad() const = 0;
  virtual void SendPlayStationVibration(u8 left, u8 right) = 0;
  // Which XInput-style pad is in use and whether it answers is the poll's (Gamepads.h).
  virtual void XInputSetVibration(u32 index, u16 leftMotor, u16 rightMotor) = 0;

  // The poll's side. A layer that only vibrates reads nothing: its pads count as unplugged.
  // False when no pad answers at `index` (0 to 3).
  virtual bool XInputRead(u32 index, XInputPadData& out) {
    (void)index;
    (void)out;
    return false;
  }
  // A PlayStation slot (0 to 3): false unless the slot is open and its pad connected.
  virtual bool PlayStationRead(u32 slot, PlayStationPadData& out) {
    (void)slot;
    (void)out;
    return false;
  }
  virtual void PlayStationSetRumble(u32 slot, u8 left, u8 right) {
    (void)slot;
    (void)left;
    (void)right;
  }

  static GamepadPads* Get();
  // The caller keeps the layer alive while installed; null removes it.
  static void Install(GamepadPads* pads);

 protected:
  ~GamepadPads() = default;
};
