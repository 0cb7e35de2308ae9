// Base64 of RFC 4648 on caller buffers: mode 1 is the standard alphabet with "=" padding, every
// other mode (0 in use) the URL-safe alphabet without padding. No line breaks, no allocation, no
// shared state. These are the codec steps under the engine-string and byte-vector entry points.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

namespace Base64 {
constexpr i32 kModeUrl = 0;
constexpr i32 kModeStandard = 1;

// Characters the encoding of size bytes takes in the mode.
u64 EncodedSize(u64 size, i32 mode);
// Writes exactly EncodedSize(size, mode) characters (no terminator) and returns that count.
u64 EncodeTo(char* out, const void* data, u64 size, i32 mode);

// Room the decoding of a text of that many characters can need: 3 * length / 4.
u64 DecodedMaxSize(u64 length);
// Decodes the leading run of characters of the mode's alphabet; the first other character ("="
// padding, white space, the other alphabet's extras) ends the input. A final 2 or 3 characters give
// 1 or 2 bytes, a single one nothing. Returns the bytes written.
u64 DecodeTo(u8* out, StringView text, i32 mode);
}  // namespace Base64
