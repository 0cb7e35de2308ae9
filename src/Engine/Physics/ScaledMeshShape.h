// Triangle-mesh shapes over a collision model's mesh block: Bullet's quantised-tree mesh shape (type 21,
// "BVHTRIANGLEMESH") on the block's mesh interface and tree, which every shape of the block shares and
// none owns, with a scale kept in the shape itself. The shared interface and tree stay unscaled and are
// never rebuilt; the shape scales query boxes and ray ends into the mesh frame and triangle corners
// back out, taking |scale| for extents so mirrored meshes still answer box queries.
//
// `performRaycast` and `performConvexcast` are not virtual in Bullet, so Bullet's own ray test would
// walk the unscaled mesh: code that walks shapes itself (the query layer) hands rays against a shape
// of this class to `Physics::ScaledMeshRayTest`. Every triangle-mesh shape (Bullet type 21) the shape
// factory makes is of this class. Read-only once made.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>

struct CollisionMeshGeometry;

class ScaledMeshShape : public btBvhTriangleMeshShape {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();

  explicit ScaledMeshShape(const CollisionMeshGeometry* block);
  ~ScaledMeshShape() override;
  ScaledMeshShape(const ScaledMeshShape&) = delete;
  ScaledMeshShape& operator=(const ScaledMeshShape&) = delete;

  // Stores the scale only.
  void setLocalScaling(const btVector3& scale) override { m_scale = scale; }
  const btVector3& getLocalScaling() const override { return m_scale; }
  void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                           const btVector3& aabbMax) const override;
  void performRaycast(btTriangleCallback* callback, const btVector3& from, const btVector3& to);
  void performConvexcast(btTriangleCallback* callback, const btVector3& from, const btVector3& to,
                         const btVector3& boxMin, const btVector3& boxMax);

  const CollisionMeshGeometry* Block() const { return m_block; }

 private:
  // A box of the scaled frame in the mesh frame.
  void UnscaleBox(const btVector3& lo, const btVector3& hi, btVector3* outLo, btVector3* outHi) const;

  const CollisionMeshGeometry* m_block;
  btVector3 m_scale{1, 1, 1};
};

namespace Physics {
// A ray (world ends) against a scaled mesh placed at `transform`, reported as Bullet's own ray test
// reports mesh hits: the part and triangle index, the triangle's normal in world space, the fraction.
void ScaledMeshRayTest(const ScaledMeshShape* shape, const btVector3& rayFrom, const btVector3& rayTo,
                       const btCollisionObject* object, const btTransform& transform,
                       btCollisionWorld::RayResultCallback& callback);
}  // namespace Physics
