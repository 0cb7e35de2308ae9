#include "Core/Utils/Misc/PackedFloat.h"

#include <cstring>

namespace {

u32 Bits(f32 v) {
  u32 b;
  std::memcpy(&b, &v, 4);
  return b;
}

f32 FromBits(u32 b) {
  f32 v;
  std::memcpy(&v, &b, 4);
  return v;
}

// x >> shift, rounded to nearest with ties to even.
u32 ShiftRoundEven(u32 x, u32 shift) {
  if (shift == 0) return x;
  if (shift >= 32) return 0;
  const u32 q = x >> shift;
  const u32 rem = x & ((1u << shift) - 1);
  const u32 half = 1u << (shift - 1);
  return (rem > half || (rem == half && (q & 1))) ? q + 1 : q;
}

// One channel as an unsigned float with 5 exponent bits (bias 15) and `mantBits` mantissa bits.
u32 ToSmallFloat(f32 value, u32 mantBits, f32 largest) {
  const u32 b = Bits(value);
  const u32 exp = (b >> 23) & 0xFF;
  const u32 mant = b & 0x7FFFFF;
  const u32 allOnes = 0x1Fu << mantBits;
  if (exp == 0xFF) {
    if (mant != 0) {
      u32 m = mant >> (23 - mantBits);
      return allOnes | (m ? m : 1u);
    }
    return (b >> 31) ? 0u : allOnes;
  }
  if (b >> 31) return 0;  // negative values and -0
  if (value >= largest) return (30u << mantBits) | ((1u << mantBits) - 1);
  if (exp < 127 - 14) {
    if (exp == 0) return 0;  // float zero and subnormals are far below the smallest step
    // Subnormal: value / 2^(-14 - mantBits), from the 24-bit significand.
    const i32 e = static_cast<i32>(exp) - 127;
    return ShiftRoundEven(mant | 0x800000u, static_cast<u32>(9 - static_cast<i32>(mantBits) - e));
  }
  // Rebias to 15 and round; a carry out of the mantissa correctly raises the exponent.
  const u32 rebased = ((exp - 127 + 15) << 23) | mant;
  return ShiftRoundEven(rebased, 23 - mantBits);
}

}  // namespace

u16 FloatToHalf(f32 value) {
  const u32 b = Bits(value);
  const u32 s = (b >> 16) & 0x8000;
  const u32 e = (b >> 23) & 0xFF;
  const u32 m = (b >> 13) & 0x3FF;
  if (e == 0) return static_cast<u16>(s | m);
  if (e == 255) return static_cast<u16>(s | 0x7C00 | m);
  if (e <= 112) return static_cast<u16>(s | 0x0400);
  if (e >= 143) return static_cast<u16>(s | 0x7BFF);
  return static_cast<u16>(s | ((e - 112) << 10) | m);
}

f32 HalfToFloat(u16 half) {
  const u32 s = static_cast<u32>(half & 0x8000) << 16;
  u32 e = (half >> 10) & 0x1F;
  u32 m = half & 0x3FF;
  if (e == 31) return FromBits(s | 0x7F800000u | (m << 13));
  if (e == 0) {
    if (m == 0) return FromBits(s);
    // Normalise the subnormal half: 2^-14 * m / 1024.
    i32 exp = 1;
    while ((m & 0x400) == 0) {
      m <<= 1;
      --exp;
    }
    m &= 0x3FF;
    return FromBits(s | (static_cast<u32>(exp + 112) << 23) | (m << 13));
  }
  return FromBits(s | ((e + 112) << 23) | (m << 13));
}

u32 PackFloat3R11G11B10(f32 x, f32 y, f32 z) {
  return ToSmallFloat(x, 6, 65024.0f) | (ToSmallFloat(y, 6, 65024.0f) << 11) | (ToSmallFloat(z, 5, 64512.0f) << 22);
}
