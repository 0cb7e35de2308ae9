// Per-object switches of the physics library that game code reaches without holding library types:
// collision exclusion, the pair-filter mark, continuous collision, never-deactivate, motion factors and
// gravity scale. Main thread, between steps.
//
// The soft-body operations of this interface wait for a soft-body world: the landed world is a plain
// dynamics world that cannot hold soft bodies.
#pragma once
#include "Engine/Physics/PhysicsObject.h"

namespace PhysicsObjectInterface {
// For an object with a body or a ghost: sets or clears kObjectPairFilter.
void SetPairFilter(RigidObject* object, bool on);
// A's physics object adds B's to its exclusion list (or removes it); only A's list changes.
void SetIgnoreCollision(RigidObject* a, RigidObject* b, bool ignore);
// Collision flag 0x800 of the physics object; a static or kinematic one also leaves its island.
void SetCollisionFlag0x800(RigidObject* object, bool on);
void DisableDeactivation(RigidObject* object);
void SetCcdSweptSphereRadius(RigidObject* object, f32 radius);
void SetCcdMotionThreshold(RigidObject* object, f32 threshold);
// Moving bodies only.
void SetAngularFactor(RigidObject* object, const Vec3& factor);
void SetLinearFactor(RigidObject* object, const Vec3& factor);
// Gravity = scale × the world's gravity; a scale that is not finite is refused with an ERROR.
void SetGravityScale(RigidObject* object, f32 scale);
bool HasGhost(const RigidObject* object);
// The shape is the body's shape or one of its compound's children.
bool UsesShape(const RigidObject* object, const btCollisionShape* shape);
}  // namespace PhysicsObjectInterface
