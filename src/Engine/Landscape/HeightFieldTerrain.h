// The level's terrain as one height field, for the systems that read the ground of the whole level at
// once (the ground navigation mesh rasterises it tile by tile): sectors of 16 samples each way, centred
// on the origin, the sample spacing, the height range and (16·sectorsX + 1) × (16·sectorsZ + 1) heights
// stored row by row in z. The landscape installs the query while a level's terrain is resident as a
// whole; without it (or when it answers false) the level has no height-field terrain. The heights stay
// valid until the level unloads. Main thread.
#pragma once
#include "Core/Base/Types.h"

struct HeightFieldTerrain {
  u32 sectorsX = 0;
  u32 sectorsZ = 0;
  f32 spacing = 1.0f;  // metres between samples
  f32 minHeight = 0.0f;
  f32 maxHeight = 0.0f;
  const f32* heights = nullptr;
};

namespace LandscapeQueries {
// False (or null): no height-field terrain.
inline bool (*heightField)(HeightFieldTerrain* out) = nullptr;
}  // namespace LandscapeQueries
