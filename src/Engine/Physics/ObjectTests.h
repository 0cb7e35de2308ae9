// Tests against one known object, bypassing the broadphase: rays and contacts against a hit box or a
// body placed at a pose the caller gives (the members of CollisionObject and RigidObject), the contact
// count of two oriented boxes and the nearest contact of two shapes at two transforms. Contact records
// follow the query layer's rule: the normal points from the target towards the query shape, the point
// lies on the target's surface and `fraction` holds the signed distance. Any thread.
#pragma once
#include "Core/Math/Box.h"
#include "Engine/Physics/PhysicsQueries.h"

namespace Physics {
// Contact points the library's box-box detector finds between the two boxes (0 to 4).
int CountBoxContacts(const OrientedBox& a, const OrientedBox& b);
// The nearest contact of shape A at `a` with shape B at `b`: `out` gets B's shape and material, the
// normal from B towards A, the point on B and the distance (in `fraction`); unchanged without one.
bool ClosestShapeContact(QueryHit& out, const btTransform& a, const btCollisionShape* shapeA, const btTransform& b,
                         const btCollisionShape* shapeB);
// The convex distance query: the signed distance between two convex shapes at two transforms (negative:
// the penetration depth), found by the library's GJK with EPA for penetration. False when the shapes are
// not convex or the query finds no result.
bool ConvexDistance(const btTransform& a, const btCollisionShape* shapeA, const btTransform& b,
                    const btCollisionShape* shapeB, f32& distance);
}  // namespace Physics
