/*
 * Answers box and ray queries on a heightfield by turning the query into a range of grid cells and
 * building their triangles from the block's samples on demand; no triangle is stored. CellRange
 * picks the cells, GetTriangle builds the corners and HeightsMeet drops triangles outside the
 * query's heights. Both queries name a triangle by its cell's first sample and its number, which
 * GetTriangleMaterial turns back into a material.
 */
#include "Engine/Physics/TerrainShape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Engine/Physics/CollisionModel.h"

namespace {

constexpr f32 kHorizontalSlack = 0.001f;
constexpr f32 kVerticalSlack = 0.01f;
constexpr f32 kShortestRaySq = 1.4210855e-14f;

// [lo, hi) cells of one axis under [minCoord, maxCoord], within the grid of `cells` cells.
void CellRange(f32 minCoord, f32 maxCoord, f32 boundsMax, f32 invScale, u32 cells, u32* lo, u32* hi) {
  // With a scale of 2, a box from 3 to 5 gives a = 1.4995 and b = 2.5005, so floor and ceil yield
  // [1, 3): cells 1 and 2.
  const f32 a = std::max(minCoord - kHorizontalSlack, 0.0f) * invScale;
  const f32 b = std::min(maxCoord + kHorizontalSlack, boundsMax) * invScale;
  // Clamped as floats first so that huge or non-finite boxes never reach the integer conversion.
  const f32 fa = std::floor(std::clamp(a, 0.0f, f32(cells)));
  const f32 fb = std::ceil(std::clamp(b, 0.0f, f32(cells)));
  // A box wholly outside the grid clamps to equal ends and gives an empty range. The negated test
  // also catches NaN, which would pass a plain fa >= fb check.
  if (!(fa < fb)) {
    *lo = *hi = 0;
    return;
  }
  *lo = static_cast<u32>(fa);
  *hi = std::min(static_cast<u32>(fb), cells);
}

// The triangle's lowest corner is not above `top` and its highest not below `bottom`.
bool HeightsMeet(const btVector3* tri, f32 bottom, f32 top) {
  return std::min({tri[0].y(), tri[1].y(), tri[2].y()}) <= top &&
         std::max({tri[0].y(), tri[1].y(), tri[2].y()}) >= bottom;
}

}  // namespace

TerrainShape::TerrainShape(const CollisionHeightfieldGeometry* block, f32 heightScale, f32 rowScale, f32 columnScale,
                           const Material* const* materials, u32 materialCount)
    : m_heightScale(heightScale),
      m_rowScale(rowScale),
      m_columnScale(columnScale),
      m_invRowScale(1.0f / rowScale),
      m_invColumnScale(1.0f / columnScale),
      m_block(block),
      m_rows(block->m_rows),
      m_columns(block->m_columns) {
  // An axis needs two samples to form one cell; the queries use m_rows - 1 and m_columns - 1 as
  // unsigned cell counts.
  CORE_CHECK(m_rows >= 2 && m_columns >= 2);
  m_shapeType = TERRAIN_SHAPE_PROXYTYPE;
  setUserIndex(kUserIndex);
  m_materials.Reserve(materialCount);
  for (u32 i = 0; i < materialCount; ++i) m_materials.PushBack(materials[i]);
  // The vertical bounds come from the sample format's range, not from the actual heights, so they
  // are usually looser than the terrain.
  const f32 extent = 32767.0f * heightScale;
  m_localMin.setValue(0.0f, -extent, 0.0f);
  m_localMax.setValue(f32(m_rows - 1) * rowScale, extent, f32(m_columns - 1) * columnScale);
  const_cast<CollisionHeightfieldGeometry*>(block)->m_instanceCount.fetch_add(1, std::memory_order_relaxed);
  block->m_model->AddReference();
}

TerrainShape::~TerrainShape() {
  // The count goes down first, since dropping the model's reference may free the block that holds
  // it.
  const_cast<CollisionHeightfieldGeometry*>(m_block)->m_instanceCount.fetch_sub(1, std::memory_order_relaxed);
  m_block->m_model->RemoveReference();
}

