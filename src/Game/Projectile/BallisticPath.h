// The ballistic path a lobbed shot flies (gravity, no damping), walked in growing steps and traced
// against the world: where it lands, when, and the highest point on the way. The artillery sight and
// ballistic projectiles ask it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
struct PhysicsQueryWorld;

constexpr f32 kBallisticGravity = -9.81f;    // m/s^2, the world's vertical gravity of the flight model
constexpr u32 kMaxBallisticSegments = 256;  // a walk that never reaches its end time stops here

struct BallisticPathHit {
  f32 time = 0.0f;  // seconds to the hit (the end time without one)
  Vec3 position;    // the hit (the last point without one)
  Vec3 normal{0.0f, 1.0f, 0.0f, 0.0f};
  Vec3 apex;        // the highest point walked
};

// Walks from `start` with `velocity` under gravityMultiplier x 9.81 m/s^2 for at most `maxTime`
// seconds; each step's segment is traced (the flight's mask, kFlightMask, `layerMask`) leaving out `ignore` and
// everything attached to it. Steps shrink toward the apex while rising and grow by a quarter after
// it, at least 0.1 s each; with no gravity the path is one straight trace. True on a hit. Inputs
// that are not finite give false with the start as the answer.
bool TraceBallisticPath(const Vec3& start, const Vec3& velocity, f32 gravityMultiplier, f32 maxTime,
                        PhysicsQueryWorld* world, const EngineEntity* ignore, u32 layerMask, BallisticPathHit& out);
