#include "Engine/Physics/BlockHullShape.h"

#include "Engine/Physics/CollisionModel.h"

BlockHullShape::BlockHullShape(const CollisionHullGeometry* block)
    : btConvexHullShape(nullptr, 0, sizeof(btVector3)), m_block(block) {
  // Bullet's array only reads through the pointer here; it never frees a buffer it does not own.
  m_unscaledPoints.initializeFromBuffer(const_cast<Vec3*>(block->m_vertices), static_cast<int>(block->m_vertexCount),
                                        static_cast<int>(block->m_vertexCount));
  setMargin(0.04f);
  const Vec3& lo = block->m_boundsMin;
  const Vec3& hi = block->m_boundsMax;
  setCachedLocalAabb(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z));
  block->m_model->AddReference();
}

BlockHullShape::~BlockHullShape() {
  // The view goes before Bullet's destructor so that it never treats the block as its own storage.
  m_unscaledPoints.initializeFromBuffer(nullptr, 0, 0);
  m_block->m_model->RemoveReference();
}