f32 TerrainShape::Height(u32 row, u32 column) const {
  i16 h;
  // A sample takes 4 bytes: a signed 16-bit height, then two single bytes. memcpy avoids relying
  // on the alignment of the byte array, and u64 keeps the offset from wrapping.
  memcpy(&h, m_block->m_samples + (u64(row) * m_columns + column) * 4, 2);
  return f32(h) * m_heightScale;
}

u8 TerrainShape::SampleByte(u32 index, u32 which) const { return m_block->m_samples[u64(index) * 4 + 2 + which]; }

void TerrainShape::GetTriangle(u32 row, u32 column, u32 triangle, btVector3 out[3]) const {
  // The top bit of the first byte after the height picks the cell's diagonal; GetTriangleMaterial
  // uses the low 7 bits of the same byte for triangle 0.
  const u32 diagonal = SampleByte(row * m_columns + column, 0) >> 7;
  for (u32 k = 0; k < 3; ++k) {
    const u32 r = row + kCellCorners[diagonal][triangle][k][0];
    const u32 c = column + kCellCorners[diagonal][triangle][k][1];
    out[k].setValue(f32(r) * m_rowScale, Height(r, c), f32(c) * m_columnScale);
  }
}

void TerrainShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
  btTransformAabb(m_localMin, m_localMax, getMargin(), t, aabbMin, aabbMax);
}

void TerrainShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                       const btVector3& aabbMax) const {
  u32 r0, r1, c0, c1;
  CellRange(aabbMin.x(), aabbMax.x(), m_localMax.x(), m_invRowScale, m_rows - 1, &r0, &r1);
  CellRange(aabbMin.z(), aabbMax.z(), m_localMax.z(), m_invColumnScale, m_columns - 1, &c0, &c1);
  const f32 top = aabbMax.y() + kVerticalSlack;
  const f32 bottom = aabbMin.y() - kVerticalSlack;
  btVector3 tri[3];
  for (u32 r = r0; r < r1; ++r) {
    for (u32 c = c0; c < c1; ++c) {
      for (u32 t = 0; t < 2; ++t) {
        GetTriangle(r, c, t, tri);
        if (!HeightsMeet(tri, bottom, top)) continue;
        // The part is a sample index, so the row stride is m_columns and not the cell count: with
        // 5 columns, cell (2, 3) is 2 * 5 + 3 = 13.
        callback->processTriangle(tri, static_cast<int>(r * m_columns + c), static_cast<int>(t));
      }
    }
  }
}

void TerrainShape::SetAllMaterials(const Material* material) {
  for (const Material*& m : m_materials) m = material;
}

const Material* TerrainShape::GetTriangleMaterial(u32 cell, u32 triangle) const {
  if (cell >= m_rows * m_columns || triangle > 1) return nullptr;
  // The mask removes the diagonal bit, which leaves indices 0 to 127.
  const u32 index = SampleByte(cell, triangle) & 0x7F;
  return index < m_materials.Size() ? m_materials[index] : nullptr;
}

