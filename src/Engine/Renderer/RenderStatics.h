// The engine's render-side statics, built before main: the technique declarations of its render
// passes (names, shader files and permutation defines; the shaders themselves are the renderer's) and
// the interned default texture names that decal and landscape-material presets start from.
#pragma once
#include "Core/Base/Types.h"

struct TechniqueRecord;

namespace RenderStatics {
// This module's declarations are one run of the technique list: from the newest (the last declared)
// through `next` to the oldest (the first declared).
const TechniqueRecord* NewestTechnique();
const TechniqueRecord* OldestTechnique();

// Name ids: the normal map of a new decal preset, and the albedo, bump and specular textures a
// landscape material's texture sets start with.
u32 DecalDefaultNormalName();
u32 WhiteTextureName();
u32 FlatNormalTextureName();
u32 BlackTextureName();
}  // namespace RenderStatics
