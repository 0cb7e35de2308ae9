// The front door for game code that makes objects: bodies over a finished shape (the shape factory
// builds it from the descriptions), infinite axis-aligned ground planes, and the exact contact test of
// two objects that the overlap queries build on. Main thread.
#pragma once
#include "Engine/Physics/PhysicsObject.h"

struct ShapeDesc;

namespace Physics {
// A body over the shape built for a list of descriptions: `single` is the one description's local pose
// when the list had exactly one, null for a compound (the body then sits at the object frame).
RigidObject* CreateRigidObjectFromShape(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                        btCollisionShape* shape, const Pose* single, u32 group, u32 layerMask, f32 mass,
                                        f32 linearDamping, f32 angularDamping);
// A body over the shape the factory builds for `descs`: one description's body sits at its local pose
// inside the object frame, a compound (several or none) at the object frame. The mass is the whole
// body's; the descriptions' mass shares play no part. Null when no shape could be built.
RigidObject* CreateRigidObjectFromDescs(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                        const ShapeDesc* descs, u32 count, u32 group, u32 layerMask, f32 mass,
                                        f32 linearDamping, f32 angularDamping);
// A static plane of group 2 with the default material: axis 1 → normal (0, ±1, 0), 2 → (0, 0, ±1), any
// other → (±1, 0, 0), the sign of `direction`; plane constant `distance`. Its bounds are ±1e18 but on
// the normal's side, where they stop at normal × distance.
RigidObject* CreateAxisPlane(PhysicsWorld* world, i32 axis, f32 direction, f32 distance, u32 layerMask);
// True when the two objects' collision objects touch by at least `minPenetration` (depth +
// minPenetration <= 0), tested once with the world's dispatcher.
bool PairContactTest(PhysicsWorld* world, const RigidObject* a, const RigidObject* b, f32 minPenetration);
}  // namespace Physics
