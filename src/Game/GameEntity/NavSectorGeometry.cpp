/*
 * Packs octree cells and helper points into sectors and does the geometry around them.
 * NavClassifyCell tests a cell against bound, size, exclusions and doors, and passes what is left
 * to MakeNavBoxSector, which stores its coordinates in units of the cell's own size.
 * NavAddHelperSectors works on an existing sector list, reusing sectors that hold a helper point
 * and appending point sectors for the rest. The cube size functions serve the limits that the
 * packed fields impose.
 */
#include "Game/GameEntity/NavSectorGeometry.h"

#include <cmath>

#include "Core/Base/Log.h"

namespace {

// The smallest n with 2^n >= v: 5 gives 3, while 0 and 1 give 0. The caller caps v at 2^62, so the
// shift stays below 64.
u32 CeilLog2(u64 v) {
  u32 n = 0;
  while ((1ull << n) < v) ++n;
  return n;
}

// Drops the fraction: 12 gives 3, while 0 and 1 give 0.
u32 FloorLog2(u64 v) {
  u32 n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

// For value 100 and unit 6 the quotient 16.67 becomes 17, then 32, and the result is 192. A
// quotient below 1 or NaN counts as 1 and returns the unit itself.
f32 RoundUpToPowerOfTwoMultiple(f32 value, f32 unit) {
  const f64 q = std::ceil(static_cast<f64>(value) / static_cast<f64>(unit));
  // Beyond 2^62 units the cube is refused anyway (NavCubeFits); keep the shift defined.
  const u64 whole = !(q >= 1.0) ? 1 : q > 4.0e18 ? (1ull << 62) : static_cast<u64>(q);
  return unit * static_cast<f32>(1ull << CeilLog2(whole));
}

bool NavCubeFits(f32 rootHalfSize, f32 minHalfSize) {
  const f64 cells = static_cast<f64>(rootHalfSize) / static_cast<f64>(minHalfSize);
  // Half sizes have the same ratio as full sizes, so 6144 over 6 is 1024 cells and just fits. The
  // negated comparison also refuses a NaN minimum.
  if (!(minHalfSize > 0.0f) || !std::isfinite(cells) || cells > kNavMaxCellsPerAxis) {
    CORE_LOG(LOG_ERROR,
             "NavMesh3d: a cube of half size %.3f holds more than %u cells of half size %.3f per axis; not generated",
             static_cast<f64>(rootHalfSize), kNavMaxCellsPerAxis, static_cast<f64>(minHalfSize));
    return false;
  }
  return true;
}

bool MakeNavBoxSector(const NavCube& cube, const Vec3& centre, f32 halfSize, bool door, NavSector& out) {
  const f32 c[3] = {centre.x, centre.y, centre.z};
  u32 cell[3];
  for (u32 k = 0; k < 3; ++k) {
    // Counts in cells of this size from the cube's low corner. With root 192 and half size 6, a
    // centre at 186 gives 31.5 and so cell 31; a true centre always falls at .5, which keeps
    // rounding errors away from the truncation.
    const f32 v = std::trunc((cube.rootHalfSize + c[k]) * 0.5f / halfSize);
    if (!(v >= 0.0f && v < static_cast<f32>(kNavMaxCellsPerAxis))) {
      CORE_LOG(LOG_ERROR, "NavMesh3d: cell at (%.3f, %.3f, %.3f) of half size %.3f is outside the 10-bit coordinates",
               static_cast<f64>(centre.x), static_cast<f64>(centre.y), static_cast<f64>(centre.z),
               static_cast<f64>(halfSize));
      return false;
    }
    cell[k] = static_cast<u32>(v);
  }
  // Rounded to the nearest whole number so that a slightly low quotient does not lose a level: 48
  // over 6 is 8, level 3.
  const f32 ratio = std::floor(halfSize / cube.minHalfSize + 0.5f);
  // 2^16 and beyond (or no ratio at all) cannot be told in the 4 level bits.
  const bool fits = ratio < 65536.0f;
  const u32 level = fits && ratio >= 1.0f ? FloorLog2(static_cast<u64>(ratio)) : 0;
  if (!fits || level > 15) {
    CORE_LOG(LOG_ERROR, "NavMesh3d: cell of half size %.3f is beyond the 16 levels", static_cast<f64>(halfSize));
    return false;
  }
  out.word0 = cell[0] | (cell[1] << 10) | (cell[2] << 20);
  // No portals yet. A level of at most 15 leaves bit 31 clear, which marks this as a box sector.
  out.word1 = kNavNoPortal | (level << 27);
  out.word2 = static_cast<u32>(door) << 24;
  return true;
}

NavSector MakeNavPointSector(u32 helperPoint, bool door) {
  NavSector s;
  // An index, not a position: the box can be decoded only when the cube's helperPoints holds the
  // point at this index.
  s.word0 = helperPoint;
  s.word1 = kNavNoPortal | (1u << 31);
  s.word2 = static_cast<u32>(door) << 24;
  return s;
}

NavCellResult NavClassifyCell(const NavCube& cube, const NavCellSettings& settings, const Vec3& c, f32 a,
                              const NavCellQueries& queries, NavSector& out) {
  const Vec3 ea(a, a, a);
  const Aabb exact{c - ea, c + ea};
  // The test box is a hair larger so that touching volumes count.
  const f32 s = (a + (settings.inflate ? cube.minHalfSize : 0.0f)) * 1.00001f + cube.rootHalfSize * 1.00001e-5f;
  // This grown box serves the exclusion query only; bound and door use the exact one. With a = 6,
  // minimum 6, inflation and root 192, s is about 12.002.
  const Vec3 es(s, s, s);
  const Aabb test{c - es, c + es};
  const Aabb& b = settings.bound;
  const bool outside = b.max.x < exact.min.x || exact.max.x < b.min.x || b.max.y < exact.min.y ||
                       exact.max.y < b.min.y || b.max.z < exact.min.z || exact.max.z < b.min.z;
  if (outside) return NavCellResult::Done;
  // The small tolerance lets a cell count as minimum-sized despite rounding; otherwise it would be
  // split once more.
  const bool done = a <= cube.minHalfSize * 1.00005f;
  const NavCellResult notHere = done ? NavCellResult::Done : NavCellResult::Subdivide;
  const bool inside = exact.min.x >= b.min.x && exact.max.x <= b.max.x && exact.min.y >= b.min.y &&
                      exact.max.y <= b.max.y && exact.min.z >= b.min.z && exact.max.z <= b.max.z;
  // A cell of exactly maxHalfSize passes: with a limit of 48, size 48 may become a sector and 96
  // may not.
  if (a >= settings.maxHalfSize * 1.00005f || !inside) return notHere;
  if (queries.excluded && queries.excluded(test, queries.context)) return notHere;
  const bool door = queries.door && queries.door(exact, queries.context);
  if (!done && door) return NavCellResult::Subdivide;
  // A cell that cannot be packed is finished, not split further.
  return MakeNavBoxSector(cube, c, a, door, out) ? NavCellResult::Sector : NavCellResult::Done;
}

Vec3 NavChainPortalPoint(const Vec3& from, const Aabb& to) {
  const Vec3 centre = (to.min + to.max) * 0.5f;
  const Vec3 v = centre - from;
  const f32 a[3] = {from.x, from.y, from.z}, d[3] = {v.x, v.y, v.z};
  const f32 lo[3] = {to.min.x, to.min.y, to.min.z}, hi[3] = {to.max.x, to.max.y, to.max.z};
  // Slabs along the segment from + t v, t in [0, 1]: the entering parameter is the largest of the
  // per-axis entries.
  f32 enter = 0.0f;
  for (u32 k = 0; k < 3; ++k) {
    if (a[k] >= lo[k] && a[k] <= hi[k]) continue;
    if (d[k] == 0.0f) return from;  // outside this slab and never entering it (degenerate box)
    const f32 t = ((a[k] < lo[k] ? lo[k] : hi[k]) - a[k]) / d[k];
    if (t > enter) enter = t;
  }
  // The last axis to be entered decides. From the origin to a box with x 4..8, y -2..6, z -2..2
  // the centre is (6, 2, 0), t is 4/6 and the crossing is (4, 1.33, 0). With no axis outside, t
  // stays 0 and `from` is returned.
  return from + v * std::fmin(enter, 1.0f);
}

u32 NavAddHelperSectors(const NavCube& cube, const NavHelperInput& input, Vector<NavSector>& sectors,
                        Vector<NavHelperPoint>& points, Vector<NavHelperChain>& chains) {
  points.Clear();
  chains.Clear();
  chains.Reserve(input.pathCount);
  // Point sectors find their boxes through the helper points' positions.
  Vector<Vec3> positions;
  NavCube withPoints = cube;
  withPoints.helperPoints = &positions;
  u32 made = 0;
  // Both lists grow together, because a point sector's stored index must find its position in
  // `positions`.
  auto record = [&](NavHelperChain& chain, u32 sector, const Vec3& at) {
    points.PushBack(NavHelperPoint{sector, at});
    positions.PushBack(at);
    ++chain.count;
  };
  for (u32 p = 0; p < input.pathCount; ++p) {
    const Vector<Vec3>* path = input.paths[p];
    // Such a path gets no chain, so chain numbers need not match path numbers.
    if (!path || path->Empty()) continue;
    NavHelperChain& chain = chains.EmplaceBack();
    chain.first = points.Size();
    for (const Vec3& q : *path) {
      // Starts at -1 for each chain, so a path beginning in the sector where the last one ended
      // still records it.
      const i64 prev = chain.count ? static_cast<i64>(points.Back().sector) : -1;
      const i32 s = input.worldToSector ? input.worldToSector(q, input.context) : -1;
      if (s >= 0) {
        if (s != prev)
          record(chain, static_cast<u32>(s), NavSectorBox(withPoints, sectors[static_cast<u32>(s)]).Centre());
        continue;
      }
      // Looks through the points of all paths so far, so chains can share a sector. With a minimum
      // half size of 6, a point 4 m from a point sector's centre falls in its box and makes no new
      // one.
      i64 held = -1;
      for (const NavHelperPoint& h : points)
        if (NavSectorBox(withPoints, sectors[h.sector]).Contains(q)) {
          held = h.sector;
          break;
        }
      if (held >= 0) {
        if (held != prev) {
          const u32 t = static_cast<u32>(held);
          record(chain, t, NavSectorBox(withPoints, sectors[t]).Centre());
        }
        continue;
      }
      const Vec3 e(cube.minHalfSize, cube.minHalfSize, cube.minHalfSize);
      const bool door = input.doorIn && input.doorIn(Aabb{q - e, q + e}, input.context);
      const u32 sector = sectors.Size();
      // points.Size() is the index that the record call below fills, so the two must stay
      // together.
      sectors.PushBack(MakeNavPointSector(points.Size(), door));
      record(chain, sector, q);
      ++made;
    }
  }
  return made;
}

void NavNeighbourGridCells(u32 gridDimension, u32 cell, i32 out[26]) {
  // Signed and wide, so that offsets of -1 and the cubed dimension do not wrap.
  const i64 n = gridDimension;
  const i64 total = n * n * n;
  const i64 i = n ? cell / (n * n) : 0, j = n ? (cell % (n * n)) / n : 0, k = n ? cell % n : 0;
  u32 slot = 0;
  for (i64 di = -1; di <= 1; ++di)
    for (i64 dj = -1; dj <= 1; ++dj)
      for (i64 dk = -1; dk <= 1; ++dk) {
        if (di == 0 && dj == 0 && dk == 0) continue;
        const i64 a = i + di, b = j + dj, c = k + dk;
        const i64 index = (a * n + b) * n + c;
        // Each axis is checked, since the index alone can look valid: for N = 4, cell 27 is (1, 2,
        // 3), and a step in k would give 28, which is really (1, 3, 0).
        const bool inside = a >= 0 && a < n && b >= 0 && b < n && c >= 0 && c < n && index < total;
        // Outside neighbours use up a slot too, so a slot stands for the same offset in every
        // cell.
        out[slot++] = inside ? static_cast<i32>(index) : -1;
      }
}

i32 NavFindLastDiffering(const u8* stack, u32 stackSize, i32 start, u8 mask, bool wanted) {
  for (i32 p = start; p >= 0; --p) {
    // A start beyond the stack is allowed; the search walks down to the first readable byte.
    if (static_cast<u32>(p) >= stackSize) continue;
    // For bytes 4, 0, 4, 4 with start 3, mask 4 and wanted true, positions 3 and 2 match and 1 is
    // returned.
    if (((stack[p] & mask) != 0) != wanted) return p;
  }
  return -1;
}
