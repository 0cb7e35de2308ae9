// What the entity code does to hit-world objects. These calls live in a unit of their own because the
// hit world's header brings the physics queries' own `EntityWorld` record, which cannot meet the
// entity world's class in one unit.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class EngineEntity;
struct CollisionObject;
struct HitCollisionWorld;

namespace HitObjects {
// Out of its world and queued for the end of the frame (a second call does nothing).
void Destroy(CollisionObject* object);
// Owner-space pose and scale (CollisionObject::SetPoseAndScale).
void Place(CollisionObject* object, const Vec3& position, const Quat& rotation, const Vec3& scale);
// The entity the hit world names as the object's owner.
void SetOwner(CollisionObject* object, EngineEntity* owner);
void AddFlags(CollisionObject* object, u32 flags);
// The layers a query must share with the object to find it; read by every query, so a change holds at
// once.
void SetLayerMask(CollisionObject* object, u32 mask);
u32 LayerMask(const CollisionObject* object);
u32 Flags(const CollisionObject* object);
Vec3 Position(const CollisionObject* object);
Vec3 Scale(const CollisionObject* object);
// A hit world of its own (tools and tests) and its end, which frees the queued objects first.
HitCollisionWorld* CreateWorld();
void DestroyWorld(HitCollisionWorld* world);
// The first object a ray meets whose user value meets `layerMask`, or null.
CollisionObject* RayClosest(HitCollisionWorld* world, const Vec3& from, const Vec3& to, u32 layerMask);
}  // namespace HitObjects
