/*
 * Turns a water area's outline and triangles into a flat grid mesh, and derives the values its
 * physics and splashes need. The mesh builder measures the bounds, picks a cell size that fits the
 * vertex limit, marks the cells each triangle touches and emits two triangles per marked cell.
 * Neighbouring cells share vertices through a lookup table. The remaining functions are
 * independent calculations that keep no state between calls.
 */
#include "Game/GameEntity/WaterSurface.h"

#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Game/GameEntity/AreaShape.h"

namespace {

// A position in cells from the grid's minimum corner, so the whole part of z is the row and that
// of x the column.
struct GridPoint {
  f32 x, z;
};

// The smallest and largest x of the edge a -> b over the rows [z0, z1], clamped to the edge's own
// z range.
void EdgeSpan(const GridPoint& a, const GridPoint& b, f32 z0, f32 z1, f32& lo, f32& hi) {
  const f32 za = std::fmin(a.z, b.z), zb = std::fmax(a.z, b.z);
  // An edge outside the rows leaves lo and hi alone. If all three edges miss, lo stays above hi
  // and the caller skips the row.
  if (zb < z0 || za > z1) return;
  auto xAt = [&](f32 z) {
    if (b.z == a.z) return a.x;
    // For an edge from (0, 0) to (4, 2), the row from 0 to 1 gives x from 0 to 2.
    z = std::fmin(std::fmax(z, za), zb);
    return a.x + (b.x - a.x) * (z - a.z) / (b.z - a.z);
  };
  for (f32 x : {xAt(z0), xAt(z1)}) {
    lo = std::fmin(lo, x);
    hi = std::fmax(hi, x);
  }
  // xAt returns only a.x for a level edge, so the other end is added here.
  if (b.z == a.z) {
    lo = std::fmin(lo, std::fmin(a.x, b.x));
    hi = std::fmax(hi, std::fmax(a.x, b.x));
  }
}

// In double precision, so that no size can overflow an integer before the cell is large enough.
f64 CellsFor(f32 length, f32 cell) { return std::ceil(static_cast<f64>(length) / static_cast<f64>(cell)); }

}  // namespace

bool BuildWaterSurfaceMesh(const AreaShape& area, f32 cellSize, StringView name, WaterSurfaceGrid& grid,
                           WaterSurfaceMesh& mesh) {
  mesh = WaterSurfaceMesh();
  grid = WaterSurfaceGrid();
  const Vector<Vec4>& v = area.Vertices();
  if (v.Empty() || area.Triangles().Empty()) return false;
  grid.height = v[0].y;
  grid.minX = grid.minZ = FLT_MAX;
  grid.maxX = grid.maxZ = -FLT_MAX;
  for (const Vec4& p : v) {
    grid.minX = std::fmin(grid.minX, p.x);
    grid.minZ = std::fmin(grid.minZ, p.z);
    grid.maxX = std::fmax(grid.maxX, p.x);
    grid.maxZ = std::fmax(grid.maxZ, p.z);
  }
  grid.width = grid.maxX - grid.minX;
  grid.depth = grid.maxZ - grid.minZ;
  // Written as a negated comparison so that a NaN cell size is refused too. A size of zero must
  // not get past this point, since doubling it below would leave it zero.
  if (!std::isfinite(grid.width) || !std::isfinite(grid.depth) || !std::isfinite(grid.height) || !(cellSize > 0.0f)) {
    CORE_LOG(LOG_ERROR, "WaterVolume '%.*s': the surface is not finite; no water surface", name.size(), name.data());
    return false;
  }
  // The count is cells plus one each way: 100 x 50 units with 10-unit cells need 11 x 6 = 66
  // vertices. Doubling continues until the full grid fits, even if fewer cells end up covered.
  f32 cell = cellSize;
  while ((CellsFor(grid.width, cell) + 1) * (CellsFor(grid.depth, cell) + 1) > kWaterMaxVertices) cell *= 2.0f;
  if (cell != cellSize)
    CORE_LOG(LOG_WARNING,
             "WaterVolume '%.*s': %.0f x %.0f is too large for %.0f-unit cells; the surface uses %.0f-unit cells",
             name.size(), name.data(), static_cast<f64>(grid.width), static_cast<f64>(grid.depth),
             static_cast<f64>(cellSize), static_cast<f64>(cell));
  mesh.cellSize = cell;
  const u32 nx = static_cast<u32>(CellsFor(grid.width, cell));
  const u32 nz = static_cast<u32>(CellsFor(grid.depth, cell));

  Vector<u8> covered;
  covered.Resize(nx * nz, 0);
  for (const AreaTriangle& t : area.Triangles()) {
    GridPoint g[3];
    for (u32 k = 0; k < 3; ++k) g[k] = {(t.corners[k].x - grid.minX) / cell, (t.corners[k].z - grid.minZ) / cell};
    // Three swaps sort the corners by z, so the first and last give the triangle's full row range.
    if (g[1].z < g[0].z) std::swap(g[0], g[1]);
    if (g[2].z < g[1].z) std::swap(g[1], g[2]);
    if (g[1].z < g[0].z) std::swap(g[0], g[1]);
    const i64 firstRow = static_cast<i64>(std::floor(g[0].z));
    const i64 lastRow = static_cast<i64>(std::floor(g[2].z));
    for (i64 row = firstRow; row <= lastRow; ++row) {
      // A corner exactly on the far border falls in row nz, one past the last.
      if (row < 0 || row >= static_cast<i64>(nz)) continue;
      const f32 z0 = static_cast<f32>(row), z1 = static_cast<f32>(row + 1);
      f32 lo = FLT_MAX, hi = -FLT_MAX;
      EdgeSpan(g[0], g[2], z0, z1, lo, hi);
      EdgeSpan(g[0], g[1], z0, z1, lo, hi);
      EdgeSpan(g[1], g[2], z0, z1, lo, hi);
      if (lo > hi) continue;
      // Both end columns are included, so a cell the triangle only partly covers is still marked
      // and the mesh can reach beyond the outline.
      const i64 c0 = static_cast<i64>(lo), c1 = static_cast<i64>(hi);
      for (i64 c = c0 < 0 ? 0 : c0; c <= c1 && c < static_cast<i64>(nx); ++c)
        covered[static_cast<u32>(row) * nx + static_cast<u32>(c)] = 1;
    }
  }

  // One entry per grid corner, -1 until a marked cell first uses it. Rows are nx + 1 wide here,
  // not nx as in the coverage table.
  Vector<i32> vertexOf;
  vertexOf.Resize((nx + 1) * (nz + 1), -1);
  auto vertex = [&](u32 column, u32 row) -> u16 {
    i32& slot = vertexOf[row * (nx + 1) + column];
    if (slot < 0) {
      slot = static_cast<i32>(mesh.vertices.Size());
      mesh.vertices.PushBack(Vec4(grid.minX + static_cast<f32>(column) * cell, grid.height,
                                  grid.minZ + static_cast<f32>(row) * cell, 0.0f));
    }
    return static_cast<u16>(slot);
  };
  for (u32 row = 0; row < nz; ++row) {
    for (u32 column = 0; column < nx; ++column) {
      if (!covered[row * nx + column]) continue;
      const u16 c1 = vertex(column, row), c2 = vertex(column + 1, row), c3 = vertex(column, row + 1),
                c4 = vertex(column + 1, row + 1);
      // Both triangles share the diagonal c2-c3 and wind the same way; changing the order of one
      // would turn its face over.
      for (u16 i : {c2, c3, c1, c3, c2, c4}) mesh.indices.PushBack(i);
      mesh.triangleCount += 2;
    }
  }
  mesh.vertexCount = mesh.vertices.Size();
  return true;
}

