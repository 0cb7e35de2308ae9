#include "Engine/Physics/ScaledMeshShape.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btAabbUtil2.h>

#include "Engine/Physics/CollisionModel.h"

namespace {

// Hands the mesh's triangles on with their corners scaled.
struct ScalingCallback : btTriangleCallback {
  btTriangleCallback* m_inner;
  btVector3 m_scale;
  ScalingCallback(btTriangleCallback* inner, const btVector3& scale) : m_inner(inner), m_scale(scale) {}
  void processTriangle(btVector3* triangle, int part, int index) override {
    btVector3 scaled[3] = {triangle[0] * m_scale, triangle[1] * m_scale, triangle[2] * m_scale};
    m_inner->processTriangle(scaled, part, index);
  }
};

}  // namespace

ScaledMeshShape::ScaledMeshShape(const CollisionMeshGeometry* block)
    : btBvhTriangleMeshShape(block->m_meshInterface, true, false), m_block(block) {
  setOptimizedBvh(block->m_tree);
  block->m_model->AddReference();
}

ScaledMeshShape::~ScaledMeshShape() { m_block->m_model->RemoveReference(); }

void ScaledMeshShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
  const btVector3 centre = (m_localAabbMax + m_localAabbMin) * 0.5f * m_scale;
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
  btBvhTriangleMeshShape::performRaycast(&scaling, from / m_scale, to / m_scale);
}

void ScaledMeshShape::performConvexcast(btTriangleCallback* callback, const btVector3& from, const btVector3& to,
                                        const btVector3& boxMin, const btVector3& boxMax) {
  btVector3 lo, hi;
  UnscaleBox(boxMin, boxMax, &lo, &hi);
  ScalingCallback scaling(callback, m_scale);
  btBvhTriangleMeshShape::performConvexcast(&scaling, from / m_scale, to / m_scale, lo, hi);
}
