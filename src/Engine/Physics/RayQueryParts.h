// The pieces the ray queries share (RayQueries.cpp, MultiHitRays.cpp): counting, drawing, the
// refusal of non-finite segments, the hit-box face of a filter and the conversions of query-layer
// hits into TraceHit records. Internal to the physics module.
#pragma once
#include "Engine/Physics/RayQueries.h"

namespace Physics::TraceParts {
void CountTraceLine();
void CountTraceLineAny();
void CountTraceLineAll();
void DrawColour(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, u32 argb);
void Draw(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, bool hit);
// A segment with a non-finite end finds nothing (logged as an error of `query`).
bool RefuseSegment(const char* query, const Vec3& start, const Vec3& end);
bool Finite(const Vec3& v);

// The filter's hit-box face for the query layer while the hit world picks candidates (the body face
// is a BodyOnlyIgnoreFilter without skip mask).
struct HitBoxAdapter final : QueryIgnoreFilter {
  TraceFilter* filter = nullptr;
  HitWorldRays* hitWorld = nullptr;
  bool Ignore(void* object) override;
};
// Whether the filter skips a hit-world hit once its owner is resolved.
bool SkipsResolved(TraceFilter* filter, HitWorldRays* hitWorld, const QueryHit& hit);

// Distance = length × the hit's fraction.
void FillBodyHit(TraceHit& out, RigidObject* body, const QueryHit& hit, f32 length);
void FillHitBoxHit(TraceHit& out, HitWorldRays* hitWorld, const QueryHit& hit, f32 length);
}  // namespace Physics::TraceParts
