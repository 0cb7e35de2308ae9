#include "Game/Projectile/DamageEffectSettings.h"

const DamageEffectSettings& GetDamageEffectSettings() {
  // The same glowing orange and pale frost as a character's warming, on the same basic noise.
  static const DamageEffectSettings settings{
      {Vec3(2.72f, 0.27f, 0.02f), 1.0f, {3.2f, 0.9f, 0.5f, 1.0f}, "textures/material_fx/matfx_basicnoise"},
      {Vec3(1.0f, 1.0f, 1.0f), 1.0f, {1.0f, 1.0f, 0.5f, 1.0f}, "textures/material_fx/matfx_basicnoise"},
      1.0f,
      1.0f};
  return settings;
}
