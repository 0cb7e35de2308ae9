/*
 * Turns finished shapes or shape descriptions into physics records, builds static planes along an
 * axis, and tests two existing objects for contact. The creating functions narrow down to
 * CreateRigidObject: descriptions first become one shape, a null shape ends the call with a null
 * record, and a real one is handed over to the new record. The contact test makes no record; it
 * runs the world's dispatcher once on the two objects where they stand and gathers the answer in a
 * result object of its own.
 */
#include "Engine/Physics/PhysicsObjectCreation.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <btBulletDynamicsCommon.h>

#include "Core/Base/Assert.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"

namespace {

// A plane whose bounds are a stored box (the library's plane reports an infinite one), whatever the
// transform.
struct AxisPlaneShape final : btStaticPlaneShape {
  AxisPlaneShape(const btVector3& normal, btScalar constant, const btVector3& mn, const btVector3& mx)
      : btStaticPlaneShape(normal, constant), m_min(mn), m_max(mx) {}
  void getAabb(const btTransform&, btVector3& aabbMin, btVector3& aabbMax) const override {
    aabbMin = m_min;
    aabbMax = m_max;
  }
  btVector3 m_min, m_max;
};

struct TouchResult final : btManifoldResult {
  TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, f32 minPenetration)
      : btManifoldResult(a, b), m_minPenetration(minPenetration) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    if (depth + m_minPenetration <= 0.0f) m_touching = true;
  }
  f32 m_minPenetration;
  bool m_touching = false;
};

}  // namespace

namespace Physics {

RigidObject* CreateRigidObjectFromShape(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                        btCollisionShape* shape, const Pose* single, u32 group, u32 layerMask, f32 mass,
                                        f32 linearDamping, f32 angularDamping) {
  if (!shape) return nullptr;
  const Pose offset = single ? *single : Pose{};
  return CreateRigidObject(world, transform, scale, offset, shape, group, layerMask, mass, linearDamping,
                           angularDamping);
}

RigidObject* CreateRigidObjectFromDescs(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                        const ShapeDesc* descs, u32 count, u32 group, u32 layerMask, f32 mass,
                                        f32 linearDamping, f32 angularDamping) {
  btCollisionShape* shape = CreateShapeFromList(descs, count);
  if (!shape) return nullptr;
  Pose local;
  if (count == 1) local = Pose{descs[0].m_position, descs[0].m_rotation};
  return CreateRigidObjectFromShape(world, transform, scale, shape, count == 1 ? &local : nullptr, group, layerMask,
                                    mass, linearDamping, angularDamping);
}

RigidObject* CreateAxisPlane(PhysicsWorld* world, i32 axis, f32 direction, f32 distance, u32 layerMask) {
  // Just the sign of `direction` matters: -0.5 and -3 build the same plane, and 0 counts as
  // positive.
  const btScalar sign = direction < 0.0f ? -1.0f : 1.0f;
  const int index = axis == 1 ? 1 : (axis == 2 ? 2 : 0);
  btVector3 normal(0, 0, 0);
  normal[index] = sign;
  constexpr btScalar kFar = 1e18f;
  btVector3 mn(-kFar, -kFar, -kFar), mx(kFar, kFar, kFar);
  // The solid side lies behind the normal, so the box ends at the surface. Axis 1 with direction
  // -1 and distance 5 is the plane -y = 5: mn.y becomes -5 and mx.y stays at 1e18.
  if (sign > 0.0f) {
    mx[index] = sign * distance;
  } else {
    mn[index] = sign * distance;
  }
  AxisPlaneShape* shape = new AxisPlaneShape(normal, distance, mn, mx);
  SetShapeMaterial(shape, DefaultMaterial());
  return CreateRigidObject(world, Pose{}, Vec3::One(), Pose{}, shape, kPlaneGroup, layerMask, 0.0f, 0.0f, 0.0f);
}

bool PairContactTest(PhysicsWorld* world, const RigidObject* a, const RigidObject* b, f32 minPenetration) {
  const btCollisionObject* ca = a ? a->CollisionObject() : nullptr;
  const btCollisionObject* cb = b ? b->CollisionObject() : nullptr;
  if (!world || !ca || !cb) return false;
  btCollisionObjectWrapper wa(nullptr, ca->getCollisionShape(), ca, ca->getWorldTransform(), -1, -1);
  btCollisionObjectWrapper wb(nullptr, cb->getCollisionShape(), cb, cb->getWorldTransform(), -1, -1);
  btCollisionDispatcher* dispatcher = world->Dispatcher();
  btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(&wa, &wb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  if (!algorithm) return false;
  TouchResult result(&wa, &wb, minPenetration);
  algorithm->processCollision(&wa, &wb, world->Dynamics()->getDispatchInfo(), &result);
  // The algorithm lives in the dispatcher's storage, so `delete` would be wrong: the destructor
  // first releases what the algorithm holds, then the dispatcher takes the memory back.
  algorithm->~btCollisionAlgorithm();
  dispatcher->freeCollisionAlgorithm(algorithm);
  return result.m_touching;
}

}  // namespace Physics
