/*
 * Turns an effect kind and two flags into a tint of four channels from 0 to 1. One kind reads a
 * constant table, while the frost kind unpacks a console variable's colour at every call, so a
 * changed variable shows in the next tint asked for.
 */
#include "Game/WorldEntities/EffectTint.h"

#include "Core/Console/CVar.h"

CVar Car_Effects_FrostColor("Car.Effects.FrostColor", CVAR_COLOR, "70 85 100 150");
CVar Car_Effects_SafeFrostColor("Car.Effects.SafeFrostColor", CVAR_COLOR, "150 150 150 150");

namespace {
constexpr f32 kChannelScale = 1.0f / 255.0f;

constexpr Vec4 Channels(u32 r, u32 g, u32 b, u32 a) {
  return Vec4(f32(r) * kChannelScale, f32(g) * kChannelScale, f32(b) * kChannelScale, f32(a) * kChannelScale);
}

// Indexed by [alternate][safe].
constexpr Vec4 kFixedTints[2][2] = {
    {Channels(200, 48, 11, 150), Channels(65, 19, 11, 150)},
    {Channels(22, 60, 15, 150), Channels(35, 40, 20, 150)},
};
}  // namespace

// Alpha sits in the top byte: 0x96FF0000 gives red 1, green and blue 0, and alpha 150/255, about
// 0.59.
Vec4 UnpackTintColor(u32 argb) { return Channels((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24); }

Vec4 GetEffectTintColor(u8 kind, bool safe, bool alternate) {
  switch (kind) {
    case EFFECT_TINT_FIXED: return kFixedTints[alternate ? 1 : 0][safe ? 1 : 0];
    case EFFECT_TINT_FROST:
      return UnpackTintColor((safe ? Car_Effects_SafeFrostColor : Car_Effects_FrostColor).Color());
    default: return Vec4(1.0f, 1.0f, 1.0f, 1.0f);
  }
}
