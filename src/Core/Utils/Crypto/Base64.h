// Base64 of RFC 4648 on caller buffers: mode 1 is the standard alphabet with "=" padding, every
// other mode (0 in use) the URL-safe alphabet without padding. No line breaks, no allocation, no
// shared state in the codec steps; Base64Encode and Base64Decode put them over the engine string and
// the inline byte vector (the only allocations: the output string, and decoded data above 128 bytes).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Utils/Crypto/InlineByteVector.h"

// Decoded bytes: 128 inline, so a text of up to 171 characters decodes without the heap.
using Base64Bytes = InlineByteVector<128>;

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

// out becomes a new string (default allocator) holding the encoding of size bytes.
String& Base64Encode(String& out, const void* data, u32 size, i32 mode);
// out is emptied, then receives the decoding of the text (see Base64::DecodeTo).
Base64Bytes& Base64Decode(Base64Bytes& out, StringView text, i32 mode);
