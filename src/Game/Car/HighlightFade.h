// Two small shared operations of cars and modules.
//
// The highlight fade: a pulsing render highlight over an entity and everything attached below it. The
// level climbs by twice the frame time while on (to 0.85) and falls while off (to 0); while the owner is
// seen by a stealth detector (its detection record non-zero) the intensity pulses with draws of the
// shared generator. The renderer is told only when level, pulse or parameter changed: mesh item flag 15
// (1 lit, 3 idle mark, 0 none), the intensity and the parameter's bits at custom row 2, columns 0 and 1.
// Children of a projectile shield are left alone.
//
// The cone target test scores a point in front of an origin: inside the cone −cos (lower is better),
// inside the side cylinder 1 − cos, else the largest float. `DrawConeShape` outlines the same shape.
//
// Main thread only (the shared generator takes no lock).
#pragma once
#include <cfloat>

#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class DebugDrawView;
class EngineEntity;

struct HighlightFade {
  static constexpr f32 kMaxLevel = 0.85f;
  static constexpr f32 kLitThreshold = 0.00001f;

  EngineEntity* owner = nullptr;
  f32 level = 0.0f;          // 0 .. 0.85
  u8 idleMark = 0;           // render state 3 instead of 0 while the level is 0
  u8 lastPulse = 0;
  f32 lastParameter = 0.0f;  // what the renderer was last given
};

// What the fade asks of the renderer beyond the mesh item's own record (unset: nothing).
struct HighlightFadeHooks {
  // The item's bit in its scene container's default item set (the set new items start in).
  void (*setDefaultItemBit)(EngineEntity& entity, bool set) = nullptr;
};
HighlightFadeHooks& HighlightFadeRenderHooks();

// The new level when nothing had to be sent to the renderer, else 0. `dt` is the frame time.
f32 UpdateHighlightFade(HighlightFade& fade, bool on, f32 parameter, f32 dt);

struct ConeShape {
  f32 minCos = 1.0f;
  f32 maxDistance = 0.0f;
  f32 sideRadius = 0.0f;
};
constexpr f32 kConeOutside = FLT_MAX;

// `direction` is a unit vector.
f32 ScoreConeTarget(const Vec3& origin, const Vec3& target, const Vec3& direction, const ConeShape& cone);
void DrawConeShape(DebugDrawView& view, const Vec3& origin, const Vec3& direction, const ConeShape& cone);
