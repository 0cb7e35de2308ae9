// Whether a ray from a point along a unit direction meets an object's local bounding box placed by the
// object's transform (position, rotation, scale per axis) within 50 local units, and at which world
// distance along the ray. The in-battle editor's pick tests its two candidates with it. A transform
// with a zero or non-finite scale component has no box to hit. Pure; any thread.
#pragma once
#include "Core/Math/Transform.h"

bool RayHitsTransformedBox(const Vec3& origin, const Vec3& direction, const Vec3& boxMin, const Vec3& boxMax,
                           const Transform& transform, f32& distance);
