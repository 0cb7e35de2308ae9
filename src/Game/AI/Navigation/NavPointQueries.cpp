// Point queries of the ground mesh: a straight way along the surface, a random reachable point near a
// place, the nearest acceptable place, an off-mesh link by its end points, and the tile centres on an
// arc. Failures are results; nothing is logged.
#include <DetourCommon.h>

#include <cmath>

#include "Core/Math/SharedRandom.h"
#include "Game/AI/Navigation/Navigation.h"

namespace navpoint_detail {
constexpr f32 kRayExtents[3] = {10.0f, 10.0f, 10.0f};
constexpr f32 kRandomExtents[3] = {50.0f, 50.0f, 50.0f};
constexpr i32 kMaxEndPolys = 4;
constexpr i32 kMaxTilesAt = NavMeshLayer::kMaxLayers;

f32 NavRandomFloat() { return SharedRandom::NextFloat(); }

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Near(const f32* a, const f32* b) {
  return std::fabs(a[0] - b[0]) < 0.001f && std::fabs(a[1] - b[1]) < 0.001f && std::fabs(a[2] - b[2]) < 0.001f;
}
// The tile grid cell of a world coordinate; far values are held inside the integer range.
i32 TileCell(f32 v, f32 origin, f32 size) {
  const f32 cell = std::floor((v - origin) / size);
  return static_cast<i32>(std::fmax(-1073741824.0f, std::fmin(1073741824.0f, cell)));
}
// The straight-way filters: reachable polygons, no high-cost ones, and no forbidden ones unless the
// cast starts in one.
struct RayFilters {
  dtQueryFilter fromForbidden;
  dtQueryFilter elsewhere;
  RayFilters() {
    NavRouteFilter rf;
    rf.includeFlags = NAV_POLY_REACHABLE;
    rf.excludeFlags = NAV_POLY_HIGH_COST;
    FillRouteAreaCosts(fromForbidden, rf);
    rf.excludeFlags = NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN;
    FillRouteAreaCosts(elsewhere, rf);
  }
};
}  // namespace navpoint_detail

using namespace navpoint_detail;

bool NavigationSystem::NavRaycast(ENavMeshType type, const Vec4& start, const Vec4& target, f32* hitFraction) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return true;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built()) return true;
  // The filter never changes between casts: built once, in its two forms (a start in a forbidden
  // polygon may leave it, any other never enters one), instead of a cost table filled per cast.
  static const RayFilters filters;
  const f32 s[3] = {start.x, start.y, start.z};
  const f32 t[3] = {target.x, target.y, target.z};
  const dtPolyRef startRef = layer.NearestPolygon(s, kRayExtents, filters.fromForbidden, nullptr, 3.0f, nullptr);
  if (!startRef) return true;
  dtPolyRef ends[kMaxEndPolys];
  const i32 endCount = layer.EquallyNearPolygons(t, kRayExtents, filters.fromForbidden, ends, kMaxEndPolys);
  if (endCount == 0) return true;
  u16 startFlags = 0;
  layer.NavMesh()->getPolyFlags(startRef, &startFlags);
  const dtQueryFilter& filter = (startFlags & NAV_POLY_FORBIDDEN) ? filters.fromForbidden : filters.elsewhere;
  NavQueryScratch& sc = layer.Scratch();
  dtRaycastHit hit;
  hit.path = sc.visited;
  hit.maxPath = NavQueryScratch::kMax;
  if (dtStatusFailed(layer.Query()->raycast(startRef, s, t, &filter, 0, &hit, 0))) return true;
  if (hitFraction) *hitFraction = hit.t;
  if (hit.t < 0.9999f) return true;
  if (hit.pathCount <= 0) return false;
  const dtPolyRef last = sc.visited[hit.pathCount - 1];
  for (i32 i = 0; i < endCount; ++i) {
    if (ends[i] == last) return false;
  }
  // The ray came out above or below the target, on another layer.
  return true;
}

bool NavigationSystem::FindRandomPointAround(ENavMeshType type, const Vec4& centre, f32 radius, Vec4& point,
                                             bool avoidCostly) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  // Script values reach here: a centre or radius that is not a number finds nothing.
  if (!layer.Built() || !Finite(centre) || !std::isfinite(radius)) return false;
  NavRouteFilter rf;
  rf.includeFlags = NAV_POLY_REACHABLE;
  rf.excludeFlags = avoidCostly ? (NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN) : 0;
  dtQueryFilter filter;
  FillRouteAreaCosts(filter, rf);
  f32 c[3] = {centre.x, centre.y, centre.z};
  f32 nearest[3];
  const dtPolyRef startRef = layer.NearestPolygon(c, kRandomExtents, filter, nullptr, 1.0f, nearest);
  if (startRef) dtVcopy(c, nearest);
  dtPolyRef found = 0;
  f32 p[3];
  if (dtStatusFailed(layer.Query()->findRandomPointAroundCircle(startRef, c, radius, &filter, NavRandomFloat, &found, p)))
    return false;
  point = Vec4(p[0], p[1], p[2], 1.0f);
  return true;
}

