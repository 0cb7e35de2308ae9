// Volume and line queries over both collision worlds of a level, by the entity met. A collision mask's
// group bits select the physics world's bodies; its bit 0x20000000 the hit-collision world, where cars'
// parts (and other entities) keep their hit boxes, so blasts, crushers and beams meet cars through
// their parts. Callers see one record per thing met in either world and never the world's own object
// types. Main thread, while no step runs.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/PhysicsQueries.h"

class EngineEntity;
class PhysicsWorld;
class btCollisionObject;
class btCollisionShape;
struct HitCollisionWorld;

struct SceneMeet {
  EngineEntity* owner = nullptr;   // the body's owner; a hit box's owner entity (a car for its parts' boxes)
  EngineEntity* entity = nullptr;  // the part whose shape was met (a hit box's part), else the owner
  const void* object = nullptr;    // identity of the body or box met, for callers that count each once
  const btCollisionObject* collision = nullptr;  // its collision object (its bounds), or null
  const btCollisionShape* shape = nullptr;
  u32 flags = 0;                   // the body's flags, or the box's entry value
  bool hitBox = false;
  const QueryHit* hit = nullptr;   // contact or ray records only: point, normal, signed distance or fraction
};

class SceneMeetFilter {
 public:
  // True leaves out everything of this owner.
  virtual bool Ignore(EngineEntity* owner) = 0;

 protected:
  ~SceneMeetFilter() = default;
};

class SceneMeetVisitor {
 public:
  virtual void Visit(const SceneMeet& meet) = 0;

 protected:
  ~SceneMeetVisitor() = default;
};

namespace SceneQueries {
constexpr u32 kHitBoxBit = 0x20000000u;

// The hit-collision world a level's physics world queries beside itself (its user record's), or null.
HitCollisionWorld* HitBoxesOf(const PhysicsWorld* world);

// Pairs (a shape or compound child touching the volume), contact points, and every hit along a segment;
// the physics world first, then the hit boxes.
void CollectShapePairs(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                       SceneMeetFilter* filter, SceneMeetVisitor& visitor);
void CollectSpherePairs(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask, u32 layerMask,
                        SceneMeetFilter* filter, SceneMeetVisitor& visitor);
void CollectContacts(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                     SceneMeetFilter* filter, SceneMeetVisitor& visitor);
void RayTestAll(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask,
                SceneMeetFilter* filter, SceneMeetVisitor& visitor);
// The nearest hit of a shape swept along `displacement` in either world: false when none; `hitOut` and
// `met` (either may be null) are written on a hit, `met` without its `hit` record.
bool SweepClosest(QueryHit* hitOut, SceneMeet* met, const PhysicsWorld* world, const QueryShape& shape,
                  const Vec3& displacement, u32 collisionMask, u32 layerMask, SceneMeetFilter* filter);
// The nearest hit along a segment in either world, as SweepClosest.
bool RayTestClosest(QueryHit* hitOut, SceneMeet* met, const PhysicsWorld* world, const Vec3& from, const Vec3& to,
                    u32 collisionMask, u32 layerMask, SceneMeetFilter* filter);
}  // namespace SceneQueries
