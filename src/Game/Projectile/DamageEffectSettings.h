// How heat and cold show on what they touch: the material look of a calcinated (hot) entity and of a
// decalcinated (cold) one, and how many seconds each look takes to follow its state over the full
// range. The turrets and the practice target's sensor light their scene items with them.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct DamageHighlightSetting {
  Vec3 colour;          // linear RGB; the glow is its hue at the strength's luminance
  f32 strength = 1.0f;  // the look's intensity at full heat (or cold)
  f32 shading[4] = {};  // the material effect's four further parameters
  const char* texture = "";
};

struct DamageEffectSettings {
  DamageHighlightSetting calcination;
  DamageHighlightSetting decalcination;
  f32 calcinationDuration = 1.0f;  // seconds; not above 0: the look jumps to its state
  f32 decalcinationDuration = 1.0f;
};

const DamageEffectSettings& GetDamageEffectSettings();
