#include "Game/Durnvale/Character/WarmingLook.h"

#include <algorithm>
#include <cmath>

#include "Core/Utils/Misc/PackedFloat.h"

const WarmingLookRecord& HeatLook() {
  static const WarmingLookRecord heat{1, {2.72f, 0.27f, 0.02f, 1.0f}, 1.0f, {3.2f, 0.9f, 0.5f, 1.0f}};
  return heat;
}

const WarmingLookRecord& FrostLook() {
  static const WarmingLookRecord frost{5, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, {1.0f, 1.0f, 0.5f, 1.0f}};
  return frost;
}

WarmingLookData ComputeWarmingLook(const WarmingLookRecord& record, f32 intensity) {
  const f32 r = record.colour[0], g = record.colour[1], b = record.colour[2];
  const f32 luminance = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const f32 f = luminance < 1e-6f ? 0.0f : std::exp2(record.exposure) * 0.125f / luminance;
  const f32 m = std::max(r, std::max(g, b)) + 1e-6f;
  auto channel = [m](f32 c, f32 scale) { return static_cast<u32>(std::clamp(c / m, 0.0f, 1.0f) * scale); };
  WarmingLookData out;
  out.colour = channel(r, 2047.0f) << 21 | channel(g, 2047.0f) << 10 | channel(b, 1023.0f);
  out.intensity = m * f * intensity;
  for (u32 i = 0; i < 2; ++i)
    out.shading[i] =
        static_cast<u32>(FloatToHalf(record.shading[2 * i])) << 16 | FloatToHalf(record.shading[2 * i + 1]);
  return out;
}
