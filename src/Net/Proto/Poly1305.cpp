/*
 * Computes a 16-byte tag over a message that may arrive in pieces of any size. Init splits the key
 * and prepares powers of r, Update hands whole 16-byte blocks to Blocks and buffers the rest, and
 * Finish pads that rest, reduces the accumulator and adds s. The calls must come in that order,
 * and a state needs a new Init after Finish because it has been wiped.
 */
#include "Net/Proto/Poly1305.h"

#include <cstring>
#include <strings.h>

namespace Poly1305 {
namespace {

using u128 = unsigned __int128;
constexpr u64 kMask44 = 0xfffffffffffull;
constexpr u64 kMask42 = 0x3ffffffffffull;

// The copy allows unaligned input; the bytes are taken in host order, so the arithmetic relies on
// a little-endian machine.
inline u64 Le64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

struct Limbs {
  u64 v[3];
};

// The message block's limbs, with the 2^128 bit unless hibit is 0.
inline Limbs Load(const u8* m, u64 hibit) {
  // The limbs take bits 0-43, 44-87 and 88-127. The top one has 40 bits of message, so hibit at
  // its bit 40 stands for 2^128.
  const u64 t0 = Le64(m), t1 = Le64(m + 8);
  return {{t0 & kMask44, ((t0 >> 44) | (t1 << 20)) & kMask44, ((t1 >> 24) & kMask42) | hibit}};
}

// d += a * b, where a 2^130 wraps to 5 (the multiples of b1 and b2 by 5 * 4 carry that).
inline void MulAdd(u128 d[3], const Limbs& a, const u64 b[3]) {
  // a1*b2 and a2*b1 have weight 2^132, which is 4 * 2^130 and so wraps to 4 * 5 = 20 in d[0].
  // a2*b2 lies one limb higher and lands in d[1].
  const u64 s1 = b[1] * (5 << 2), s2 = b[2] * (5 << 2);
  d[0] += u128(a.v[0]) * b[0] + u128(a.v[1]) * s2 + u128(a.v[2]) * s1;
  d[1] += u128(a.v[0]) * b[1] + u128(a.v[1]) * b[0] + u128(a.v[2]) * s2;
  d[2] += u128(a.v[0]) * b[2] + u128(a.v[1]) * b[1] + u128(a.v[2]) * b[0];
}

// Carries d into 44/44/42-bit limbs (a value below about 2^131, not fully reduced).
inline Limbs Carry(u128 d[3]) {
  Limbs h;
  u64 c = u64(d[0] >> 44);
  h.v[0] = u64(d[0]) & kMask44;
  d[1] += c;
  c = u64(d[1] >> 44);
  h.v[1] = u64(d[1]) & kMask44;
  d[2] += c;
  c = u64(d[2] >> 42);
  h.v[2] = u64(d[2]) & kMask42;
  // What overflows the top limb has weight 2^130 and returns as 5 times itself. The middle limb
  // may end slightly over 44 bits, which the next multiplication has room for.
  h.v[0] += c * 5;
  c = h.v[0] >> 44;
  h.v[0] &= kMask44;
  h.v[1] += c;
  return h;
}

void Blocks(Poly1305State& st, const u8* m, u64 bytes) {
  const u64 hibit = st.final ? 0 : (u64(1) << 40);
  Limbs h{{st.h[0], st.h[1], st.h[2]}};
  // Each turn multiplies the previous power by r, from r^4 up to r^8, so rHigh[0] is r^5 and
  // rHigh[3] is r^8. haveHigh keeps later calls from repeating this.
  if (bytes >= 128 && !st.haveHigh) {
    const u64* prev = st.r4;
    for (int k = 0; k < 4; ++k) {
      u128 d[3] = {0, 0, 0};
      MulAdd(d, Limbs{{prev[0], prev[1], prev[2]}}, st.r);
      const Limbs p = Carry(d);
      for (int i = 0; i < 3; ++i) st.rHigh[k][i] = p.v[i];
      prev = st.rHigh[k];
    }
    st.haveHigh = 1;
  }
  while (bytes >= 128) {
    Limbs a = Load(m, hibit);
    // The accumulator joins the first block only, which then gets the highest power. The sums need
    // no carry first, since the 128-bit products leave ample headroom.
    for (int i = 0; i < 3; ++i) a.v[i] += h.v[i];
    u128 d[3] = {0, 0, 0};
    MulAdd(d, a, st.rHigh[3]);
    MulAdd(d, Load(m + 16, hibit), st.rHigh[2]);
    MulAdd(d, Load(m + 32, hibit), st.rHigh[1]);
    MulAdd(d, Load(m + 48, hibit), st.rHigh[0]);
    MulAdd(d, Load(m + 64, hibit), st.r4);
    MulAdd(d, Load(m + 80, hibit), st.r3);
    MulAdd(d, Load(m + 96, hibit), st.r2);
    MulAdd(d, Load(m + 112, hibit), st.r);
    h = Carry(d);
    m += 128;
    bytes -= 128;
  }
  // The products of a group are independent, so they overlap; the chain is one carry per group.
  while (bytes >= 64) {
    Limbs a = Load(m, hibit);
    for (int i = 0; i < 3; ++i) a.v[i] += h.v[i];
    u128 d[3] = {0, 0, 0};
    MulAdd(d, a, st.r4);
    MulAdd(d, Load(m + 16, hibit), st.r3);
    MulAdd(d, Load(m + 32, hibit), st.r2);
    MulAdd(d, Load(m + 48, hibit), st.r);
    h = Carry(d);
    m += 64;
    bytes -= 64;
  }
  if (bytes >= 32) {
    Limbs a = Load(m, hibit);
    for (int i = 0; i < 3; ++i) a.v[i] += h.v[i];
    u128 d[3] = {0, 0, 0};
    MulAdd(d, a, st.r2);
    MulAdd(d, Load(m + 16, hibit), st.r);
    h = Carry(d);
    m += 32;
    bytes -= 32;
  }
  // The callers pass multiples of 16, so at most one block is left here and the counters need no
  // update.
  if (bytes >= 16) {
    Limbs a = Load(m, hibit);
    for (int i = 0; i < 3; ++i) a.v[i] += h.v[i];
    u128 d[3] = {0, 0, 0};
    MulAdd(d, a, st.r);
    h = Carry(d);
  }
  st.h[0] = h.v[0], st.h[1] = h.v[1], st.h[2] = h.v[2];
}

}  // namespace

void Init(Poly1305State& st, const u8 key[32]) {
  // r &= 0x0ffffffc0ffffffc0ffffffc0fffffff, in 44/44/42-bit limbs.
  const u64 t0 = Le64(key), t1 = Le64(key + 8);
  st.r[0] = t0 & 0xffc0fffffffull;
  st.r[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffffull;
  st.r[2] = (t1 >> 24) & 0x00ffffffc0full;
  u128 d[3] = {0, 0, 0};
  MulAdd(d, Limbs{{st.r[0], st.r[1], st.r[2]}}, st.r);
  const Limbs r2 = Carry(d);
  for (int i = 0; i < 3; ++i) st.r2[i] = r2.v[i];
  u128 e[3] = {0, 0, 0};
  MulAdd(e, r2, st.r);
  const Limbs r3 = Carry(e);
  u128 f[3] = {0, 0, 0};
  MulAdd(f, r2, st.r2);
  const Limbs r4 = Carry(f);
  for (int i = 0; i < 3; ++i) {
    st.r3[i] = r3.v[i];
    st.r4[i] = r4.v[i];
  }
  st.h[0] = st.h[1] = st.h[2] = 0;
  st.pad[0] = Le64(key + 16);
  st.pad[1] = Le64(key + 24);
  st.leftover = 0;
  st.final = 0;
  st.haveHigh = 0;
}

void Update(Poly1305State& st, const u8* m, u64 bytes) {
  if (bytes == 0) return;
  if (st.leftover) {
    // With 10 bytes held and 20 arriving, 6 complete the buffer and the other 14 become the new
    // leftover.
    u64 want = 16 - st.leftover;
    if (want > bytes) want = bytes;
    std::memcpy(st.buffer + st.leftover, m, want);
    bytes -= want;
    m += want;
    st.leftover += u32(want);
    if (st.leftover < 16) return;
    Blocks(st, st.buffer, 16);
    st.leftover = 0;
  }
  if (bytes >= 16) {
    const u64 whole = bytes & ~u64(15);
    Blocks(st, m, whole);
    m += whole;
    bytes -= whole;
  }
  if (bytes) {
    std::memcpy(st.buffer, m, bytes);
    st.leftover = u32(bytes);
  }
}

void Finish(Poly1305State& st, u8 tag[16]) {
  if (st.leftover) {
    u32 i = st.leftover;
    // A short block is closed by a 1 byte right after its data instead of the 2^128 bit, hence
    // final. With 5 bytes left, byte 5 becomes 1 and bytes 6-15 zero.
    st.buffer[i++] = 1;
    for (; i < 16; ++i) st.buffer[i] = 0;
    st.final = 1;
    Blocks(st, st.buffer, 16);
  }
  // Full carry, then h mod 2^130 - 5: take h - p when h >= p (in constant time).
  u64 h0 = st.h[0], h1 = st.h[1], h2 = st.h[2];
  u64 c = h1 >> 44;
  h1 &= kMask44;
  h2 += c, c = h2 >> 42, h2 &= kMask42;
  h0 += c * 5, c = h0 >> 44, h0 &= kMask44;
  h1 += c, c = h1 >> 44, h1 &= kMask44;
  h2 += c, c = h2 >> 42, h2 &= kMask42;
  h0 += c * 5, c = h0 >> 44, h0 &= kMask44;
  h1 += c;
  // g is h + 5 - 2^130, that is h - p. If h is below p, the subtraction in g2 wraps, its top bit
  // is set and the mask becomes zero, so h stays.
  u64 g0 = h0 + 5;
  c = g0 >> 44, g0 &= kMask44;
  u64 g1 = h1 + c;
  c = g1 >> 44, g1 &= kMask44;
  const u64 g2 = h2 + c - (u64(1) << 42);
  u64 mask = (g2 >> 63) - 1;  // all ones when h >= p
  h0 = (h0 & ~mask) | (g0 & mask);
  h1 = (h1 & ~mask) | (g1 & mask);
  h2 = (h2 & ~mask) | (g2 & mask);
  // h + s mod 2^128.
  const u64 t0 = st.pad[0], t1 = st.pad[1];
  h0 += t0 & kMask44;
  c = h0 >> 44, h0 &= kMask44;
  h1 += (((t0 >> 44) | (t1 << 20)) & kMask44) + c;
  c = h1 >> 44, h1 &= kMask44;
  h2 += ((t1 >> 24) & kMask42) + c;
  h2 &= kMask42;
  // Shifting h2 left by 24 drops its bits from 40 up, which completes the reduction mod 2^128.
  const u64 out0 = h0 | (h1 << 44), out1 = (h1 >> 20) | (h2 << 24);
  std::memcpy(tag, &out0, 8);
  std::memcpy(tag + 8, &out1, 8);
  // Unlike a plain memset, this call is not optimised away although st is not read again.
  explicit_bzero(&st, sizeof(st));
}

void Mac(const u8 key[32], const u8* bytes, u64 length, u8 tag[16]) {
  Poly1305State st;
  Init(st, key);
  Update(st, bytes, length);
  Finish(st, tag);
}

}  // namespace Poly1305
