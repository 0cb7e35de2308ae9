// The decal definitions that decal strips are laid from, looked up by id (the id is also the decal
// preset its items draw with): each with its texture's size, its nominal length and width on the
// ground, two alphas (one per packed channel of an item) and the three values an item takes from it.
// A process-wide table the decal database fills. Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct DecalDefinition {
  f32 textureWidth = 1.0f;   // texels
  f32 textureHeight = 1.0f;  // texels
  f32 nominalLength = 1.0f;  // metres along the strip
  f32 nominalWidth = 1.0f;   // metres across it
  f32 alpha[2] = {1.0f, 1.0f};
  // What an item takes from the definition.
  f32 sharpness = 0.5f;
  f32 height = 0.5f;
  u32 drawFlags = 1;  // DecalDrawFlag bits
};

namespace DecalDefinitions {
// The definition with that id, or null.
const DecalDefinition* Find(u32 id);
// Adds or replaces a definition.
void Set(u32 id, const DecalDefinition& definition);
void Clear();
}  // namespace DecalDefinitions
