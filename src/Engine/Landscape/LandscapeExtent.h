// The size of the level's landscape as game code reads it: sectors of 16 cells each way, centred on
// the origin, between its lowest and highest point. The landscape installs the query while a level
// has one; without it the level has no landscape. Main thread.
#pragma once
#include "Core/Base/Types.h"

struct LandscapeExtent {
  u32 sectorsX = 0;
  u32 sectorsZ = 0;
  f32 cellSize = 0.0f;  // metres
  f32 minHeight = 0.0f;
  f32 maxHeight = 0.0f;
};

namespace LandscapeQueries {
// False (or null): no landscape.
inline bool (*extent)(LandscapeExtent* out) = nullptr;
}  // namespace LandscapeQueries