bool NavigationSystem::FindNearestPlace(ENavMeshType type, const Vec4& centre, const Vec4& halfExtents, Vec4* point,
                                        NavFilterCheck* check) {
  if (point) *point = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built() || !Finite(centre) || !Finite(halfExtents)) return false;
  NavPointFilter pf;
  pf.includeFlags = NAV_POLY_REACHABLE;
  pf.check = check;
  dtQueryFilter filter;
  FillRouteAreaCosts(filter, pf);
  const f32 c[3] = {centre.x, centre.y, centre.z};
  const f32 h[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
  f32 nearest[3];
  if (!layer.NearestPolygon(c, h, filter, &pf, 1.0f, nearest)) return false;
  if (point) *point = Vec4(nearest[0], nearest[1], nearest[2], 1.0f);
  return true;
}

bool NavigationSystem::FindOffMeshLink(ENavMeshType type, const Vec4& start, const Vec4& end, f32 radius,
                                       Vec4* startOut, Vec4* endOut) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built() || !Finite(start)) return false;
  const dtNavMesh* mesh = layer.NavMesh();
  const dtNavMeshParams* params = mesh->getParams();
  const i32 tx = TileCell(start.x, params->orig[0], params->tileWidth);
  const i32 tz = TileCell(start.z, params->orig[2], params->tileHeight);
  const dtMeshTile* tiles[kMaxTilesAt];
  const i32 n = mesh->getTilesAt(tx, tz, tiles, kMaxTilesAt);
  const f32 s[3] = {start.x, start.y, start.z};
  const f32 e[3] = {end.x, end.y, end.z};
  for (i32 t = 0; t < n; ++t) {
    const dtMeshTile* tile = tiles[t];
    for (i32 p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      if (poly.getType() != DT_POLYTYPE_OFFMESH_CONNECTION) continue;
      const i32 index = p - tile->header->offMeshBase;
      if (index < 0 || index >= tile->header->offMeshConCount) continue;
      const dtOffMeshConnection& con = tile->offMeshCons[index];
      if (!Near(&con.pos[0], s) || !Near(&con.pos[3], e) || con.rad != radius) continue;
      if (startOut && endOut) {
        const f32* a = &tile->verts[poly.verts[0] * 3];
        const f32* b = &tile->verts[poly.verts[1] * 3];
        *startOut = Vec4(a[0], a[1], a[2], 1.0f);
        *endOut = Vec4(b[0], b[1], b[2], 1.0f);
      }
      return true;
    }
  }
  return false;
}

void NavigationSystem::FindTilesCentersOnArc(ENavMeshType type, const Vec4& centre, const Vec4& direction, f32 radius,
                                             f32 angleDegrees, Vector<Vec4>& out) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return;
  NavMeshLayer& layer = *m_layers[type];
  // Script values: a radius that is not a positive number, or an angle that is not finite or more than a
  // full turn, would sample nothing sensible or without end.
  if (!layer.Built() || !Finite(centre) || !Finite(direction) || !(radius > 0.0f) || !std::isfinite(radius) ||
      !std::isfinite(angleDegrees) || std::fabs(angleDegrees) > 360.0f)
    return;
  const dtNavMesh* mesh = layer.NavMesh();
  const dtNavMeshParams* params = mesh->getParams();
  const f32 half = std::fmax(-1.0f, std::fmin(1.0f, (params->tileWidth + params->tileHeight) * 0.25f / radius));
  const f32 step = 2.0f * std::asin(half);
  const f32 angle = angleDegrees * (3.14159265358979f / 180.0f);
  if (!(step > 0.0f)) return;
  const i32 count = static_cast<i32>(std::floor(angle / step + 0.5f));
  const dtMeshTile* tiles[kMaxTilesAt];
  for (i32 i = 0; i < count; ++i) {
    const f32 theta = static_cast<f32>(i) * step - angle * 0.5f;
    const f32 c = std::cos(theta), sn = std::sin(theta);
    // The direction turned about the vertical axis (its length scales the radius).
    const f32 x = centre.x + radius * (direction.x * c + direction.z * sn);
    const f32 z = centre.z + radius * (-direction.x * sn + direction.z * c);
    const i32 tx = TileCell(x, params->orig[0], params->tileWidth);
    const i32 tz = TileCell(z, params->orig[2], params->tileHeight);
    const i32 n = mesh->getTilesAt(tx, tz, tiles, kMaxTilesAt);
    for (i32 t = 0; t < n; ++t) {
      const dtMeshHeader* h = tiles[t]->header;
      out.PushBack(Vec4((h->bmin[0] + h->bmax[0]) * 0.5f, (h->bmin[1] + h->bmax[1]) * 0.5f,
                        (h->bmin[2] + h->bmax[2]) * 0.5f, 0.0f));
    }
  }
}
