/*
 * Fades a highlight over an entity tree and scores or outlines a cone-shaped target area; the two
 * jobs share no state. UpdateHighlightFade moves the level, decides whether anything visible
 * changed, and only then has Paint walk the owner's subtree. What was last painted is kept in the
 * HighlightFade record, so each owner needs its own, updated once per frame.
 */
#include "Game/Car/HighlightFade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/GameEntity/LevelComponents.h"

namespace {
constexpr SceneItemDataSlot kHighlightSlot{2, 0, 2};
constexpr f32 kPulseBase = 0.3f;
constexpr f32 kPulseStep = 1.2805686e-10f;

// `shield`: the projectile shield's class (its modules sit above the car), whose subtree is its own.
void Paint(EngineEntity& e, const ClassDescriptor* shield, f32 level, u32 state, f32 intensity, f32 parameter) {
  // Returning here skips the shield's whole subtree too, because the children are visited at the
  // end of this function.
  if (shield && e.IsA(*shield)) return;
  if (MeshContainer* items = MeshesOf(e)) {
    const bool lit = level > HighlightFade::kLitThreshold;
    // An unlit pass replaces the flag only where it is still 1, so an item carrying another value
    // keeps it.
    if (lit || items->ItemFlag(e.m_sceneItem, kSceneItemMaterialEffectFlag) == 1)
      items->SetItemFlag(e.m_sceneItem, kSceneItemMaterialEffectFlag, state);
    if (lit) {
      u32 words[2];
      // The floats are stored bit for bit, not converted to integers: 0.85 is written as
      // 0x3F59999A.
      std::memcpy(&words[0], &intensity, 4);
      std::memcpy(&words[1], &parameter, 4);
      items->SetItemCustomData(e.m_sceneItem, kHighlightSlot, words);
    }
    // The bit is cleared only for a lit item at intensity 0.5 or more; a fading item gets it back
    // below that.
    if (HighlightFadeRenderHooks().setDefaultItemBit)
      HighlightFadeRenderHooks().setDefaultItemBit(e, !(lit && intensity >= 0.5f));
  }
  for (EngineEntity* c = e.FirstChild(); c; c = c->NextSibling()) Paint(*c, shield, level, state, intensity, parameter);
}

// A wire cone from `apex` along the unit `axis`: eight rim spokes and the rim.
void AddCone(DebugDrawView& view, const Vec3& apex, const Vec3& axis, f32 angle, f32 length, u32 argb) {
  view.AddWireCone(apex, apex + axis * length, length * std::tan(angle), argb);
}
}  // namespace

HighlightFadeHooks& HighlightFadeRenderHooks() {
  static HighlightFadeHooks hooks;
  return hooks;
}

f32 UpdateHighlightFade(HighlightFade& fade, bool on, f32 parameter, f32 dt) {
  const f32 before = fade.level;
  // Two units per second: a full rise to 0.85 takes 0.425 seconds.
  const f32 step = 2.0f * dt;
  fade.level = on ? std::min(fade.level + step, HighlightFade::kMaxLevel) : std::max(fade.level - step, 0.0f);
  bool pulse = false;
  if (fade.level != 0.0f && fade.owner) {
    const StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(fade.owner);
    pulse = seen && (seen->value & 0xFF) != 0;
  }
  // A running pulse repaints on every call, as its intensity is drawn anew. When it ends,
  // lastPulse still differs, which forces one more paint to put the plain level back.
  if (fade.level == before && !pulse && pulse == (fade.lastPulse != 0) && parameter == fade.lastParameter)
    return fade.level;
  fade.lastParameter = parameter;
  const u32 state = fade.level > HighlightFade::kLitThreshold ? 1u : (fade.idleMark ? 3u : 0u);
  const f32 intensity = pulse ? kPulseBase + static_cast<f32>(SharedRandom::NextRaw()) * kPulseStep : fade.level;
  if (fade.owner) Paint(*fade.owner, ClassRegistry::FindByName("ProjectileShield"), fade.level, state, intensity, parameter);
  fade.lastPulse = pulse ? 1 : 0;
  return 0.0f;
}

f32 ScoreConeTarget(const Vec3& origin, const Vec3& target, const Vec3& direction, const ConeShape& cone) {
  const Vec3 v = target - origin;
  const f32 d2 = Dot(v, v);
  // The origin itself lies in no direction.
  if (!(d2 > 0.0f)) return kConeOutside;
  const f32 c = Dot(v * (1.0f / std::sqrt(d2)), direction);
  if (c < 0.0f || d2 > cone.maxDistance * cone.maxDistance) return kConeOutside;
  // Cone scores are 0 or less and side scores above 0, so a target in the cone beats one beside
  // it. With minCos 0.9 and sideRadius 2, a target 3 ahead and 1 aside scores -0.949; one 1 ahead
  // and 1 aside has cosine 0.707 and scores 0.293.
  if (c >= cone.minCos) return -c;
  // (1 - c²) × d2 is the squared distance from the axis, so no root is needed.
  if (cone.sideRadius > 0.0f && (1.0f - c * c) * d2 < cone.sideRadius * cone.sideRadius) return 1.0f - c;
  return kConeOutside;
}

void DrawConeShape(DebugDrawView& view, const Vec3& origin, const Vec3& direction, const ConeShape& cone) {
  // The clamp keeps acos defined if minCos lies slightly outside its range.
  const f32 angle = std::acos(std::clamp(cone.minCos, -1.0f, 1.0f));
  AddCone(view, origin, direction, angle, cone.maxDistance, 0xFFFFFFFFu);
  if (!(cone.sideRadius > 0.0f)) return;
  const f32 t = std::tan(angle);
  // The distance at which the cone grows as wide as the side cylinder: at 45 degrees and radius 2
  // that is 2. A cone of angle 0 never gets there, so the full distance is used.
  const f32 length = t > 0.0f ? std::min(cone.sideRadius / t, cone.maxDistance) : cone.maxDistance;
  AddCone(view, origin + direction * 0.05f, direction, angle, length, 0xFFFF0000u);
  AddCone(view, origin - direction * 0.05f, direction, angle, length, 0xFFFF0000u);
  // The side cylinder: radius sideRadius, half length length / 2, centred half the length ahead.
  const Vec3 helper = std::fabs(direction.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  // The helper axis switches near the vertical, since a cross product with a parallel vector has
  // length 0 and could not be normalised.
  Vec3 x = Cross(helper, direction);
  x = x * (1.0f / std::sqrt(Dot(x, x)));
  const Vec3 y = Cross(direction, x);
  const Vec3 at = origin + direction * (length * 0.5f);
  // Rows are the axes (the cylinder's local y along the direction), the last row the centre.
  const Matrix4 world(Vec4(x.x, x.y, x.z, 0.0f), Vec4(direction.x, direction.y, direction.z, 0.0f),
                      Vec4(y.x, y.y, y.z, 0.0f), Vec4(at.x, at.y, at.z, 1.0f));
  view.AddOrientedCylinder(world, Vec3(), cone.sideRadius, length * 0.5f, 0xFFFFFFFFu);
}
