// Object placement: moving, teleporting and rescaling physics objects and reading their bounds. The
// operations themselves are members of RigidObject and CollisionObject (PhysicsObject.h, HitWorld.h);
// this header adds the bounds query. Main thread, between steps.
#pragma once
#include "Engine/Physics/PhysicsObject.h"

struct LocalAabb {
  Vec3 min;
  Vec3 max;
};

namespace Physics {
// Two poses differ when a position or rotation component differs by this much or more.
constexpr f32 kPoseTolerance = 0.0001f;
bool PosesDiffer(const Pose& a, const Pose& b);
bool ScalesDiffer(const Vec3& a, const Vec3& b);

// The bounds of the object's shape placed by its offset, in the object's own frame; a moving
// compound widens over its children.
LocalAabb GetObjectLocalAabb(const RigidObject* object);
}  // namespace Physics
