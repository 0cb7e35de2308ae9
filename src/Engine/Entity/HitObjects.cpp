/*
 * Thin forwarding functions through which entity code changes and queries collision objects and
 * their worlds. No state is held here: what is set goes straight into the object's own fields.
 */
#include "Engine/Entity/HitObjects.h"

#include <cstdint>

#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsQueries.h"

namespace HitObjects {

void Destroy(CollisionObject* object) { object->Destroy(); }

void Place(CollisionObject* object, const Vec3& position, const Quat& rotation, const Vec3& scale) {
  object->SetPoseAndScale(position, rotation, scale);
}

void SetOwner(CollisionObject* object, EngineEntity* owner) {
  // The pointer is stored as a plain 64-bit number, which neither owns the entity nor keeps it
  // alive.
  object->m_extra[0] = static_cast<u64>(reinterpret_cast<uintptr_t>(owner));
}

void AddFlags(CollisionObject* object, u32 flags) { object->m_flags |= flags; }
u32 Flags(const CollisionObject* object) { return object->m_flags; }
// The signed field keeps the mask's bits: 0xFFFFFFFF is held as -1 and LayerMask reads it back
// unchanged.
void SetLayerMask(CollisionObject* object, u32 mask) { object->m_userValue = static_cast<i32>(mask); }
u32 LayerMask(const CollisionObject* object) { return static_cast<u32>(object->m_userValue); }
Vec3 Position(const CollisionObject* object) { return object->m_position; }
Vec3 Scale(const CollisionObject* object) { return object->m_scale; }

HitCollisionWorld* CreateWorld() { return Physics::CreateHitCollisionWorld(); }

void DestroyWorld(HitCollisionWorld* world) {
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(world);
}

CollisionObject* RayClosest(HitCollisionWorld* world, const Vec3& from, const Vec3& to, u32 layerMask) {
  QueryHit hit;
  // The hit details are dropped.
  return static_cast<CollisionObject*>(world->RayTestClosest(&hit, from, to, layerMask, nullptr));
}

}  // namespace HitObjects
