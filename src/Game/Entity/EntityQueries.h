// Geometric questions about a physics world asked in terms of entities: does anything an entity owns
// touch a shape, and which entities (or bodies) it touches. Each raw hit is turned into the entity
// that owns the body (for a child shape a part put into its owner's compound body, that part), the
// caller's filter may reject it, and collecting queries reuse the caller's array. Main thread, while no
// step runs.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class btCollisionObject;
class EngineEntity;
class PhysicsWorld;

// Bit of the query flags that selects the hit-collision world (the hit boxes of cars' parts and of other
// entities, as the ray queries read the same bit); every other bit is a collision-group bit of the
// physics world, where the terrain's tiles are bodies of group 2.
constexpr u32 kQueryHitBoxBit = 0x20000000u;

class EntityQueryFilter {
 public:
  // True rejects the hit.
  virtual bool Reject(EngineEntity* owner, EngineEntity* hit, u32 hitFlags) = 0;

 protected:
  ~EntityQueryFilter() = default;
};

struct EntityQueryHit {
  EngineEntity* entity = nullptr;
  const btCollisionObject* object = nullptr;
  i32 childShape = -1;  // the compound child hit, -1 for a body of one shape
  u32 flags = 0;        // the body's flags
};

// One contact point of a query shape with a body: the point on the body, the normal pointing out of
// the body towards the query shape, and the signed distance (negative when penetrating).
struct EntityContact {
  EntityQueryHit hit;
  Vec3 point;
  Vec3 normal;
  f32 distance = 0.0f;
};

enum class EntityCollectMode : u8 { EveryHit = 0, PerObject = 1, PerEntity = 2 };

struct QuerySphere {
  Vec3 center;
  f32 radius = 0.0f;
};

// An axis-aligned box, an oriented box, a capsule standing on its frame's y axis (height between the
// centres of its caps) and a cone whose apex is its frame's origin, opening along the frame's forward
// axis (base radius tan(halfAngle) x length). Shapes of no size, and cones of no or a right or wider
// half angle, touch nothing.
struct QueryBox {
  Vec3 minimum;
  Vec3 maximum;
};
struct QueryOrientedBox {
  Vec3 center;
  Vec3 halfExtents;
  Quat rotation;
};
struct QueryCapsule {
  f32 radius = 0.0f;
  f32 height = 0.0f;
  Vec3 position;
  Quat rotation;
};
struct QueryCone {
  Vec3 apex;
  Quat rotation;
  f32 halfAngle = 0.0f;  // radians
  f32 length = 0.0f;
};

// True when a body of the flags' groups that passes the filter touches the sphere: with `precise` its
// shape must touch, else its bounding box is enough. Stops at the first such hit; allocates nothing.
bool OverlapSphereAny(const PhysicsWorld* world, const QuerySphere& sphere, bool precise, u32 flags,
                      EntityQueryFilter* filter);
// Empties `results` and appends the precise hits of the sphere in the chosen mode (the first hit of
// each object or entity in modes 1 and 2).
void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode);
bool OverlapBoxAny(const PhysicsWorld* world, const QueryBox& box, bool precise, u32 flags, EntityQueryFilter* filter);
void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryOrientedBox& box, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode);
void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryCapsule& capsule, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode);
void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryCone& cone, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode);
// Of the bodies the cone penetrates, the one whose contact point lies nearest to the apex; false
// (nearest untouched) when there is none.
bool FindNearestInCone(EntityQueryHit& nearest, const PhysicsWorld* world, const QueryCone& cone, u32 flags,
                       EntityQueryFilter* filter);
// Logs at INFO who owns the body and where it stands, or that it has no owner.
void DescribeBodyOwner(const btCollisionObject* object);

// Empties `results` and appends every touching contact point of the sphere with a body that passes.
void CollectContacts(Vector<EntityContact>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                     EntityQueryFilter* filter);

// An oriented box asked again and again whether it touches anything; once it has, it answers true
// without asking the world again.
class OverlapQuery {
 public:
  OverlapQuery(const Vec3& center, const Vec3& halfExtents, const Quat& rotation)
      : m_center(center), m_halfExtents(halfExtents), m_rotation(rotation) {}
  bool Test(const PhysicsWorld* world, u32 flags, EntityQueryFilter* filter);
  bool Result() const { return m_result; }

 private:
  Vec3 m_center;
  Vec3 m_halfExtents;
  Quat m_rotation;
  bool m_result = false;
};
