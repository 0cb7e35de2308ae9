/*
 * Decodes, checks, measures and writes UTF-8, with a separate mechanism for each need. DecodeOne
 * serves the code-point and UTF-16 conversions, which substitute a malformed sequence and carry
 * on. Both IsValid forms walk a table built at compile time and stop at the first bad byte without
 * computing code points. Truncating and counting look only at which bytes are continuation bytes,
 * so they also give a result for malformed text.
 */
#include "Core/Text/Utf8.h"

#include "Core/Base/Assert.h"

namespace {

inline bool IsCont(u8 b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence from at most avail bytes. Returns its length (at least 1); *cp receives the
// code point or kInvalid. The second byte's range depends on the lead (overlongs, surrogates, limit).
constexpr u32 kInvalid = 0xFFFFFFFFu;
u32 DecodeOne(const u8* p, u32 avail, u32* cp) {
  const u8 b0 = p[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  u32 need;
  u8 lo = 0x80, hi = 0xBF;
  u32 value;
  // C0 and C1 are not accepted as leads: they could only spell code points below 0x80, which are
  // overlong.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // After E0 a second byte below A0 would be an overlong form of a code point under 0x800; after
    // ED one above 9F would give a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // After F0 a second byte below 90 would be overlong (under 0x10000); after F4 one above 8F
    // would pass U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *cp = kInvalid;
    return 1;
  }
  u32 i = 1;
  for (; i <= need; ++i) {
    if (i >= avail) break;
    const u8 b = p[i];
    if (i == 1 ? (b < lo || b > hi) : !IsCont(b)) break;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  if (i <= need) {
    *cp = kInvalid;
    // i is the index of the byte that did not fit, and that byte is not consumed: E2 82 41 returns
    // 2, so the 'A' is decoded next.
    return i;
  }
  *cp = value;
  return need + 1;
}

// Byte classes and states of the validator.
enum : u8 { kAccept = 0, kReject = 1 };
// Continuation bytes fall into three classes because the limits on a second byte lie at 90 and A0.
// Class 11 holds bytes that can occur nowhere; no state has a transition for it.
constexpr u8 ByteClass(u32 b) {
  if (b < 0x80) return 0;
  if (b < 0x90) return 1;
  if (b < 0xA0) return 2;
  if (b < 0xC0) return 3;
  if (b < 0xC2) return 11;
  if (b < 0xE0) return 4;
  if (b == 0xE0) return 5;
  if (b == 0xED) return 7;
  if (b < 0xF0) return 6;
  if (b == 0xF0) return 8;
  if (b < 0xF4) return 9;
  if (b == 0xF4) return 10;
  return 11;
}
struct Tables {
  u8 cls[256];
  u8 next[9][12];
};
// Every transition starts as a reject, so just the pairs listed below are legal. States 2, 3 and 7
// wait for one, two and three ordinary continuation bytes; 4, 5, 6 and 8 restrict the second byte
// and then join 2 or 3. E2 82 AC walks 0, 3, 2, 0.
constexpr Tables MakeTables() {
  Tables t{};
  for (u32 b = 0; b < 256; ++b) t.cls[b] = ByteClass(b);
  for (auto& row : t.next)
    for (u8& v : row) v = kReject;
  // State 0: between characters.
  t.next[0][0] = kAccept;
  t.next[0][4] = 2;   // one continuation byte to go
  t.next[0][5] = 4;   // E0: A0..BF, then one
  t.next[0][6] = 3;   // two to go
  t.next[0][7] = 5;   // ED: 80..9F, then one
  t.next[0][8] = 6;   // F0: 90..BF, then two
  t.next[0][9] = 7;   // three to go
  t.next[0][10] = 8;  // F4: 80..8F, then two
  for (u8 c = 1; c <= 3; ++c) {
    t.next[2][c] = kAccept;
    t.next[3][c] = 2;
    t.next[7][c] = 3;
  }
  t.next[4][3] = 2;
  t.next[5][1] = 2;
  t.next[5][2] = 2;
  t.next[6][2] = 3;
  t.next[6][3] = 3;
  t.next[8][1] = 3;
  return t;
}
constexpr Tables kTables = MakeTables();

}  // namespace

Utf8Cut Utf8Truncate(StringView text, u32 maxBytes, u32 maxChars) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  u32 i = 0, chars = 0;
  while (i < text.len && chars < maxChars) {
    // The whole character is measured before it is accepted, so one that would cross maxBytes is
    // dropped entirely: a two-byte character with maxBytes 1 keeps nothing.
    u32 j = i + 1;
    while (j < text.len && IsCont(p[j])) ++j;
    if (j > maxBytes) break;
    i = j;
    ++chars;
  }
  return {i, chars};
}

u32 Utf8CharCount(StringView text) { return Utf8Truncate(text, text.len, 0xFFFFFFFFu).chars; }

u32 DecodeUtf8CodePoint(const char* text, u32* outLength) {
  CORE_CHECK(text != nullptr);
  const u8* p = reinterpret_cast<const u8*>(text);
  if (p[0] == 0) {
    if (outLength) *outLength = 0;
    return 0;
  }
  // A NUL is not a continuation byte, so the decoder never reads past the terminator.
  u32 cp;
  u32 n = DecodeOne(p, 4, &cp);
  if (outLength) *outLength = n;
  return cp == kInvalid ? kUtf8Replacement : cp;
}

u32 Utf8ToUtf16(u16* out, u32 capacity, StringView text) {
  if (capacity == 0) return 0;
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  u32 i = 0, n = 0;
  // One unit is held back for the terminator: capacity 4 takes at most 3 units.
  while (i < text.len && n + 1 < capacity) {
    u32 cp;
    u32 len = DecodeOne(p + i, text.len - i, &cp);
    out[n++] = (cp == kInvalid || cp > 0xFFFF) ? u16('#') : static_cast<u16>(cp);
    i += len;
  }
  out[n] = 0;
  return n;
}

bool Utf8::IsValid(StringView text) {
  const u8* p = reinterpret_cast<const u8*>(text.ptr);
  u8 state = kAccept;
  for (u32 i = 0; i < text.len; ++i) {
    state = kTables.next[state][kTables.cls[p[i]]];
    if (state == kReject) return false;
  }
  // Text that ends inside a sequence leaves a waiting state and is therefore invalid.
  return state == kAccept;
}

bool Utf8::IsValid(const char* text) {
  CORE_CHECK(text != nullptr);
  const u8* p = reinterpret_cast<const u8*>(text);
  u8 state = kAccept;
  for (;; ++p) {
    const u8 b = *p;
    if (b == 0) return state == kAccept;
    state = kTables.next[state][kTables.cls[b]];
    if (state == kReject) return false;
  }
}

// No terminator is written. 0x20AC takes the three-byte branch and gives E2 82 AC.
u32 EncodeUtf8(u32 cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}