void TerrainShape::RayTest(const btVector3& rayFrom, const btVector3& rayTo, const btCollisionObject* object,
                           const btTransform& transform, btCollisionWorld::RayResultCallback& callback) const {
  const btTransform inv = transform.inverse();
  const btVector3 from = inv(rayFrom);
  const btVector3 to = inv(rayTo);
  const btVector3 d = to - from;
  if (!(d.length2() >= kShortestRaySq)) return;  // also refuses non-finite ends

  // Slab clip against the bounds.
  f32 t0 = 0.0f, t1 = 1.0f;
  // Narrows [t0, t1] to the part of the segment inside the bounds. For bounds 0 to 10, from = -5
  // and d = 20, the axis gives 0.25 to 0.75. An axis without movement is only tested for lying
  // inside, as it would divide by zero.
  for (int axis = 0; axis < 3; ++axis) {
    const f32 lo = m_localMin[axis], hi = m_localMax[axis];
    if (d[axis] == 0.0f) {
      if (from[axis] < lo || from[axis] > hi) return;
      continue;
    }
    f32 a = (lo - from[axis]) / d[axis], b = (hi - from[axis]) / d[axis];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return;
  }

  const btVector3 p0 = from + d * t0, p1 = from + d * t1;
  u32 r0, r1;
  CellRange(std::min(p0.x(), p1.x()), std::max(p0.x(), p1.x()), m_localMax.x(), m_invRowScale, m_rows - 1, &r0, &r1);
  // Starting from the callback's fraction lets hits it already has on other objects rule out
  // farther triangles here.
  f32 closest = callback.m_closestHitFraction;
  btVector3 tri[3];
  for (u32 r = r0; r < r1; ++r) {
    // The part of the clipped segment over this row (widened), so only the columns it passes are tried.
    f32 s0 = t0, s1 = t1;
    if (d.x() != 0.0f) {
      f32 a = (f32(r) * m_rowScale - kHorizontalSlack - from.x()) / d.x();
      f32 b = (f32(r + 1) * m_rowScale + kHorizontalSlack - from.x()) / d.x();
      if (a > b) std::swap(a, b);
      s0 = std::max(s0, a);
      s1 = std::min(s1, b);
      if (s0 > s1) continue;
    }
    const btVector3 q0 = from + d * s0, q1 = from + d * s1;
    // Only the heights the segment has over this row count, which skips more triangles than its
    // full height range would.
    const f32 segLo = std::min(q0.y(), q1.y()) - kVerticalSlack, segHi = std::max(q0.y(), q1.y()) + kVerticalSlack;
    u32 c0, c1;
    CellRange(std::min(q0.z(), q1.z()), std::max(q0.z(), q1.z()), m_localMax.z(), m_invColumnScale, m_columns - 1, &c0,
              &c1);
    for (u32 c = c0; c < c1; ++c) {
      for (u32 t = 0; t < 2; ++t) {
        GetTriangle(r, c, t, tri);
        if (!HeightsMeet(tri, segLo, segHi)) continue;
        const btVector3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
        const f32 dFrom = n.dot(from - tri[0]);
        const f32 dTo = n.dot(to - tri[0]);
        // The ends must lie strictly on opposite sides of the plane, in either order, so both
        // faces are hit. A segment that lies in the plane or just touches it with an end is no
        // hit, and the division below never gets a zero divisor.
        if (dFrom * dTo >= 0.0f) continue;
        // The length of n cancels out, so it need not be normalised: dFrom = 3 and dTo = -1 give 3
        // / 4 = 0.75.
        const f32 f = dFrom / (dFrom - dTo);
        if (!(f < closest)) continue;
        const btVector3 point = from.lerp(to, f);
        // The three edge products add up to n.length2(), so this slack is relative to the
        // triangle's size. It keeps a ray through an edge shared by two triangles from slipping
        // between them through rounding.
        const f32 tolerance = -0.0001f * n.length2();
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const btVector3 a = tri[e] - point, b = tri[(e + 1) % 3] - point;
          inside = a.cross(b).dot(n) >= tolerance;
        }
        if (!inside) continue;
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = static_cast<int>(r * m_columns + c);
        info.m_triangleIndex = static_cast<int>(t);
        const btVector3 normal = transform.getBasis() * n.normalized();
        btCollisionWorld::LocalRayResult result(object, &info, normal, f);
        // The result points at info on this stack frame, so the callback must copy what it keeps.
        // The final true says that the normal is already in world space.
        closest = callback.addSingleResult(result, true);
      }
    }
  }
}

namespace Physics {

void TerrainRayTest(const btCollisionShape* shape, const btTransform& from, const btTransform& to,
                    const btCollisionObject* object, const btTransform& transform,
                    btCollisionWorld::RayResultCallback& callback) {
  // The cast below is unchecked, so both the shape type and the user index must match first.
  CORE_CHECK(shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE && shape->getUserIndex() == TerrainShape::kUserIndex);
  static_cast<const TerrainShape*>(shape)->RayTest(from.getOrigin(), to.getOrigin(), object, transform, callback);
}

const Material* TerrainTriangleMaterial(const btCollisionShape* shape, i32 part, i32 triangle) {
  // Other shapes get null here instead of a failed check. Negative numbers are refused before the
  // casts would turn them into large unsigned ones.
  if (!shape || shape->getShapeType() != TERRAIN_SHAPE_PROXYTYPE || part < 0 || triangle < 0) return nullptr;
  return static_cast<const TerrainShape*>(shape)->GetTriangleMaterial(static_cast<u32>(part),
                                                                      static_cast<u32>(triangle));
}

}  // namespace Physics
