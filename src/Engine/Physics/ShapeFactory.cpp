/*
 * Builds Bullet shapes from descriptions and frees them again. CreateShape validates first,
 * because MakeShape reads sizes and pointers unchecked, and then attaches the material.
 * CreateShapeFromList runs each description through CreateShape and gathers the results in a
 * compound, except that a single one comes back bare. ReleaseShape undoes either result.
 */
#include "Engine/Physics/ShapeFactory.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "Engine/Physics/BlockHullShape.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ScaledMeshShape.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/TerrainShape.h"

namespace {

constexpr btScalar kMargin = 0.04f;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

btCollisionShape* MakeShape(const ShapeDesc& d) {
  switch (d.m_kind) {
    case kShapeSphere: return Physics::NewSmallShape<btSphereShape>(d.m_radius);
    case kShapeBox: return Physics::NewSmallShape<btBoxShape>(ToBt(d.m_halfExtents));
    case kShapeCylinder: {
      // Bullet takes half extents here, so radius 1 and height 4 give (1, 2, 1); the cone and
      // capsule below take the height undivided.
      auto* cylinder = Physics::NewSmallShape<btCylinderShape>(btVector3(d.m_radius, d.m_height * 0.5f, d.m_radius));
      cylinder->setMargin(kMargin);
      return cylinder;
    }
    case kShapeCone: return Physics::NewSmallShape<btConeShape>(d.m_radius, d.m_height);
    // Bullet adds a half sphere at each end beyond this height: radius 0.5 and height 1 stand 2
    // tall.
    case kShapeCapsule: return Physics::NewSmallShape<btCapsuleShape>(d.m_radius, d.m_height);
    case kShapeTriangleMesh: {
      // The shape keeps a pointer to the model's block, so the model must outlive it.
      auto* mesh = new ScaledMeshShape(d.m_mesh);
      mesh->setLocalScaling(ToBt(d.m_scale));
      return mesh;
    }
    case kShapeConvexHull: {
      auto* hull = new BlockHullShape(d.m_hull);
      hull->setLocalScaling(ToBt(d.m_scale));
      return hull;
    }
    case kShapeConvexCloud: {
      // The stride of a whole Vec3 steps over the fourth float of each point.
      auto* hull = new btConvexHullShape(&d.m_points[0].x, static_cast<int>(d.m_pointCount), sizeof(Vec3));
      hull->setLocalScaling(ToBt(d.m_scale));
      return hull;
    }
    // Reached only for heightfields, since IsValid has refused unknown kinds.
    default:
      return new TerrainShape(d.m_heightfield, d.m_heightScale, d.m_rowScale, d.m_columnScale, d.m_materials,
                              d.m_materialCount);
  }
}

}  // namespace

namespace Physics {

btCollisionShape* CreateShape(const ShapeDesc& desc) {
  if (!ShapeDesc::IsValid(desc)) return nullptr;
  btCollisionShape* shape = MakeShape(desc);
  if (desc.m_kind != kShapeHeightfield) SetShapeMaterial(shape, desc.m_material);
  return shape;
}

btCollisionShape* CreateShapeFromList(const ShapeDesc* descs, u32 count) {
  if (count == 1) return CreateShape(descs[0]);
  auto* compound = new btCompoundShape(true, static_cast<int>(count));
  for (u32 i = 0; i < count; ++i) {
    btCollisionShape* child = CreateShape(descs[i]);
    // A skipped description shifts later children down: if the second of three is invalid, the
    // third becomes child 1.
    if (!child) continue;
    const Quat& q = descs[i].m_rotation;
    compound->addChildShape(btTransform(btQuaternion(q.x, q.y, q.z, q.w), ToBt(descs[i].m_position)), child);
  }
  return compound;
}

void ReleaseShape(btCollisionShape* shape) {
  if (!shape) return;
  if (shape->isCompound()) {
    auto* compound = static_cast<btCompoundShape*>(shape);
    // A compound does not delete its children, so they go first, while it can still list them.
    for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) ReleaseShape(compound->getChildShape(i));
  }
  // Bullet's destructors free a hull's polyhedral data and arrays that it owns.
  delete shape;
}

}  // namespace Physics
