// Key codes and their names.
//
// 307 codes: 0..305 name keys (mouse buttons 256..264, wheel 266/267, gamepad 288 + pad button index),
// 306 is "no key". 141 codes have a name; the table is built once on first use (thread-safe) and never
// changes. Names are compared by the same length and without regard to case.
#pragma once
#include "Core/Text/StaticString.h"

constexpr u16 kKeyCodeCount = 307;
constexpr u16 kNoKey = 306;
constexpr u16 kGamepadKeyBase = 288;
constexpr u32 kKeyNameCount = 141;

// The key's name, or null for a code without one (and for codes above 306).
const char* KeyName(u32 code);
// The code whose name matches; 306 for an empty or unknown name.
u16 KeyCodeFromName(StringView name);
// The names of the codes joined by "+", code 306 and unnamed codes skipped, cut at 64 characters.
StaticString64_t KeyComboToText(const u16* codes, u32 count);

// Reader names used across the program for the same table.
inline const char* GetKeyName(u32 code) { return KeyName(code); }
namespace Input {
inline const char* KeyName(u32 code) { return ::KeyName(code); }
}  // namespace Input
namespace KeyNames {
inline u16 Find(StringView name) { return KeyCodeFromName(name); }
}  // namespace KeyNames
