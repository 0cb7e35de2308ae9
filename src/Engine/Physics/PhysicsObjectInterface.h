// Per-object switches of the physics library that game code reaches without holding library types:
// collision exclusion, the pair-filter mark, continuous collision, never-deactivate, motion factors and
// gravity scale; and soft bodies made from a mesh, their nodes read and pinned. Main thread, between
// steps.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/PhysicsObject.h"

struct Material;

namespace PhysicsObjectInterface {
// A soft body over the given nodes (each of mass 1) in `world`, placed at `pose`. Pairs of `links` and
// of `bendingLinks` join nodes (the bending ones with a material of linear stiffness 0.4), triples of
// `faces` make faces; each link rests at the distance of its nodes as given. Counts that do not make
// whole pairs or triples trap. An index past the nodes, a position that is not finite or no node at
// all is refused with an ERROR and gives null. `material` null: the default material.
RigidObject* CreateSoftBody(PhysicsWorld* world, const Pose& pose, const Vec3* positions, u32 positionCount,
                            const u32* faces, u32 faceIndexCount, const u32* links, u32 linkIndexCount,
                            const u32* bendingLinks, u32 bendingIndexCount, u32 group, void* owner,
                            const Material* material);
struct SoftBodyList {
  RigidObject* const* objects;
  u32 count;
};
// The world's soft-body objects.
SoftBodyList GetSoftBodyObjects(const PhysicsWorld* world);
// The node operations do nothing for an object without a soft body. After a mass changes the library
// recomputes the body's rest constants at its next step.
void ResetSoftBodyNodeMasses(RigidObject* object);
// Inverse mass 1 / mass, or pinned for a mass of 0 or less; an index past the nodes changes nothing,
// a mass that is not finite is refused with an ERROR.
void SetSoftBodyNodeMass(RigidObject* object, i32 node, f32 mass);
// Only when `count` is the node count and above 0: out[i] = (1 - t) × previous + t × current position.
void GetInterpolatedSoftBodyNodes(const RigidObject* object, f32 t, Vec4* out, u32 count);
// Both emptied, then per node its position and, when `masses` is given, its mass (0 when pinned).
void GetSoftBodyNodes(const RigidObject* object, Vector<Vec4>& positions, Vector<f32>* masses);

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
// (1, 1, 1) for an object without a moving body.
Vec3 GetAngularFactor(const RigidObject* object);
// Whether a moving body is out of its sleeping state (true for anything else: it has no sleep).
bool IsAwake(const RigidObject* object);
// Wakes a moving body or puts it to sleep; nothing for other objects or when it already is so.
void SetAwake(RigidObject* object, bool awake);
void SetLinearFactor(RigidObject* object, const Vec3& factor);
// Gravity = scale × the world's gravity; a scale that is not finite is refused with an ERROR.
void SetGravityScale(RigidObject* object, f32 scale);
bool HasGhost(const RigidObject* object);
// The shape is the body's shape or one of its compound's children.
bool UsesShape(const RigidObject* object, const btCollisionShape* shape);
}  // namespace PhysicsObjectInterface
