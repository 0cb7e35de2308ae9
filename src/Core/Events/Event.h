// Events: 40-byte records whose first 32-bit word is the type.
//
// Layout: offset 0 u32 type; 4 u32 payload (exit code of the quit event, argument of types 23 and 26);
// 8 u16 key or button code (i32 x for mouse events); 12 u8 repeat count, or u32 controller index for
// gamepad buttons; 13 u8 key flags (also the mouse-button flags); 16 i32 y (16 u8 gamepad down flag, 17 u8
// gamepad repeat flag);
// 20 i32 dx of a pointer move; 24 i32 mouse button, wheel amount or dy of a pointer move; 32 spare u64.
// Text input (type 5) holds at most 31 bytes of UTF-8 from offset 8, zero-terminated.
// Records are plain bytes: copy them freely, on any thread.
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
  EVENT_LEVEL_LOAD_BEGIN = 22,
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

// Byte offsets of the fields above.
namespace EventField {
constexpr u32 kType = 0;
constexpr u32 kPayload = 4;
constexpr u32 kCode = 8;  // u16 key/button code
constexpr u32 kX = 8;     // i32 mouse x (client coordinates)
constexpr u32 kRepeat = 12;
constexpr u32 kController = 12;  // u32 gamepad controller index
constexpr u32 kFlags = 13;
constexpr u32 kY = 16;
constexpr u32 kGamepadDown = 16;
constexpr u32 kGamepadRepeat = 17;
constexpr u32 kDx = 20;
constexpr u32 kButton = 24;  // i32 mouse button
constexpr u32 kWheel = 24;   // i32 wheel amount, positive away from the user
constexpr u32 kDy = 24;
constexpr u32 kText = 8;
constexpr u32 kTextMax = 31;  // bytes of text before the terminator
}  // namespace EventField

struct Event {
  alignas(8) u8 bytes[40];

  Event() { std::memset(bytes, 0, sizeof(bytes)); }
  explicit Event(u32 type) : Event() { SetU32(0, type); }

  u32 Type() const { return GetU32(0); }
  u32 Payload() const { return GetU32(EventField::kPayload); }

  u32 GetU32(u32 offset) const {
    u32 v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
  }
  void SetU32(u32 offset, u32 v) { std::memcpy(bytes + offset, &v, 4); }
  i32 GetI32(u32 offset) const { return static_cast<i32>(GetU32(offset)); }
  void SetI32(u32 offset, i32 v) { SetU32(offset, static_cast<u32>(v)); }
  u16 GetU16(u32 offset) const {
    u16 v;
    std::memcpy(&v, bytes + offset, 2);
    return v;
  }
  void SetU16(u32 offset, u16 v) { std::memcpy(bytes + offset, &v, 2); }
  u8 GetU8(u32 offset) const { return bytes[offset]; }
  void SetU8(u32 offset, u8 v) { bytes[offset] = v; }

  // Text of a type-5 event (always terminated: the last byte of the record stays 0).
  const char* Text() const { return reinterpret_cast<const char*>(bytes + EventField::kText); }
};
static_assert(sizeof(Event) == 40, "events are 40-byte records");
static_assert(EventField::kText + EventField::kTextMax + 1 == sizeof(Event), "text fills the record's tail");

// Builders for the input records the platform layer produces.
Event MakeKeyEvent(u32 type, u16 code, u8 repeatCount = 0, u8 flags = 0);
Event MakeMouseButtonEvent(u32 type, i32 x, i32 y, i32 button, u8 flags = 0);
Event MakeMouseMoveEvent(i32 x, i32 y, i32 dx, i32 dy);
Event MakeMouseWheelEvent(i32 x, i32 y, i32 amount);
Event MakeGamepadEvent(u32 type, u16 code, u32 controller, u8 repeat = 0);
// Copies at most 31 bytes of the UTF-8 text, never splitting a character.
Event MakeTextEvent(const char* utf8, u32 length);
Event MakePayloadEvent(u32 type, u32 payload);
