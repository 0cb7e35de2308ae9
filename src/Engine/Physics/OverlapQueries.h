// Overlap and contact queries of a PhysicsWorld are its static members OverlapSphereAny ...
// CollectContacts (PhysicsWorld.h); this header holds what the one-object tests share with them.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class PhysicsWorld;
class QueryIgnoreFilter;

class QueryHitVisitor;
class TempMemoryScope;
struct QueryShape;

// A query shape as a collision object in no world, at the shape's pose, with its bounding box; not
// valid when the shape converts to nothing or to a compound without children. The shape lives in
// `scope`.
struct QueryObject {
  QueryObject(TempMemoryScope& scope, const QueryShape& shape);
  btCollisionObject object;
  bool valid = false;
  btVector3 mn{0, 0, 0}, mx{0, 0, 0};
};

namespace Physics {
// Every contact point of `query` against `target` (neither in a world) as a QueryHit naming `object`,
// seen from the target; the visitor runs at once for each.
void CollectObjectContacts(const btCollisionObject& query, const btCollisionObject& target, void* object,
                           QueryHitVisitor& visitor);
// The entities whose bodies a cylinder touches (the narrow phase, not bounding boxes): `radius` wide
// and `height` tall, centred at `centre`, along the local y axis of `rotation`. Each owner once, in
// the order met; bodies without an owner are left out. `out` is emptied first; a radius or height
// that is not a positive finite number, or a non-finite centre, finds nothing.
void OverlapCylinder(Vector<EngineEntity*>& out, const PhysicsWorld* world, const Vec3& centre, const Quat& rotation,
                     f32 radius, f32 height, u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore);
}  // namespace Physics
