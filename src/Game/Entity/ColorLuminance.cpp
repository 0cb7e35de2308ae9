// The packed colour of the material effects (see ColorLuminance.h).
#include "Game/Entity/ColorLuminance.h"

#include <algorithm>

ColorLuminance EncodeColorLuminance(f32 r, f32 g, f32 b, f32 targetLuminance) {
  const f32 luminance = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const f32 k = luminance < 1e-6f ? 0.0f : targetLuminance / luminance;
  // The small addend keeps the division defined for black, which packs to 0.
  const f32 m = std::max(r, std::max(g, b)) + 1e-6f;
  auto channel = [m](f32 c, f32 bits) { return static_cast<u32>(std::clamp(c / m, 0.0f, 1.0f) * bits); };
  ColorLuminance out;
  // The fields fill 32 bits without overlap. A green at half the largest channel gives 1023.
  out.packed = channel(r, 2047.0f) << 21 | channel(g, 2047.0f) << 10 | channel(b, 1023.0f);
  out.scale = m * k;
  return out;
}
