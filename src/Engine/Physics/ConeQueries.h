// Where a blast cone meets a body: the cone has its apex at `apex`, its unit axis `axis`, reaches
// `length` along the axis and opens by `halfAngle` radians (at most pi/2). Any thread, while no step
// runs.
#pragma once
#include "Core/Math/Vector.h"

struct RigidObject;

namespace Physics {
// Whether `p` lies inside the cone (the apex itself counts).
bool InCone(const Vec3& p, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle);
// A point of the box `min`..`max` inside the cone, the box's nearest to the apex when that one is
// inside, else the first one inside on the way from it toward the first of the box's points nearest
// the axis (taken at 32 steps along it) that the cone holds; false when none is held or an input is
// no number.
bool ConeClosestPoint(const Vec3& min, const Vec3& max, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle,
                      Vec3* out);
// The same for a body's world bounding box; false for a body without a collision object.
bool ConeClosestPoint(const RigidObject& piece, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle,
                      Vec3* out);
}  // namespace Physics
