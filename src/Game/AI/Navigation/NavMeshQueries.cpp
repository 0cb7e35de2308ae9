/*
 * Answers gameplay questions about a Detour mesh: the nearest point on an acceptable polygon, the
 * length of the way between two places, and the tiles an arc meets. The point and distance queries
 * search through StandardFilter; FindNearestPoint then has NearestPassing apply the caller's
 * AreaFilter to each batch of polygons the library reports. GetDistance works in stages, snapping
 * both ends to the mesh, finding the polygon corridor and pulling it straight, and gives up at the
 * first stage that fails. The arc search works on the tile grid alone and applies no polygon
 * filter.
 */
#include "Game/AI/Navigation/NavMeshQueries.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstring>

#include "Core/Math/Finite.h"

namespace {
struct AreaName {
  const char* name;
  u32 flag;
};
// Past "Default", each flag is an area bit shifted left by one, as AreaFlags does it: area bit 16
// becomes 32, "NoSpawnArea".
constexpr AreaName kAreaNames[] = {{"Default", 1},       {"Connection", 2},     {"Water", 4},
                                   {"HighCostArea", 8}, {"ForbiddenArea", 16}, {"NoSpawnArea", 32}};
constexpr f32 kDistanceExtents[3] = {10.0f, 10.0f, 10.0f};
constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kMaxCell = 1e6f;

// Area costs stay at the library's default of 1, so path searches weigh distance alone and do not
// avoid high-cost areas.
dtQueryFilter StandardFilter() {
  dtQueryFilter f;
  f.setIncludeFlags(NavMeshQueries::kStandardIncludeFlags);
  f.setExcludeFlags(0);
  return f;
}

// Keeps the nearest polygon of every batch the library's box query hands over.
class NearestPassing final : public dtPolyQuery {
 public:
  NearestPassing(const dtNavMeshQuery& query, const NavMeshQueries::AreaFilter& filter, const f32* pos)
      : m_query(query), m_filter(filter), m_pos(pos) {}
  void process(const dtMeshTile* tile, dtPoly** polys, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      // Tested before the distance, so a nearer polygon that fails the filter cannot hide a
      // farther one that passes.
      if (!m_filter.Passes(polys[i]->getArea())) continue;
      (void)tile;
      f32 closest[3];
      bool over = false;
      if (dtStatusFailed(m_query.closestPointOnPoly(refs[i], m_pos, closest, &over))) continue;
      const f32 d = dtVdistSqr(closest, m_pos);
      // The best result carries over from batch to batch. m_best is a squared distance and means
      // nothing until m_found is set; on a tie the first polygon stays.
      if (m_found && d >= m_best) continue;
      m_found = true;
      m_best = d;
      dtVcopy(m_point, closest);
    }
  }
  bool m_found = false;
  f32 m_best = 0.0f;
  f32 m_point[3] = {};

 private:
  const dtNavMeshQuery& m_query;
  const NavMeshQueries::AreaFilter& m_filter;
  // Borrowed, like the two references: the position array must outlive the query.
  const f32* m_pos;
};
}  // namespace

