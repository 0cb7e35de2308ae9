/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time, with the mode
 * choosing the last two characters of the alphabet and the padding. The codec functions write to
 * caller buffers, which must be large enough beforehand; EncodedSize and DecodedMaxSize give the
 * room needed. Base64Encode and Base64Decode do their own sizing and set the final length from the
 * count returned.
 */
#include "Core/Utils/Crypto/Base64.h"

#include "Core/Base/Assert.h"

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of c in the mode's alphabet, or -1.
inline int Value(u8 c, i32 mode) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (mode == Base64::kModeStandard) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}

}  // namespace

namespace Base64 {

// Four bytes take 8 characters in standard mode and 6 in the other.
u64 EncodedSize(u64 size, i32 mode) {
  const u64 whole = size / 3 * 4;
  const u64 rest = size % 3;
  if (rest == 0) return whole;
  return whole + (mode == kModeStandard ? 4 : rest + 1);
}

u64 EncodeTo(char* out, const void* data, u64 size, i32 mode) {
  const char* alphabet = mode == kModeStandard ? kStandard : kUrl;
  const u8* in = static_cast<const u8*>(data);
  char* p = out;
  u64 i = 0;
  for (; i + 3 <= size; i += 3) {
    const u32 v = (u32(in[i]) << 16) | (u32(in[i + 1]) << 8) | in[i + 2];
    *p++ = alphabet[v >> 18];
    *p++ = alphabet[(v >> 12) & 63];
    *p++ = alphabet[(v >> 6) & 63];
    *p++ = alphabet[v & 63];
  }
  const u64 rest = size - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives "TQ", padded to "TQ==" in
    // standard mode.
    const u32 v = (u32(in[i]) << 16) | (rest == 2 ? u32(in[i + 1]) << 8 : 0);
    *p++ = alphabet[v >> 18];
    *p++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *p++ = alphabet[(v >> 6) & 63];
    if (mode == kModeStandard) {
      if (rest == 1) *p++ = '=';
      *p++ = '=';
    }
  }
  return u64(p - out);
}

// For 171 characters this is 42 * 3 + 3 * 3 / 4 = 128. One character past a whole group adds
// nothing.
u64 DecodedMaxSize(u64 length) { return length / 4 * 3 + (length % 4) * 3 / 4; }

u64 DecodeTo(u8* out, StringView text, i32 mode) {
  u8* p = out;
  u32 acc = 0;
  int have = 0;
  for (u32 i = 0; i < text.len; ++i) {
    const int v = Value(u8(text.ptr[i]), mode);
    if (v < 0) break;
    // Two left-over characters hold 12 bits, of which the top 8 are the byte: "TQ" gives 1232, and
    // 1232 >> 4 is 0x4D.
    acc = (acc << 6) | u32(v);
    if (++have == 4) {
      *p++ = u8(acc >> 16);
      *p++ = u8(acc >> 8);
      *p++ = u8(acc);
      acc = 0;
      have = 0;
    }
  }
  // Missing characters count as zero.
  if (have == 2) {
    *p++ = u8(acc >> 4);
  } else if (have == 3) {
    *p++ = u8(acc >> 10);
    *p++ = u8(acc >> 2);
  }
  return u64(p - out);
}

}  // namespace Base64

String& Base64Encode(String& out, const void* data, u32 size, i32 mode) {
  // Built aside: the data may be out's own text.
  String text;
  // Not below the encoded size in either mode: 1 byte reserves 4, 4 bytes reserve 8. The product
  // is 64-bit so it cannot overflow, and the check keeps the casts to u32 from truncating.
  const u64 reserve = u64(size) * 4 / 3 + 3;
  CORE_CHECK(reserve <= 0xFFFFFFFFu);
  text.Reserve(u32(reserve));
  text.SetLength(u32(Base64::EncodeTo(text.Data(), data, size, mode)));
  out.MoveAssign(text);
  return out;
}

Base64Bytes& Base64Decode(Base64Bytes& out, StringView text, i32 mode) {
  out.Clear();
  const u64 most = Base64::DecodedMaxSize(text.len);
  if (most > out.Capacity()) out.Reserve(u32(most));
  out.SetSize(u32(Base64::DecodeTo(out.Data(), text, mode)));
  return out;
}
