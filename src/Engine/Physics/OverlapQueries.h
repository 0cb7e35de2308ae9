// Overlap and contact queries of a PhysicsWorld are its static members OverlapSphereAny ...
// CollectContacts (PhysicsWorld.h); this header holds what the one-object tests share with them.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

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
}  // namespace Physics
