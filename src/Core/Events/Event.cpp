/*
 * Builds event records by writing each field at its byte offset into a zeroed record, so fields a
 * builder leaves alone read as 0. Offsets overlap between kinds of event, so readers must look at
 * the type before picking a getter. The text builder also shortens its input to fit the record.
 */
#include "Core/Events/Event.h"

Event MakeKeyEvent(u32 type, u16 code, u8 repeatCount, u8 flags) {
  Event e(type);
  e.SetU16(EventField::kCode, code);
  e.SetU8(EventField::kRepeat, repeatCount);
  e.SetU8(EventField::kFlags, flags);
  return e;
}

Event MakeMouseButtonEvent(u32 type, i32 x, i32 y, i32 button, u8 flags) {
  Event e(type);
  e.SetI32(EventField::kX, x);
  e.SetI32(EventField::kY, y);
  e.SetI32(EventField::kButton, button);
  e.SetU8(EventField::kFlags, flags);
  return e;
}

Event MakeMouseMoveEvent(i32 x, i32 y, i32 dx, i32 dy) {
  Event e(EVENT_MOUSE_MOVE);
  e.SetI32(EventField::kX, x);
  e.SetI32(EventField::kY, y);
  e.SetI32(EventField::kDx, dx);
  e.SetI32(EventField::kDy, dy);
  return e;
}

Event MakeMouseWheelEvent(i32 x, i32 y, i32 amount) {
  Event e(EVENT_MOUSE_WHEEL);
  e.SetI32(EventField::kX, x);
  e.SetI32(EventField::kY, y);
  e.SetI32(EventField::kWheel, amount);
  return e;
}

Event MakeGamepadEvent(u32 type, u16 code, u32 controller, u8 repeat) {
  Event e(type);
  e.SetU16(EventField::kCode, code);
  e.SetU32(EventField::kController, controller);
  e.SetU8(EventField::kGamepadRepeat, repeat);
  return e;
}

Event MakeTextEvent(const char* utf8, u32 length) {
  Event e(EVENT_TEXT);
  if (!utf8) return e;
  u32 n = length < EventField::kTextMax ? length : EventField::kTextMax;
  // Only a shortened text has a byte at utf8[n], the first one dropped. With 30 ASCII bytes and
  // then a two-byte character, n moves from 31 back to 30.
  if (n < length) {
    // Cut before a continuation byte so that no character is split.
    while (n > 0 && (static_cast<u8>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(e.bytes + EventField::kText, utf8, n);
  return e;
}

Event MakePayloadEvent(u32 type, u32 payload) {
  Event e(type);
  e.SetU32(EventField::kPayload, payload);
  return e;
}
