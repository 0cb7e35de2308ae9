// The heightfield terrain shape: a concave shape over a collision model's heightfield block, read in
// place, with a material for every triangle. Bullet knows it by its terrain shape type (24, "HEIGHTFIELD")
// and by the user index 0x555555; Bullet's own ray test must never see it (3.24 would cast it to its own
// heightfield class), so rays against a terrain go through `TerrainShape::RayTest`.
//
// Frame: sample (r, c) is the vertex (r × row scale, height × height scale, c × column scale). Cell
// (r, c) spans samples r..r+1 and c..c+1; its two triangles follow the diagonal bit of its first
// sample (kCellCorners); a triangle is named by the cell's first sample index (the part) and its number
// 0 or 1 (the triangle index). Heights span ±32767 × height scale.
//
// The shape holds a reference on its model and counts itself on the block, both atomically, so shapes
// over one block may be made and released on several threads. Read-only once made: the step's workers
// and queries read it at once.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct CollisionHeightfieldGeometry;
struct Material;

class TerrainShape : public btConcaveShape {
 public:
  static constexpr int kUserIndex = 0x555555;
  // Corners (row offset, column offset) of triangles 0 and 1, diagonal bit clear then set.
  static constexpr u8 kCellCorners[2][2][3][2] = {
      {{{0, 0}, {0, 1}, {1, 0}}, {{1, 0}, {0, 1}, {1, 1}}},
      {{{0, 0}, {0, 1}, {1, 1}}, {{1, 0}, {0, 0}, {1, 1}}},
  };

  BT_DECLARE_ALIGNED_ALLOCATOR();

  TerrainShape(const CollisionHeightfieldGeometry* block, f32 heightScale, f32 rowScale, f32 columnScale,
               const Material* const* materials, u32 materialCount);
  ~TerrainShape() override;
  TerrainShape(const TerrainShape&) = delete;
  TerrainShape& operator=(const TerrainShape&) = delete;

  void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                           const btVector3& aabbMax) const override;
  // The terrain is scaled by its three scales only.
  void setLocalScaling(const btVector3&) override {}
  const btVector3& getLocalScaling() const override { return m_unitScaling; }
  void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
  const char* getName() const override { return "HEIGHTFIELD"; }

  void SetAllMaterials(const Material* material);
  // The material of triangle `triangle` (0 or 1) of the cell whose first sample is `cell`; null when
  // the sample names a material past the list or the cell is not in the grid.
  const Material* GetTriangleMaterial(u32 cell, u32 triangle) const;
  const Vector<const Material*>& Materials() const { return m_materials; }

  // Both faces of every triangle the segment passes; each accepted hit goes to the callback with the
  // world-space unit normal of the triangle (not turned towards the ray) and its fraction, and the
  // callback's answer becomes the closest fraction.
  void RayTest(const btVector3& rayFrom, const btVector3& rayTo, const btCollisionObject* object,
               const btTransform& transform, btCollisionWorld::RayResultCallback& callback) const;

  u32 Rows() const { return m_rows; }
  u32 Columns() const { return m_columns; }
  const CollisionHeightfieldGeometry* Block() const { return m_block; }
  // The three corners of a triangle in the shape's frame, in the order of kCellCorners.
  void GetTriangle(u32 row, u32 column, u32 triangle, btVector3 out[3]) const;

 private:
  f32 Height(u32 row, u32 column) const;
  u8 SampleByte(u32 index, u32 which) const;

  Vector<const Material*> m_materials;
  f32 m_heightScale;
  f32 m_rowScale;
  f32 m_columnScale;
  f32 m_invRowScale;
  f32 m_invColumnScale;
  const CollisionHeightfieldGeometry* m_block;
  u32 m_rows;
  u32 m_columns;
  btVector3 m_localMin;
  btVector3 m_localMax;
  btVector3 m_unitScaling{1, 1, 1};
};

namespace Physics {
// The query layer's terrain entry points (its ray and material hooks take these forms): a ray with
// world ends given as transforms against a terrain shape placed at `transform`, and the material of a
// hit's part and triangle.
void TerrainRayTest(const btCollisionShape* shape, const btTransform& from, const btTransform& to,
                    const btCollisionObject* object, const btTransform& transform,
                    btCollisionWorld::RayResultCallback& callback);
const Material* TerrainTriangleMaterial(const btCollisionShape* shape, i32 part, i32 triangle);
}  // namespace Physics
