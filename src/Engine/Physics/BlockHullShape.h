// Convex hull shapes over a collision model's hull block: Bullet's convex hull shape (type 4) whose
// point array views the block's points without owning or copying them, with margin 0.04 and the
// block's stored box as its local bounds. Holds a reference on the model while it exists. Read-only
// once made.
#pragma once
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

struct CollisionHullGeometry;

class BlockHullShape : public btConvexHullShape {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();

  explicit BlockHullShape(const CollisionHullGeometry* block);
  ~BlockHullShape() override;
  BlockHullShape(const BlockHullShape&) = delete;
  BlockHullShape& operator=(const BlockHullShape&) = delete;

  const CollisionHullGeometry* Block() const { return m_block; }

 private:
  const CollisionHullGeometry* m_block;
};
