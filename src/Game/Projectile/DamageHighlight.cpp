/*
 * Steps an entity's smoothed heat and cold towards their state, then writes the look that wins
 * into its scene item's material-effect slots, or takes the look off. Update chooses and Apply
 * packs. The effect flag on the item is the only record that a look is on.
 */
#include "Game/Projectile/DamageHighlight.h"

#include <cmath>
#include <cstring>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Entity/ColorLuminance.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Projectile/DamageEffectSettings.h"

void DamageHighlight::Apply(MeshContainer& items, SceneItemHandle item, const DamageHighlightSetting& setting, f32 x,
                            RenderTexture* texture) {
  items.SetItemFlag(item, kSceneItemMaterialEffectFlag, kLookFlag);
  const Vec3& c = setting.colour;
  const ColorLuminance look = EncodeColorLuminance(c.x, c.y, c.z, setting.strength * 0.125f);
  // Only the scale follows x; the packed colour is the same at every intensity.
  const f32 scaled = look.scale * x;
  const f32 glow = std::isfinite(scaled) ? scaled : 0.0f;
  u32 words[4] = {look.packed, 0, 0, 0};
  std::memcpy(&words[1], &glow, 4);
  // The first round packs shading[0] and shading[1] into words[2], the second shading[2] and
  // shading[3] into words[3].
  for (u32 i = 0; i < 2; ++i)
    words[2 + i] = static_cast<u32>(FloatToHalf(setting.shading[2 * i])) << 16 | FloatToHalf(setting.shading[2 * i + 1]);
  items.SetItemCustomData(item, kSceneItemMaterialEffectData, words);
  items.SetItemTexture(item, kSceneItemMaterialEffectTexture, texture);
}

void DamageHighlight::Update(const Context& context, EngineEntity& entity) {
  MeshContainer* items = MeshesOf(entity);
  if (!items) return;
  const DamageEffectSettings& settings = context.settings ? *context.settings : GetDamageEffectSettings();
  CalcinationComponent* c = CalcinationComponentType::Get(&entity);
  if (c) {
    // Each look crosses the full range in its duration; a duration not above 0 jumps to the state.
    const auto step = [&](f32 duration) {
      // With dt 0.02 and a duration of 2 the step is 0.01 of the range. A negative or non-finite
      // quotient gives 0.
      const f32 v = duration > 0.0f ? context.dt / duration : 1.0f;
      return std::isfinite(v) && v > 0.0f ? v : 0.0f;
    };
    // Both values step before either is shown, so cold keeps following its state while the heat
    // look covers it.
    c->SmoothCalcination(step(settings.calcinationDuration), context.now);
    c->SmoothDecalcination(step(settings.decalcinationDuration), context.now);
    if (c->smoothedCalcination > 0.0f) {
      Apply(*items, entity.m_sceneItem, settings.calcination, c->smoothedCalcination, context.textures[0]);
      return;
    }
    if (c->smoothedDecalcination > 0.0f) {
      Apply(*items, entity.m_sceneItem, settings.decalcination, c->smoothedDecalcination, context.textures[1]);
      return;
    }
  }
  if (items->ItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag) == kLookFlag)
    items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, 0);
}
