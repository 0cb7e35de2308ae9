// How a warmed or chilled character looks: a tint record (heat or frost) scaled by the warming's
// size becomes the 16 bytes of material-effect data of the character's model item. Pure functions.
#pragma once
#include "Core/Base/Types.h"

struct WarmingLookRecord {
  u32 kind = 0;
  f32 colour[4] = {};
  f32 exposure = 0.0f;  // stops
  f32 shading[4] = {};
};

// The two tints: heat for a positive warming, frost for a negative one.
const WarmingLookRecord& HeatLook();
const WarmingLookRecord& FrostLook();

// The item's data: the colour over its largest channel as 11-11-10 bits (red highest), the
// intensity, and the four shading values as halves two to a word (the first of each pair high).
struct WarmingLookData {
  u32 colour = 0;
  f32 intensity = 0.0f;
  u32 shading[2] = {};
};
WarmingLookData ComputeWarmingLook(const WarmingLookRecord& record, f32 intensity);
