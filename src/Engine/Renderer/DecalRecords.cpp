/*
 * Converts decal placement and preset values into the compact integers and bytes that draw sorting
 * and the GPU records use. Both packing functions narrow their fractions through DecalUnitByte, so
 * clamping and NaN handling are settled there. No function keeps state, so calls may come in any
 * order.
 */
#include "Engine/Renderer/DecalRecords.h"

#include <algorithm>
#include <cmath>

u32 DecalDrawFlags(bool onStatic, bool onDynamic, bool onLandscape, bool onGrass) {
  return (onStatic ? DECAL_DRAW_STATIC : 0u) | (onDynamic ? DECAL_DRAW_DYNAMIC : 0u) |
         (onLandscape ? DECAL_DRAW_LANDSCAPE : 0u) | (onGrass ? DECAL_DRAW_GRASS : 0u);
}

u16 DecalDrawOrder(i32 layer, i32 sublayer) {
  // In 64 bits: level data may hold any 32-bit layer.
  const i64 order = (i64(layer) + 16) * 1337 + i64(sublayer);
  if (order <= 0) return 0;
  // Layer 33 gives 49 x 1337 = 65513, so a sublayer of 22 or more already reaches this ceiling.
  if (order >= 65535) return 65535;
  return static_cast<u16>(order);
}

Vec3 DecalExtentsFromPreset(f32 size, f32 thickness, f32 w, f32 h) {
  // A 1024 x 512 map with size 2 gives 2 along x and 1 along z. A square map takes the second
  // return.
  if (w > h) return Vec3(size, thickness, w > 0.0001f ? size * h / w : 0.0f);
  return Vec3(h > 0.0001f ? size * w / h : 0.0f, thickness, size);
}

u8 DecalUnitByte(f32 v) {
  // Written as a negation so that NaN also leaves here, since converting NaN to an integer is
  // undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<u8>(v * 255.0f);
}

void PackDecalProjectionTrailer(DecalGpuRecord& b, f32 height, f32 sharpness, f32 opacity, f32 factorA, f32 factorB) {
  b.bytes[28] = DecalUnitByte(1.0f - height);
  b.bytes[29] = DecalUnitByte(std::max(sharpness - 0.01f, 0.0f));
  b.bytes[30] = DecalUnitByte(factorA * opacity);
  b.bytes[31] = DecalUnitByte(factorB * opacity);
}

namespace {
f32 SrgbToLinear(u32 byte) {
  const f32 c = static_cast<f32>(byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

u32 PackDecalGlow(u32 colour, f32 ev100) {
  f32 b = SrgbToLinear(colour & 0xFF);
  f32 g = SrgbToLinear((colour >> 8) & 0xFF);
  f32 r = SrgbToLinear((colour >> 16) & 0xFF);
  const f32 y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const f32 target = std::exp2(ev100) * 0.125f;
  const f32 k = y >= 1e-6f ? target / y : 0.0f;
  r *= k;
  g *= k;
  b *= k;
  const f32 peak = std::max(r, std::max(g, b));
  // Black, or a luminance too large for a float: no glow rather than log2 of zero or infinity.
  if (!(peak > 0.0f) || !std::isfinite(peak)) return 0;
  // Rounding up keeps peak x m within 1: a peak of 3 gives exponent 2, byte 0.75 x 255 = 191 and
  // exponent byte 130.
  const i32 e = std::clamp(static_cast<i32>(std::ceil(std::log2(peak))), -128, 127);
  // In double: 2^128 for the lowest exponent is beyond a float.
  const f64 m = std::exp2(static_cast<f64>(-e));
  const auto byte = [m](f32 c) { return u32(DecalUnitByte(static_cast<f32>(m * c))); };
  return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | static_cast<u32>(e + 128);
}
