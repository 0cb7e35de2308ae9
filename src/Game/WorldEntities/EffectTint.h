// The tint of a blast's, area's or weapon's visual effect, by the kind of effect it carries and by
// whether the effect is safe for the local player (its owner is a friend). Main thread only (it reads
// console variables).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class CVar;

// Effect kinds that have a tint of their own; every other kind is opaque white.
enum EffectTintKind : u8 {
  EFFECT_TINT_FIXED = 1,  // a fixed colour by safety and "alternate"
  EFFECT_TINT_FROST = 2,
};

extern CVar Car_Effects_FrostColor;
extern CVar Car_Effects_SafeFrostColor;

// Red, green, blue and alpha, each 0..1.
Vec4 GetEffectTintColor(u8 kind, bool safe, bool alternate);
// A packed 0xAARRGGBB colour as four 0..1 channels.
Vec4 UnpackTintColor(u32 argb);
