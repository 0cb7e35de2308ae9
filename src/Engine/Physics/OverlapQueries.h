// Overlap and contact queries of a PhysicsWorld are its static members OverlapSphereAny ...
// CollectContacts (PhysicsWorld.h); this header holds what the one-object tests share with them.
#pragma once
class btCollisionObject;
class QueryHitVisitor;

namespace Physics {
// Every contact point of `query` against `target` (neither in a world) as a QueryHit naming `object`,
// seen from the target; the visitor runs at once for each.
void CollectObjectContacts(const btCollisionObject& query, const btCollisionObject& target, void* object,
                           QueryHitVisitor& visitor);
}  // namespace Physics
