/*
 * Gives a shared triangle mesh a scale per shape without copying triangles or rebuilding the tree.
 * The mesh and tree stay unscaled: query boxes and rays are divided by the scale before the tree
 * walk, and the triangles found are multiplied by it before the caller's callback sees them. Since
 * the scale is a divisor, no component of it may be zero. Each shape holds a reference on the
 * block's model while it lives. ScaledMeshRayTest sends a world-space ray down this path.
 */
#include "Engine/Physics/ScaledMeshShape.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include "Engine/Physics/CollisionModel.h"

namespace {

// Hands the mesh's triangles on with their corners scaled.
struct ScalingCallback : btTriangleCallback {
  btTriangleCallback* m_inner;
  btVector3 m_scale;
  ScalingCallback(btTriangleCallback* inner, const btVector3& scale) : m_inner(inner), m_scale(scale) {}
  void processTriangle(btVector3* triangle, int part, int index) override {
    // The scaled corners live on the stack, so a callback that wants to keep a triangle must copy
    // it.
    btVector3 scaled[3] = {triangle[0] * m_scale, triangle[1] * m_scale, triangle[2] * m_scale};
    m_inner->processTriangle(scaled, part, index);
  }
};

// Bullet's triangle ray callback, its hits passed on to a world-level ray callback.
struct MeshRayBridge : btTriangleRaycastCallback {
  btCollisionWorld::RayResultCallback& m_result;
  const btCollisionObject* m_object;
  btMatrix3x3 m_basis;
  MeshRayBridge(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& result,
                const btCollisionObject* object, const btMatrix3x3& basis)
      : btTriangleRaycastCallback(from, to, result.m_flags), m_result(result), m_object(object), m_basis(basis) {}
  btScalar reportHit(const btVector3& normalLocal, btScalar fraction, int part, int triangle) override {
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = part;
    info.m_triangleIndex = triangle;
    // The basis turns the normal into world space, which is what the `true` below declares. The
    // returned fraction becomes the ray's new limit, so farther triangles drop out.
    btCollisionWorld::LocalRayResult hit(m_object, &info, m_basis * normalLocal, fraction);
    return m_result.addSingleResult(hit, true);
  }
};

}  // namespace

ScaledMeshShape::ScaledMeshShape(const CollisionMeshGeometry* block)
    : btBvhTriangleMeshShape(block->m_meshInterface, true, false), m_block(block) {
  // The base was told not to build a tree (the last `false`); it borrows the block's tree and does
  // not free it.
  setOptimizedBvh(block->m_tree);
  block->m_model->AddReference();
}

ScaledMeshShape::~ScaledMeshShape() { m_block->m_model->RemoveReference(); }

void ScaledMeshShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
  const btVector3 centre = (m_localAabbMax + m_localAabbMin) * 0.5f * m_scale;
  // A negative scale moves the centre but must not turn the extent inside out: -1 to 3 at scale -2
  // gives centre -2 and half 4, so -6 to 2.
  const btVector3 half = (m_localAabbMax - m_localAabbMin) * 0.5f * m_scale.absolute();
  btTransformAabb(centre - half, centre + half, getMargin(), t, aabbMin, aabbMax);
}

void ScaledMeshShape::UnscaleBox(const btVector3& lo, const btVector3& hi, btVector3* outLo, btVector3* outHi) const {
  const btVector3 centre = (hi + lo) * 0.5f / m_scale;
  const btVector3 half = (hi - lo) * 0.5f / m_scale.absolute();
  *outLo = centre - half;
  *outHi = centre + half;
}

void ScaledMeshShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                          const btVector3& aabbMax) const {
  btVector3 lo, hi;
  UnscaleBox(aabbMin, aabbMax, &lo, &hi);
  ScalingCallback scaling(callback, m_scale);
  btBvhTriangleMeshShape::processAllTriangles(&scaling, lo, hi);
}

void ScaledMeshShape::performRaycast(btTriangleCallback* callback, const btVector3& from, const btVector3& to) {
  ScalingCallback scaling(callback, m_scale);
  // Scaling both ends alike keeps fractions: a hit at 0.25 of the unscaled ray is at 0.25 of the
  // real one.
  btBvhTriangleMeshShape::performRaycast(&scaling, from / m_scale, to / m_scale);
}

void ScaledMeshShape::performConvexcast(btTriangleCallback* callback, const btVector3& from, const btVector3& to,
                                        const btVector3& boxMin, const btVector3& boxMax) {
  btVector3 lo, hi;
  UnscaleBox(boxMin, boxMax, &lo, &hi);
  ScalingCallback scaling(callback, m_scale);
  btBvhTriangleMeshShape::performConvexcast(&scaling, from / m_scale, to / m_scale, lo, hi);
}

namespace Physics {

void ScaledMeshRayTest(const ScaledMeshShape* shape, const btVector3& rayFrom, const btVector3& rayTo,
                       const btCollisionObject* object, const btTransform& transform,
                       btCollisionWorld::RayResultCallback& callback) {
  const btTransform inv = transform.inverse();
  const btVector3 from = inv(rayFrom), to = inv(rayTo);
  // The bridge sees the scaled triangles in the shape's frame, so its ends are in that frame too.
  MeshRayBridge bridge(from, to, callback, object, transform.getBasis());
  // Starts from the closest hit known so far, so with 0.4 already found a triangle at 0.6 is not
  // reported.
  bridge.m_hitFraction = callback.m_closestHitFraction;
  const_cast<ScaledMeshShape*>(shape)->performRaycast(&bridge, from, to);
}

}  // namespace Physics