// With the surface at 10 and a default depth of 3, layered water gives 6.9; legacy water gives the
// surface height itself.
f32 WaterPhysicsBottomHeight(const AreaShape& area, f32 entityY, bool legacyWater, f32 waterDefaultDepth) {
  const f32 surface = area.Vertices().Empty() ? entityY : area.Vertices()[0].y;
  return legacyWater ? surface : surface - waterDefaultDepth - 0.1f;
}

// Moves each corner into the entity's local space by undoing position, rotation and scale in that
// order, and adds a second point below it along world up. Points are appended to the output, which
// a refused scale leaves unchanged.
bool BuildWaterHullPoints(const Vector<Vec4>& piece, f32 h, f32 depth, const Transform& entity, StringView name,
                          Vector<Vec3>& out) {
  const Vec3& s = entity.scale;
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) {
    CORE_LOG(LOG_ERROR, "WaterVolume '%.*s': scale (%g, %g, %g) has a zero or non-finite component; no water physics",
             name.size(), name.data(), static_cast<f64>(s.x), static_cast<f64>(s.y), static_cast<f64>(s.z));
    return false;
  }
  const Vec3 up = entity.rotation.InverseRotate(Vec3(0.0f, 1.0f, 0.0f));
  for (const Vec4& p : piece) {
    const Vec3 a = entity.rotation.InverseRotate(Vec3(p.x, h, p.z) - entity.position);
    const Vec3 local(a.x / s.x, a.y / s.y, a.z / s.z);
    out.PushBack(local);
    out.PushBack(local - up * depth);
  }
  return true;
}

const char* WaterMaterialName(i32 waterType) {
  switch (waterType) {
    case 0: return "Water";
    case 1: return "Acid";
    case 2: return "WaterRusty";
    default: return "";
  }
}

// A third of the box diagonal, limited to 0 to 1: a diagonal of 1.5 gives 0.5, and 3 or more gives
// 1.
f32 WaterSplashStrength(const Aabb& localBounds) {
  const f32 s = (localBounds.max - localBounds.min).Length() / 3.0f;
  return s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
}

// The factor turns km/h into m/s, so a threshold of 36 means about 10. Rising and falling count
// alike.
bool WaterCarSplashes(f32 verticalSpeed, f32 thresholdKmh) {
  return std::fabs(verticalSpeed) > thresholdKmh * 0.2777778f;
}
