// The key of a hangar level's assets: which hangar, which festivals and which weather. Leaving a settled
// hangar stores the key of the assets it keeps; entering a level with the same key may keep them
// (otherwise they are let go).
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct HangarDef;
struct LevelLoadRequest;

struct LevelPreserveKey {
  u32 hash = 0;
  bool valid = false;
  bool variantMatched = false;  // the hangar's variant is the request's environment preset
};

// The map of a hangar for a variant: the map listed for that environment preset, else the hangar's
// first map; empty for a hangar without maps.
StringView HangarLevelName(const HangarDef& hangar, i32 variant);

// Valid only for a hangar level (`IsHangarLevel`) whose last path component is the map of the current
// hangar (the hangar service) in its current variant; invalid without the service or the hangar's
// definition. The hash is the level content hash's running MurmurHash2 over 4-byte words: the
// hangar name's hash, the request's festivals in order, then the variant when it is not -1 and equals
// the request's environment preset.
LevelPreserveKey ComputeLevelPreserveKey(const LevelLoadRequest& request);
