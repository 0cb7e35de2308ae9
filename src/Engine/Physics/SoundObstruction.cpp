/*
 * Casts five rays from a listener to points around a spot just short of the sound and returns the
 * blocked share. SoundObstruction takes its listener from the caller and needs the registered
 * services only for drawing, while SoundOcclusion reads the listener from them and gives 0 without
 * them. Both return early for a sound close to the listener, before BasePoint divides by the
 * distance.
 */
#include "Engine/Physics/SoundObstruction.h"

#include <cmath>

#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/RayQueries.h"

namespace {

// The offsets follow the world axes whatever the ray's direction, and -y has no probe. Their
// number and kProbeStep go together: five blocked rays must add up to 1.
const Vec3 kProbeOffsets[5] = {Vec3(2, 0, 0), Vec3(-2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2), Vec3(0, 0, -2)};
constexpr f32 kProbeStep = 0.2f;
constexpr f32 kBackOff = 2.0f;
constexpr f32 kHitSphereRadius = 0.05f;
constexpr f32 kObstructionShapeSeconds = 2.0f;
constexpr u32 kObstructionMask = 6;
constexpr u32 kOcclusionMask = 14;

SoundProbeServices* s_services = nullptr;

// 2 units from the sound towards the listener.
Vec3 BasePoint(const Vec3& listener, const Vec3& sound) {
  const Vec3 v = sound - listener;
  // With the listener at x = 0 and the sound at x = 10, v * (2 / 10) is 2 and the point lies at x
  // = 8.
  return sound - v * (kBackOff / v.Length());
}

}  // namespace

namespace Physics {

void SetSoundProbeServices(SoundProbeServices* services) { s_services = services; }

f32 SoundObstruction(PhysicsQueryWorld& world, const Vec3& listener, const Vec3& sound, u32 layerMask) {
  if (s_obstructionSystem.value.i == 0) return 0.0f;
  const Vec3 v = sound - listener;
  if (Dot(v, v) <= kBackOff * kBackOff) return 0.0f;
  const Vec3 base = BasePoint(listener, sound);
  const bool draw = s_dbgObstruction.value.i != 0 && s_services;
  u32 blocked = 0;
  for (const Vec3& o : kProbeOffsets) {
    const Vec3 t = base + o;
    if (draw) {
      TraceHit hit;
      // Drawing needs the hit point, so this branch asks for the full hit; the other needs only
      // yes or no.
      TraceLine(hit, world, listener, t, nullptr, kObstructionMask, layerMask);
      const bool b = hit.owner != nullptr;
      blocked += b;
      s_services->AddLine(listener, t, b ? kProbeColourBlocked : kProbeColourClear, kObstructionShapeSeconds);
      if (b) s_services->AddSphere(hit.point, kHitSphereRadius, kProbeColourBlocked, kObstructionShapeSeconds);
    } else {
      blocked += TraceLineAny(world, listener, t, nullptr, kObstructionMask, layerMask);
    }
  }
  return static_cast<f32>(blocked) * kProbeStep;
}

f32 SoundOcclusion(PhysicsQueryWorld& world, const Vec3& sound, u32 layerMask) {
  if (!s_services || !s_services->SoundInitialised() || Sound_EnableObstruction.value.i == 0) return 0.0f;
  const Vec3 listener = s_services->ListenerPosition();
  const f32 k = Sound_HackDistanceScale.value.f;
  const f32 range = Sound_ObstructionCastDistance.value.f;
  const Vec3 scaled = sound * k - listener;
  // This compares the range with the distance from the sound to listener / k: for k = 2, sound 30
  // and listener 20 on one axis, (60 - 20) / 2 = 20.
  if (Dot(scaled, scaled) / (k * k) > range * range) return 0.0f;
  const Vec3 v = sound - listener;
  if (Dot(v, v) < kBackOff * kBackOff) return 0.0f;
  const Vec3 base = BasePoint(listener, sound);
  const bool draw = Sound_DebugObstruction.value.i != 0;
  const f32 lifetime = Sound_ObstructionUpdateInterval.value.f;
  u32 blocked = 0;
  for (const Vec3& o : kProbeOffsets) {
    const Vec3 t = base + o;
    const bool b = TraceLineAny(world, listener, t, nullptr, kOcclusionMask, layerMask);
    blocked += b;
    if (draw) {
      const u32 colour = b ? kProbeColourBlocked : kProbeColourClear;
      s_services->AddLine(listener, t, colour, lifetime);
      // The sphere marks the ray's target, as TraceLineAny hands back no hit point.
      s_services->AddSphere(t, kHitSphereRadius, colour, lifetime);
    }
  }
  return static_cast<f32>(blocked) * kProbeStep;
}

}  // namespace Physics
