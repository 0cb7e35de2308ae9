// Small text helpers shared by many modules: booleans, float and hexadecimal lists and decimal-number
// tests from NUL-terminated text, and rotating temporary format buffers. The console command
// "Test.PlatformTime" (Core/ConsoleRun/TextTimeCommands.cpp: text sits below the console) prints the
// platform's time conversions.
//
// Wildcard matching (`WildcardMatch`, TextUtil.h), the engine string's `String::Compare`, the fixed
// strings' `Assign` and the local date-time helpers (`DateTime::LocalNow`, `DateTime::FromUnixMsLocal`,
// Clock.h) live with their types.
//
// Threads: all pure functions, any thread. `FormatTemp` shares 128 buffers between all threads: a
// result stays valid until 128 further calls have been made anywhere.
#pragma once
#include "Core/Base/Types.h"

// Null is false; otherwise true exactly for "1", "true" or "yes" without regard to (ASCII) case.
bool ParseBool(const char* text);

// Whitespace (bytes 1 to 32) separated floats: optional sign, digits, optional '.' and digits (a
// leading '.' is allowed), optional exponent "e"/"E" with optional sign and digits. Reading a token
// stops at the first character that does not fit (its rest is skipped); a token that does not begin
// with a sign, a point or a digit gives 0. Stores at most maxCount values; returns how many.
u32 ParseFloatList(const char* text, f32* out, u32 maxCount);

// Whitespace separated unsigned hexadecimal numbers, each with an optional "0x"/"0X" prefix; a token
// stops at its first non-hexadecimal character, saturates at 0xFFFFFFFF, and gives 0 without any
// hexadecimal digit. Stores at most maxCount values; returns how many.
u32 ParseHexList(const char* text, u32* out, u32 maxCount);

// Optional '+' or '-', then only digits and at most one '.', with at least one digit. Null is false.
bool IsDecimalNumber(const char* text);

constexpr u32 kFormatTempBuffers = 128;
constexpr u32 kFormatTempChars = 1023;
// printf into the next of the shared temporary buffers (cut at 1023 characters); returns it. A null
// format is a programming error (a trap in checked builds, the empty text otherwise).
const char* FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The handler of "Test.PlatformTime" (no arguments): logs at INFO the current UTC time in ms, its UTC
// and local calendar parts with the milliseconds computed back from them, and the system's own
// current UTC and local times.
void PrintPlatformTime();
