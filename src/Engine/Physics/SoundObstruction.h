// How much of the way between the listener and a positional sound is blocked by geometry, for a cue's
// "obstruction" and "occlusion" parameters: five rays from the listener towards points 2 units around
// the sound (moved 2 units back towards the listener); each blocked ray adds 0.2. Main thread, like the
// code that starts the cues. Switched off, too close or out of range all give 0.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct PhysicsQueryWorld;

// What the probes read of the sound system (its listener) and where their debug shapes go (the
// scene's debug-shape queue, with a lifetime in seconds).
class SoundProbeServices {
 public:
  virtual bool SoundInitialised() const = 0;
  virtual Vec3 ListenerPosition() const = 0;
  virtual void AddLine(const Vec3& from, const Vec3& to, u32 argb, f32 lifetimeSeconds) = 0;
  virtual void AddSphere(const Vec3& centre, f32 radius, u32 argb, f32 lifetimeSeconds) = 0;

 protected:
  ~SoundProbeServices() = default;
};

constexpr u32 kProbeColourBlocked = 0xFFFF5555u;
constexpr u32 kProbeColourClear = 0xFF55FF55u;

namespace Physics {
// Null: occlusion reads as 0 and nothing is drawn.
void SetSoundProbeServices(SoundProbeServices* services);
// In steps of 0.2 from 0 to 1; rays of collision mask 6.
f32 SoundObstruction(PhysicsQueryWorld& world, const Vec3& listener, const Vec3& sound, u32 layerMask);
// Rays of collision mask 14 from the sound system's listener; 0 beyond `Sound.ObstructionCastDistance`.
f32 SoundOcclusion(PhysicsQueryWorld& world, const Vec3& sound, u32 layerMask);
}  // namespace Physics
