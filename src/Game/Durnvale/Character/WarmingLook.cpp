/*
 * Packs a heat or frost tint and a warming intensity into the words the model item's material
 * effect takes, without touching any state outside the result.
 */
#include "Game/Durnvale/Character/WarmingLook.h"

#include <algorithm>
#include <cmath>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Game/Entity/ColorLuminance.h"

const WarmingLookRecord& HeatLook() {
  static const WarmingLookRecord heat{1, {2.72f, 0.27f, 0.02f, 1.0f}, 1.0f, {3.2f, 0.9f, 0.5f, 1.0f}};
  return heat;
}

const WarmingLookRecord& FrostLook() {
  static const WarmingLookRecord frost{5, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, {1.0f, 1.0f, 0.5f, 1.0f}};
  return frost;
}

WarmingLookData ComputeWarmingLook(const WarmingLookRecord& record, f32 intensity) {
  // Both records have an exposure of 1 stop, so the scale handed in here is 2 * 0.125 = 0.25.
  const ColorLuminance c =
      EncodeColorLuminance(record.colour[0], record.colour[1], record.colour[2], std::exp2(record.exposure) * 0.125f);
  WarmingLookData out;
  out.colour = c.packed;
  out.intensity = c.scale * intensity;
  for (u32 i = 0; i < 2; ++i)
    out.shading[i] =
        static_cast<u32>(FloatToHalf(record.shading[2 * i])) << 16 | FloatToHalf(record.shading[2 * i + 1]);
  return out;
}
