// UTF-8 helpers: validation, decoding, conversion to UTF-16 and cutting at character boundaries.
//
// Well-formed means what the Unicode standard allows: no overlong forms, no surrogates, nothing
// above U+10FFFF. A malformed sequence counts as its longest valid-looking prefix (one byte at
// least), so a damaged text never swallows the characters after it. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

inline constexpr u32 kUtf8Replacement = 0xFFFD;

struct Utf8Cut {
  u32 bytes;  // bytes kept
  u32 chars;  // characters kept
};

// The longest prefix of whole characters with at most maxBytes bytes and maxChars characters.
// A character is a byte that is not a continuation byte together with the continuation bytes after it.
Utf8Cut Utf8Truncate(StringView text, u32 maxBytes, u32 maxChars);
// Characters in the text, by the same rule.
u32 Utf8CharCount(StringView text);

// The code point of the sequence at text (NUL-terminated or at least a whole sequence long);
// U+FFFD for a malformed one. outLength (optional) receives the bytes it spans (0 at the NUL).
u32 DecodeUtf8CodePoint(const char* text, u32* outLength = nullptr);
// Writes the UTF-8 form of a code point (at most 4 bytes) and returns the bytes written.
u32 EncodeUtf8(u32 codePoint, char* out);

// Converts to UTF-16 in out (capacity units including the terminator): one- to three-byte
// sequences give one unit, a four-byte or malformed sequence gives '#'. Stops when the buffer is
// full; always terminates (unless capacity is 0). Returns the units written, terminator excluded.
u32 Utf8ToUtf16(u16* out, u32 capacity, StringView text);

namespace Utf8 {
// True when the NUL-terminated text is well-formed UTF-8 (a byte-class and state table walked up to
// the terminator, stopping at the first invalid sequence). A null text is a caller's error.
bool IsValid(const char* text);
// The same over a view of `len` bytes (a zero byte counts as an ASCII character).
bool IsValid(StringView text);
}  // namespace Utf8
inline bool IsValidUtf8(const char* text) { return Utf8::IsValid(text); }
inline bool Utf8_IsValid(const char* text) { return Utf8::IsValid(text); }
