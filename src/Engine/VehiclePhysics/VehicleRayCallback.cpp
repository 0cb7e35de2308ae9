#include "Engine/VehiclePhysics/VehicleRayCallback.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueryDispatcher.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {
// Reciprocal square root refined by one Newton step (as the running gear normalises hit normals).
btVector3 RefinedNormalise(const btVector3& n, f32 len2) {
  f32 f = 1.0f / std::sqrt(len2);
  f = f * (1.5f - 0.5f * len2 * f * f);
  return n * f;
}
}  // namespace

VehicleRayCallback::VehicleRayCallback(const btCollisionObject* own) : m_own(own) {
  // Room for the hits of a busy probe, so that a car's first crowded moments in a battle allocate
  // nothing (the lists keep their room between probes).
  constexpr u32 kHitRoom = 16;
  m_fractions.Reserve(kHitRoom);
  m_objects.Reserve(kHitRoom);
  m_materials.Reserve(kHitRoom);
  m_normals.Reserve(kHitRoom);
  m_points.Reserve(kHitRoom);
}

void VehicleRayCallback::Reset(const btVector3& from, const btVector3& to, u32 groupMask, u32 secondMask) {
  m_from = from;
  m_to = to;
  m_groupMask = groupMask;
  m_secondMask = secondMask;
  m_closestHitFraction = 1.0f;
  m_collisionObject = nullptr;
  m_fractions.Clear();
  m_objects.Clear();
  m_materials.Clear();
  m_normals.Clear();
  m_points.Clear();
}

bool VehicleProbeAccepts(const btCollisionObject* own, const btCollisionObject* object, u32 groupMask, u32 secondMask) {
  if (!object || object == own) return false;
  const RigidObject* other = static_cast<const RigidObject*>(object->getUserPointer());
  if (!other) return false;
  const RigidObject* self = own ? static_cast<const RigidObject*>(own->getUserPointer()) : nullptr;
  // The world's pair rule (groups, masks, layers) between the probe's owner and the object.
  if (self && !PhysicsObjectsPair(object, own)) return false;
  if ((other->layerMask & secondMask) == 0) return false;
  if ((other->flags & kObjectCollidesWithNothing) || (self && (self->flags & kObjectCollidesWithNothing))) return false;
  return (other->groupBit & groupMask) != 0;
}

bool VehicleRayCallback::Accepts(const btCollisionObject* object) const {
  return VehicleProbeAccepts(m_own, object, m_groupMask, m_secondMask);
}

bool VehicleRayCallback::needsCollision(btBroadphaseProxy* proxy) const {
  return Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
}

void VehicleRayCallback::TestObject(const btCollisionObject* object) {
  Physics::RayTestObject(m_from, m_to, const_cast<btCollisionObject*>(object), *this, &context);
}

btScalar VehicleRayCallback::addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) {
  // Every shape's normal reaches us in world space or in the hit leaf's frame; a zero normal (a
  // degenerate triangle) is dropped, but the fraction still goes back to the library.
  const btVector3 n = normalInWorldSpace ? result.m_hitNormalLocal : context.localBasis * result.m_hitNormalLocal;
  const f32 len2 = n.length2();
  if (!(len2 > 0.0f)) return result.m_hitFraction;
  AddHit(result, RefinedNormalise(n, len2));
  return result.m_hitFraction;
}

void VehicleRayCallback::AddHit(const btCollisionWorld::LocalRayResult& result, const btVector3& worldNormal) {
  // The world's query pair filter first: a pair it drops leaves no hit.
  const RigidObject* self = m_own ? static_cast<const RigidObject*>(m_own->getUserPointer()) : nullptr;
  if (self && self->world &&
      self->world->ReportQueryContact(m_own, result.m_collisionObject, Physics::QueryThreadIndex()) == 1)
    return;
  const f32 fraction = result.m_hitFraction;
  m_fractions.PushBack(fraction);
  m_objects.PushBack(result.m_collisionObject);
  const btCollisionShape* leaf = context.leaf ? context.leaf : result.m_collisionObject->getCollisionShape();
  const i32 part = result.m_localShapeInfo ? result.m_localShapeInfo->m_shapePart : 0;
  const i32 triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
  m_materials.PushBack(Physics::HitMaterial(leaf, part, triangle));
  m_normals.PushBack(worldNormal);
  m_points.PushBack(m_from * (1.0f - fraction) + m_to * fraction);
  if (fraction < m_closestHitFraction) {
    m_closestHitFraction = fraction;
    m_collisionObject = result.m_collisionObject;
  }
}
