// Ray queries that report more than the nearest hit, over the same two worlds as RayQueries.h:
// `TraceLineAll` gives every entity the segment meets (its nearest hit each), `TraceLinePierce` walks
// the segment in pieces of 200 units and gives the nearest hit that stops it with a bounded list of the
// hits it passed before. Any thread, while no step runs; a segment with a non-finite end finds nothing.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Physics/RayQueries.h"

struct CollisionObject;

struct TracePierceResult {
  TraceHit stop;             // the nearest hit that stops the trace; owner null when none
  TraceHit* pass = nullptr;  // the caller's array of pass-through hits, nearest first
  u32 passCount = 0;         // entries in use; the caller sets 0
  u32 passCapacity = 0;      // length of `pass` (0: no list)
};

// Decides for each hit whether it stops a pierce trace.
class TraceStopTest {
 public:
  virtual bool StopsAtHitBox(CollisionObject* object) = 0;
  virtual bool StopsAtBody(RigidObject* body) = 0;

 protected:
  ~TraceStopTest() = default;
};

constexpr f32 kPiercePieceLength = 200.0f;
constexpr u32 kTraceColourPassOnly = 0xFF00FFFFu;

namespace Physics {
// Empties `out` and fills it with one hit per entity, the nearest; `sort` non-zero orders them by
// distance (not stable). Physics-world hits come before hit-box hits otherwise.
void TraceLineAll(Vector<TraceHit>& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
                  u32 collisionMask, u32 layerMask, u8 sort);
// The multi-hit line query of the beams: TraceLineAll nearest first, cut to the kTraceAllMaxHits
// nearest.
constexpr u32 kTraceAllMaxHits = 32;
void TraceAll(Vector<TraceHit>& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
              u32 collisionMask, u32 layerMask);
// Distances and fractions of the result refer to the whole segment. A longer segment than
// kMaxTracePieces pieces of 200 gets longer pieces. Without a stop test every hit stops the trace.
void TraceLinePierce(TracePierceResult& result, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end,
                     TraceStopTest* stop, u32 collisionMask, TraceFilter* filter, u32 layerMask);
}  // namespace Physics
