// Events: 40-byte records whose first 32-bit word is the type.
//
// Layout: offset 0 u32 type; 4 u32 payload (exit code of the quit event, argument of types 23 and 26);
// 8 u16 key or button code (i32 x for mouse events); 12 u8 repeat count, or u32 controller index for
// gamepad buttons; 13 u8 key flags; 16 i32 y (17 u8 gamepad repeat flag); 24 i32 mouse button;
// 32 spare u64.
#pragma once
#include <cstring>

#include "Core/Base/Types.h"

enum EventType : u32 {
  EVENT_FRAME = 1,
  EVENT_QUIT = 2,
  EVENT_KEY_DOWN = 3,
  EVENT_KEY_UP = 4,
  EVENT_TEXT = 5,
  EVENT_MOUSE_DOWN = 6,
  EVENT_MOUSE_UP = 7,
  EVENT_MOUSE_MOVE = 8,
  EVENT_MOUSE_WHEEL = 9,
  EVENT_GAMEPAD_DOWN = 10,
  EVENT_GAMEPAD_UP = 11,
  EVENT_WINDOW_12 = 12,
  EVENT_WINDOW_13 = 13,
  EVENT_KEYBOARD_OTHER = 14,
  EVENT_LEVEL_LOAD = 15,
  EVENT_LEVEL_STOP = 16,
  EVENT_LEVEL_RELOAD = 17,
  EVENT_SOUND_DEVICES_CHANGED = 18,
  EVENT_LEVEL_STARTED = 21,
  EVENT_NOTIFY = 23,
  EVENT_PLAYER_ACTIVATED = 24,
  EVENT_PLAYERS_CHANGED = 25,
  EVENT_UI_26 = 26,
  EVENT_STORE_OVERLAY_OPENED = 27,
  EVENT_STORE_OVERLAY_CLOSED = 28,
  EVENT_TEXT_INPUT_CLOSED = 29,
  EVENT_FLOATING_KEYBOARD_CLOSED = 30,
  EVENT_PHOTO_SESSION_START = 31,
  EVENT_PHOTO_SESSION_END = 32,
  EVENT_PHOTO_CAPTURE_START = 33,
  EVENT_PHOTO_CAPTURE_END = 34,
};

struct Event {
  alignas(8) u8 bytes[40];

  Event() { std::memset(bytes, 0, sizeof(bytes)); }
  explicit Event(u32 type) : Event() { SetU32(0, type); }

  u32 Type() const { return GetU32(0); }
  u32 GetU32(u32 offset) const {
    u32 v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
  }
  void SetU32(u32 offset, u32 v) { std::memcpy(bytes + offset, &v, 4); }
};
static_assert(sizeof(Event) == 40, "events are 40-byte records");
