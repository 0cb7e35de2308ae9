#include "Core/Utils/Misc/PackedFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Core_Utils_Misc_PackedFloat_test {
namespace {

f32 FromBits(u32 b) {
  f32 v;
  std::memcpy(&v, &b, 4);
  return v;
}
u32 Bits(f32 v) {
  u32 b;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST(FloatToHalf, ReferenceValues) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    f32 in;
    u16 out;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7BFF},
      {1e9f, 0x7BFF},
      {-1e9f, 0xFBFF},
      {inf, 0x7C00},
      {-inf, 0xFC00},
      {1e-10f, 0x0400},
      {-1e-10f, 0x8400},
      {6.103515625e-05f, 0x0400},
      {1.0f + 1.0f / 1024, 0x3C01},
      {1.0f + 1.0f / 2048, 0x3C00},  // halfway: truncated
      {1.0f + 3.0f / 2048, 0x3C01},  // above halfway: still truncated
      {3.14159265f, 0x4248},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.out) << c.in;
  // A NaN keeps its top ten mantissa bits; one whose top bits are zero becomes infinity.
  EXPECT_EQ(FloatToHalf(FromBits(0x7FC00000)), 0x7E00);
  EXPECT_EQ(FloatToHalf(FromBits(0x7F800001)), 0x7C00);
  EXPECT_EQ(FloatToHalf(FromBits(0xFFC02000)), 0xFE01);
}

TEST(HalfToFloat, ExactForEveryHalf) {
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
  EXPECT_EQ(HalfToFloat(0x0400), std::ldexp(1.0f, -14));
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(HalfToFloat(0xFC00), -std::numeric_limits<f32>::infinity());
  EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(Bits(HalfToFloat(0x7E01)), 0x7FC02000u);
  // Every finite half converts exactly: its value is sign * mantissa * 2^exponent.
  for (u32 h = 0; h < 0x10000; ++h) {
    const u32 e = (h >> 10) & 0x1F, m = h & 0x3FF;
    if (e == 31) {
      EXPECT_TRUE(m ? std::isnan(HalfToFloat(static_cast<u16>(h))) : std::isinf(HalfToFloat(static_cast<u16>(h))));
      continue;
    }
    const f32 mag = e == 0 ? std::ldexp(static_cast<f32>(m), -24)
                           : std::ldexp(static_cast<f32>(1024 + m), static_cast<int>(e) - 25);
    const f32 expect = (h & 0x8000) ? -mag : mag;
    ASSERT_EQ(Bits(HalfToFloat(static_cast<u16>(h))), Bits(expect)) << h;
    // Normal halves and zeros survive the round trip (subnormal halves clamp up to the smallest normal).
    if (e != 0 || m == 0) {
      ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<u16>(h))), h) << h;
    }
  }
}

// Reference: the decoded value of an unsigned small float with 5 exponent bits.
f64 DecodeSmall(u32 v, u32 mantBits) {
  const u32 e = v >> mantBits, m = v & ((1u << mantBits) - 1);
  if (e == 0) return std::ldexp(static_cast<f64>(m), -14 - static_cast<int>(mantBits));
  return std::ldexp(1.0 + static_cast<f64>(m) / (1u << mantBits), static_cast<int>(e) - 15);
}

TEST(PackFloat3R11G11B10, SpecialValuesAndClamps) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  EXPECT_EQ(PackFloat3R11G11B10(-1.0f, inf, 0.0f), 0x003E0000u);
  EXPECT_EQ(PackFloat3R11G11B10(1.0f, 1.0f, 1.0f), 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22));
  EXPECT_EQ(PackFloat3R11G11B10(65024.0f, 1e30f, 64512.0f), 0x7BFu | (0x7BFu << 11) | (0x3DFu << 22));
  EXPECT_EQ(PackFloat3R11G11B10(-inf, -0.0f, -5.0f), 0u);
  EXPECT_EQ(PackFloat3R11G11B10(0.0f, 0.0f, inf), 0x3E0u << 22);
  // NaN: exponent all ones and a non-zero mantissa, also when only low float mantissa bits are set.
  const u32 nan = PackFloat3R11G11B10(FromBits(0x7F800001), FromBits(0x7FC00000), FromBits(0xFFC00000));
  EXPECT_EQ(nan & 0x7C0, 0x7C0u);
  EXPECT_NE(nan & 0x3F, 0u);
  EXPECT_EQ((nan >> 11) & 0x7C0, 0x7C0u);
  EXPECT_NE((nan >> 11) & 0x3F, 0u);
  EXPECT_EQ((nan >> 22) & 0x3E0, 0x3E0u);
  EXPECT_NE((nan >> 22) & 0x1F, 0u);
}

TEST(PackFloat3R11G11B10, RoundsToNearestEvenIncludingSubnormals) {
  // 1 + 1/128 lies halfway between 1 and 1 + 1/64 in 6 mantissa bits: ties go to the even 1.
  EXPECT_EQ(PackFloat3R11G11B10(1.0f + 1.0f / 128, 0, 0), 0x3C0u);
  EXPECT_EQ(PackFloat3R11G11B10(1.0f + 3.0f / 128, 0, 0), 0x3C2u);
  // Subnormal steps: 2^-20 for six mantissa bits, 2^-19 for five.
  EXPECT_EQ(PackFloat3R11G11B10(std::ldexp(1.0f, -20), 0, 0), 1u);
  EXPECT_EQ(PackFloat3R11G11B10(std::ldexp(1.0f, -21), 0, 0), 0u);  // tie to even 0
  EXPECT_EQ(PackFloat3R11G11B10(std::ldexp(3.0f, -21), 0, 0), 2u);  // tie to even 2
  EXPECT_EQ(PackFloat3R11G11B10(0, 0, std::ldexp(1.0f, -19)), 1u << 22);
  // Rounding up from the largest subnormal reaches the smallest normal.
  EXPECT_EQ(PackFloat3R11G11B10(std::ldexp(1.0f, -14) * 0.9999f, 0, 0), 0x040u);
  // Every result is the representable value nearest to the input.
  for (f32 v = 1e-7f; v < 60000.0f; v *= 1.01f) {
    const u32 x = PackFloat3R11G11B10(v, 0, 0) & 0x7FF;
    const u32 z = PackFloat3R11G11B10(0, 0, v) >> 22;
    for (auto [code, bits] : {std::pair<u32, u32>{x, 6}, std::pair<u32, u32>{z, 5}}) {
      const f64 got = DecodeSmall(code, bits);
      const f64 below = code ? DecodeSmall(code - 1, bits) : got;
      const f64 above = DecodeSmall(code + 1, bits);
      ASSERT_LE(std::fabs(got - v), std::fabs(below - v)) << v;
      ASSERT_LE(std::fabs(got - v), std::fabs(above - v)) << v;
    }
  }
}

}  // namespace
}  // namespace Core_Utils_Misc_PackedFloat_test
