// The engine's render-side statics, built before main: the technique declarations of its render
// passes (names, shader files and permutation defines; the shaders themselves are the renderer's) and
// the interned default texture names that decal and landscape-material presets start from.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Guid.h"
#include "Rend/VertexLayout.h"

struct TechniqueRecord;

// The material patterns that render code looks up or compares materials against.
enum MaterialPatternId : u32 {
  MATERIAL_PATTERN_STATIC_MESH = 0,  // props, tree billboards, speed trees, landscape editor, meta reader
  MATERIAL_PATTERN_FLARE,
  MATERIAL_PATTERN_PRIMITIVE_SHAPE,
  MATERIAL_PATTERN_UI_PARTICLE_SPRITE,
  MATERIAL_PATTERN_UI_PARTICLE_CHAIN,
  MATERIAL_PATTERN_MODEL_FILE,
  MATERIAL_PATTERN_PARTICLE_A,
  MATERIAL_PATTERN_PARTICLE_B,
  MATERIAL_PATTERN_FLARE_TEXTURED,  // the flare material over "textures/flare"
  MATERIAL_PATTERN_LANDSCAPE_A,
  MATERIAL_PATTERN_LANDSCAPE_B,
  MATERIAL_PATTERN_META_A,
  MATERIAL_PATTERN_META_B,
  MATERIAL_PATTERN_META_C,
  MATERIAL_PATTERN_COUNT,
};

// The tuning values of the micro-displacement cache, which copies them every frame.
struct MicroDisplacementTuning {
  u32 resolution = 1024;
  f32 baseWorldStep = 0.01f;
  f32 cascadeStepBias = -1.25f;
  bool blendCascades = true;
  f32 blendStart = 0.85f;
  f32 blendPower = 2.0f;
  u32 cascadeCount = 2;
  u32 updateLimits[3] = {262144, 32, 256};

  // At least one cascade is used whatever the value says.
  u32 UsedCascades() const { return cascadeCount ? cascadeCount : 1; }
  f32 BaseRadius() const { return static_cast<f32>(resolution) * 0.5f * baseWorldStep; }
  // A new resolution, or a base step moved by more than 0.0001, rebuilds the cache.
  bool NeedsRebuild(const MicroDisplacementTuning& previous) const;
};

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

// Parsed once at start-up from the pattern's text.
const Guid& MaterialPattern(MaterialPatternId id);
const char* MaterialPatternText(MaterialPatternId id);

// The flare renderer's layouts: the quad (stream 0: position, texture coordinate) and its instances
// (stream 1: one 32-bit word).
const VertexLayout& FlareQuadLayout();
const VertexLayout& FlareInstanceLayout();

// The process-wide tuning values (the debug window edits them).
MicroDisplacementTuning& MicroDisplacement();
}  // namespace RenderStatics
