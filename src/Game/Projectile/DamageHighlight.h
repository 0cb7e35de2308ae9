// The heat and cold looks of an entity's scene item, which follow its calcination state at the pace of
// the damage effect settings. The turrets and the practice target's sensor run it every frame.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Renderer/SceneContainer.h"

class EngineEntity;
class MeshContainer;
struct RenderTexture;
struct DamageHighlightSetting;
struct DamageEffectSettings;

namespace DamageHighlight {
// The material effect a tinted look sets on its item.
constexpr u32 kLookFlag = 4;

struct Context {
  f32 dt = 0.0f;
  f64 now = 0.0;
  const DamageEffectSettings* settings = nullptr;  // null: the game's own
  // The looks' textures (heat, cold), held by the caller; null binds none.
  RenderTexture* textures[2] = {nullptr, nullptr};
};

// Lights the item with the setting at intensity x: the material-effect flag, the colour over its
// largest channel (11-11-10 bits) with the glow it takes at the setting's strength, the four further
// parameters as halves two to a word (the first of each pair high), and the texture.
void Apply(MeshContainer& items, SceneItemHandle item, const DamageHighlightSetting& setting, f32 x,
           RenderTexture* texture);
// For an entity with a scene item: the two looks follow heat and cold at their settings' pace; the heat
// look wins, then the cold one; with neither (or no calcination state) the look is taken off (another
// material effect the item shows, a dissolve, stays). An entity without a scene item is left alone.
void Update(const Context& context, EngineEntity& entity);
}  // namespace DamageHighlight
