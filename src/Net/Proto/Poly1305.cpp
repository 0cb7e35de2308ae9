#include "Net/Proto/Poly1305.h"

#include <cstring>

namespace Poly1305 {
namespace {

inline u32 Le32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// h = (h + m) * r mod 2^130 - 5 for each 16-byte block; the 2^128 bit is added unless `final` is set.
void Blocks(Poly1305State& st, const u8* m, u64 bytes) {
  const u32 hibit = st.final ? 0 : (1u << 24);
  const u32 r0 = st.r[0], r1 = st.r[1], r2 = st.r[2], r3 = st.r[3], r4 = st.r[4];
  const u32 s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
  u32 h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];
  while (bytes >= 16) {
    h0 += Le32(m) & 0x3ffffff;
    h1 += (Le32(m + 3) >> 2) & 0x3ffffff;
    h2 += (Le32(m + 6) >> 4) & 0x3ffffff;
    h3 += (Le32(m + 9) >> 6) & 0x3ffffff;
    h4 += (Le32(m + 12) >> 8) | hibit;
    const u64 d0 = u64(h0) * r0 + u64(h1) * s4 + u64(h2) * s3 + u64(h3) * s2 + u64(h4) * s1;
    u64 d1 = u64(h0) * r1 + u64(h1) * r0 + u64(h2) * s4 + u64(h3) * s3 + u64(h4) * s2;
    u64 d2 = u64(h0) * r2 + u64(h1) * r1 + u64(h2) * r0 + u64(h3) * s4 + u64(h4) * s3;
    u64 d3 = u64(h0) * r3 + u64(h1) * r2 + u64(h2) * r1 + u64(h3) * r0 + u64(h4) * s4;
    u64 d4 = u64(h0) * r4 + u64(h1) * r3 + u64(h2) * r2 + u64(h3) * r1 + u64(h4) * r0;
    u32 c = u32(d0 >> 26);
    h0 = u32(d0) & 0x3ffffff;
    d1 += c, c = u32(d1 >> 26), h1 = u32(d1) & 0x3ffffff;
    d2 += c, c = u32(d2 >> 26), h2 = u32(d2) & 0x3ffffff;
    d3 += c, c = u32(d3 >> 26), h3 = u32(d3) & 0x3ffffff;
    d4 += c, c = u32(d4 >> 26), h4 = u32(d4) & 0x3ffffff;
    h0 += c * 5, c = h0 >> 26, h0 &= 0x3ffffff;
    h1 += c;
    m += 16;
    bytes -= 16;
  }
  st.h[0] = h0, st.h[1] = h1, st.h[2] = h2, st.h[3] = h3, st.h[4] = h4;
}

}  // namespace

void Init(Poly1305State& st, const u8 key[32]) {
  // r &= 0x0ffffffc0ffffffc0ffffffc0fffffff, split into 26-bit limbs.
  st.r[0] = Le32(key) & 0x3ffffff;
  st.r[1] = (Le32(key + 3) >> 2) & 0x3ffff03;
  st.r[2] = (Le32(key + 6) >> 4) & 0x3ffc0ff;
  st.r[3] = (Le32(key + 9) >> 6) & 0x3f03fff;
  st.r[4] = (Le32(key + 12) >> 8) & 0x00fffff;
  for (int i = 0; i < 5; ++i) st.h[i] = 0;
  for (int i = 0; i < 4; ++i) st.pad[i] = Le32(key + 16 + 4 * i);
  st.leftover = 0;
  st.final = 0;
}

void Update(Poly1305State& st, const u8* m, u64 bytes) {
  if (bytes == 0) return;
  if (st.leftover) {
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
    st.buffer[i++] = 1;
    for (; i < 16; ++i) st.buffer[i] = 0;
    st.final = 1;
    Blocks(st, st.buffer, 16);
  }
  // Full carry, then h mod 2^130 - 5: take h - p when h >= p.
  u32 h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];
  u32 c = h1 >> 26;
  h1 &= 0x3ffffff;
  h2 += c, c = h2 >> 26, h2 &= 0x3ffffff;
  h3 += c, c = h3 >> 26, h3 &= 0x3ffffff;
  h4 += c, c = h4 >> 26, h4 &= 0x3ffffff;
  h0 += c * 5, c = h0 >> 26, h0 &= 0x3ffffff;
  h1 += c;
  u32 g0 = h0 + 5;
  c = g0 >> 26, g0 &= 0x3ffffff;
  u32 g1 = h1 + c;
  c = g1 >> 26, g1 &= 0x3ffffff;
  u32 g2 = h2 + c;
  c = g2 >> 26, g2 &= 0x3ffffff;
  u32 g3 = h3 + c;
  c = g3 >> 26, g3 &= 0x3ffffff;
  u32 g4 = h4 + c - (1u << 26);
  u32 mask = (g4 >> 31) - 1;  // all ones when h >= p
  g0 &= mask, g1 &= mask, g2 &= mask, g3 &= mask, g4 &= mask;
  mask = ~mask;
  h0 = (h0 & mask) | g0;
  h1 = (h1 & mask) | g1;
  h2 = (h2 & mask) | g2;
  h3 = (h3 & mask) | g3;
  h4 = (h4 & mask) | g4;
  // h as four 32-bit words, plus s mod 2^128.
  h0 = (h0 | (h1 << 26)) & 0xffffffff;
  h1 = ((h1 >> 6) | (h2 << 20)) & 0xffffffff;
  h2 = ((h2 >> 12) | (h3 << 14)) & 0xffffffff;
  h3 = ((h3 >> 18) | (h4 << 8)) & 0xffffffff;
  u64 f = u64(h0) + st.pad[0];
  h0 = u32(f);
  f = u64(h1) + st.pad[1] + (f >> 32);
  h1 = u32(f);
  f = u64(h2) + st.pad[2] + (f >> 32);
  h2 = u32(f);
  f = u64(h3) + st.pad[3] + (f >> 32);
  h3 = u32(f);
  std::memcpy(tag, &h0, 4);
  std::memcpy(tag + 4, &h1, 4);
  std::memcpy(tag + 8, &h2, 4);
  std::memcpy(tag + 12, &h3, 4);
  volatile u8* v = reinterpret_cast<volatile u8*>(&st);
  for (size_t i = 0; i < sizeof(st); ++i) v[i] = 0;
}

void Mac(const u8 key[32], const u8* bytes, u64 length, u8 tag[16]) {
  Poly1305State st;
  Init(st, key);
  Update(st, bytes, length);
  Finish(st, tag);
}

}  // namespace Poly1305