namespace NavMeshQueries {

u32 AreaFlagByName(const char* name) {
  if (!name) return 0;
  for (const AreaName& a : kAreaNames)
    if (std::strcmp(a.name, name) == 0) return a.flag;
  return 0;
}

bool AreaFilter::Passes(u8 area) const {
  switch (kind) {
    case kAny: return true;
    // Tests the raw area bit (16), not the shifted flag (32) that include and exclude use.
    case kNoSpawnArea: return (area & kNoSpawnAreaBit) == 0;
    case kIncludeExclude: {
      const u32 flags = AreaFlags(area);
      // One included flag is enough and one excluded flag rejects. Area 6 gives flags 12, so
      // include 4 passes it unless exclude holds 4 or 8. An include of 0 passes nothing.
      return (flags & include) != 0 && (flags & exclude) == 0;
    }
  }
  return true;
}

bool FindNearestPoint(const dtNavMesh& mesh, const dtNavMeshQuery& query, const Vec3& pos, const Vec3& halfExtents,
                      const AreaFilter& filter, Vec3& out) {
  (void)mesh;
  if (!IsFinite(pos) || !IsFinite(halfExtents)) return false;
  const f32 p[3] = {pos.x, pos.y, pos.z};
  // A negative half-extent would turn the box inside out, so only its size counts.
  const f32 h[3] = {std::fabs(halfExtents.x), std::fabs(halfExtents.y), std::fabs(halfExtents.z)};
  const dtQueryFilter standard = StandardFilter();
  NearestPassing nearest(query, filter, p);
  // A successful search may still have met no passing polygon, hence the second test; out is left
  // untouched on failure.
  if (dtStatusFailed(query.queryPolygons(p, h, &standard, &nearest)) || !nearest.m_found) return false;
  out = Vec3(nearest.m_point[0], nearest.m_point[1], nearest.m_point[2]);
  return true;
}

bool GetDistance(const dtNavMeshQuery& query, const Vec3& from, const Vec3& to, i32 straightPathOptions,
                 f32& distance) {
  // Stays -1 on every failing return, so a caller can tell failure from a true length of 0.
  distance = -1.0f;
  if (!IsFinite(from) || !IsFinite(to)) return false;
  const dtQueryFilter standard = StandardFilter();
  const f32 a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
  f32 na[3], nb[3];
  dtPolyRef startRef = 0, endRef = 0;
  // The library reports success even when the box holds no polygon; only a zero reference tells.
  if (dtStatusFailed(query.findNearestPoly(a, kDistanceExtents, &standard, &startRef, na)) || !startRef) return false;
  if (dtStatusFailed(query.findNearestPoly(b, kDistanceExtents, &standard, &endRef, nb)) || !endRef) return false;
  dtPolyRef path[kMaxPathPolys];
  int pathCount = 0;
  // When the target can't be reached, findPath still succeeds with a path to the closest polygon
  // it found, so the last polygon must be compared with endRef.
  if (dtStatusFailed(query.findPath(startRef, endRef, na, nb, &standard, path, &pathCount, kMaxPathPolys)) ||
      pathCount == 0 || path[pathCount - 1] != endRef)
    return false;
  f32 points[kMaxPathPolys * 3];
  int pointCount = 0;
  if (dtStatusFailed(query.findStraightPath(na, nb, path, pathCount, points, nullptr, nullptr, &pointCount,
                                            kMaxPathPolys, straightPathOptions)))
    return false;
  f32 sum = 0.0f;
  // Measured between the snapped points na and nb; the gaps from there to `from` and `to` are not
  // counted.
  for (int i = 1; i < pointCount; ++i) sum += dtVdist(&points[(i - 1) * 3], &points[i * 3]);
  distance = sum;
  return true;
}

void FindTilesCentersOnArc(const dtNavMesh& mesh, const Vec3& centre, const Vec3& dir, f32 radius, f32 angleDegrees,
                           Vector<Vec3>& out) {
  if (!IsFinite(centre) || !IsFinite(dir) || !std::isfinite(radius) || !std::isfinite(angleDegrees)) return;
  const dtNavMeshParams* params = mesh.getParams();
  const f32 tileWidth = params ? params->tileWidth : 0.0f;
  // A null params gives a width of 0 and returns here, before tileHeight is read.
  if (!(tileWidth > 0.0f) || !(params->tileHeight > 0.0f)) return;
  radius = std::fabs(radius);
  f32 span = std::fabs(angleDegrees);
  if (span > 360.0f) span = 360.0f;
  const f32 spanRad = span * (kPi / 180.0f);
  // One sample per tile width of arc; a point-sized arc is its centre.
  u32 samples = 1;
  if (radius > 0.0f && spanRad > 0.0f) {
    // Compared as f64 before the cast, since a huge radius would not fit a u32. Radius 100, 90
    // degrees and tile width 32 give 157.08 / 32 = 4.9, so 5 steps and 6 samples, both arc ends
    // included.
    const f64 steps = std::ceil(static_cast<f64>(spanRad) * radius / tileWidth);
    samples = steps >= kMaxArcSamples ? kMaxArcSamples : static_cast<u32>(steps) + 1;
  }
  // Measured from +z towards +x, which is why the samples below use sin for x and cos for z. A
  // direction with no horizontal part counts as +z.
  const f32 heading = (dir.x == 0.0f && dir.z == 0.0f) ? 0.0f : std::atan2(dir.x, dir.z);
  const f32 first = heading - 0.5f * spanRad;
  const f32 step = samples > 1 ? spanRad / static_cast<f32>(samples - 1) : 0.0f;
  constexpr int kMaxTilesAtCell = 32;
  const dtMeshTile* tiles[kMaxTilesAtCell];
  Vector<const dtMeshTile*> seen;
  for (u32 i = 0; i < samples; ++i) {
    const f32 a = first + step * static_cast<f32>(i);
    const f32 p[3] = {centre.x + std::sin(a) * radius, centre.y, centre.z + std::cos(a) * radius};
    // Far outside any tile grid the library's cell index would not fit an int.
    const f32 cellX = (p[0] - params->orig[0]) / tileWidth, cellZ = (p[2] - params->orig[2]) / params->tileHeight;
    // Written as a negated "less than" so that a NaN cell is skipped too.
    if (!(std::fabs(cellX) < kMaxCell) || !(std::fabs(cellZ) < kMaxCell)) continue;
    int tx = 0, ty = 0;
    mesh.calcTileLoc(p, &tx, &ty);
    const int n = mesh.getTilesAt(tx, ty, tiles, kMaxTilesAtCell);
    for (int t = 0; t < n; ++t) {
      const dtMeshTile* tile = tiles[t];
      if (!tile || !tile->header) continue;
      bool known = false;
      // Neighbouring samples often share a cell, and a full circle ends where it began. Only this
      // call's tiles are compared, not what out already held.
      for (const dtMeshTile* s : seen) known |= s == tile;
      if (known) continue;
      seen.PushBack(tile);
      const f32* lo = tile->header->bmin;
      const f32* hi = tile->header->bmax;
      out.PushBack(Vec3(0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])));
    }
  }
}

}  // namespace NavMeshQueries
