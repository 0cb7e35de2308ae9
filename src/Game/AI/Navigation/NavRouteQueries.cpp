// Route and distance queries of the ground mesh: a route between two points, a walk away from a point,
// the length of a route, and the sideways shift of a wide link's crossing. Every query overwrites its
// layer's scratch; routes belong to the caller.
#include <DetourCommon.h>
#include <DetourNode.h>

#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Game/AI/Navigation/Navigation.h"

namespace navroute_detail {

// Search extents for snapping a point to a polygon. The end is sought much further up and down, 70
// against 10, so a goal well above or below the mesh can still find ground.
constexpr f32 kStartExtents[3] = {10.0f, 10.0f, 10.0f};
constexpr f32 kEndExtents[3] = {15.0f, 70.0f, 15.0f};
constexpr f32 kAnyStartExtents[3] = {2.0f, 10.0f, 2.0f};
// Waypoint flags, combined as bits. A route is stored end first, so kBeforeLink sits on the
// waypoint added just before a link start, which is the one reached after crossing the link.
constexpr u32 kCornerOnMesh = 0x40;
constexpr u32 kLinkStart = 0x04;
constexpr u32 kBeforeLink = 0x10;
constexpr u32 kLinkCorner = 0x48;
constexpr u32 kFinal = 0x02;
// Bounds the walk of BuildAnyRoute. Backing out of a dead end releases the polygons tried from it,
// so the same ground can be walked again in a great many orders.
constexpr u32 kMaxWalkSteps = 1u << 20;

inline Vec4 At(const f32* p) { return Vec4(p[0], p[1], p[2], 1.0f); }
inline f32 Dist(const f32* a, const f32* b) { return dtVdist(a, b); }

// The mid point of the edge between a polygon and the neighbour of one of its links (the part of the
// edge the link covers on a tile border; the link's end point for an off-mesh connection).
void LinkMidPoint(const dtNavMesh* mesh, const dtMeshTile* tile, const dtPoly* poly, const dtLink& link, f32* mid) {
  const dtMeshTile* toTile = nullptr;
  const dtPoly* toPoly = nullptr;
  mesh->getTileAndPolyByRefUnsafe(link.ref, &toTile, &toPoly);
  if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) {
    dtVcopy(mid, &tile->verts[poly->verts[link.edge] * 3]);
    return;
  }
  if (toPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) {
    // From ground onto a connection the library stores no usable edge number in the link. The
    // connection's own link back to this polygon tells which of its end points touches it.
    for (u32 l = toPoly->firstLink; l != DT_NULL_LINK; l = toTile->links[l].next) {
      if (toTile->links[l].ref != 0 && mesh->decodePolyIdPoly(toTile->links[l].ref) ==
                                           static_cast<u32>(poly - tile->polys)) {
        dtVcopy(mid, &toTile->verts[toPoly->verts[toTile->links[l].edge] * 3]);
        return;
      }
    }
  }
  const f32* v0 = &tile->verts[poly->verts[link.edge] * 3];
  const f32* v1 = &tile->verts[poly->verts[(link.edge + 1) % poly->vertCount] * 3];
  // On a tile border bmin and bmax hold the shared part of the edge in 255ths. With bmin 51 and
  // bmax 153 the part runs from 0.2 to 0.6 of the edge, so the mid point lies at 0.4.
  if (link.side != 0xFF && (link.bmin != 0 || link.bmax != 255)) {
    const f32 s = 1.0f / 255.0f;
    f32 left[3], right[3];
    dtVlerp(left, v0, v1, link.bmin * s);
    dtVlerp(right, v0, v1, link.bmax * s);
    dtVlerp(mid, left, right, 0.5f);
    return;
  }
  dtVlerp(mid, v0, v1, 0.5f);
}

void Centroid(const dtMeshTile* tile, const dtPoly* poly, f32* out) {
  out[0] = out[1] = out[2] = 0.0f;
  for (u32 i = 0; i < poly->vertCount; ++i) dtVadd(out, out, &tile->verts[poly->verts[i] * 3]);
  if (poly->vertCount) dtVscale(out, out, 1.0f / static_cast<f32>(poly->vertCount));
}

// The polygon a corner lies on: the library's own per corner, and the corridor's last for the end
// corner, which the library leaves without one.
dtPolyRef CornerPolygon(const NavQueryScratch& sc, i32 i) {
  if (sc.cornerRefs[i] || sc.corridorCount <= 0) return sc.cornerRefs[i];
  return sc.corridor[sc.corridorCount - 1];
}

}  // namespace navroute_detail

using namespace navroute_detail;

void NavigationSystem::EndQueryTimer(i32 label, const char* name, bool found, f64 figure, bool integer) {
  m_context.Stop(label);
  if (AI_NavMesh_LogTimers.Int() != 0) {
    const f64 ms = m_context.Accumulated(label);
    const char* word = found ? (integer ? "Found" : "found") : "Failed";
    if (integer)
      m_context.log(RC_LOG_PROGRESS, "%s: %s in %fms [%d]", name, word, ms, static_cast<i32>(figure));
    else
      m_context.log(RC_LOG_PROGRESS, "%s: %s in %fms [%.2f]", name, word, ms, figure);
  }
  m_context.ClearAccumulated(label);
}

// Appends to what the route already holds, end first and start last, so the next waypoint to drive
// to is at the back. Both points are snapped to polygons, a corridor is found between them,
// straightened into corners, and these are copied in reverse. An unreachable goal still gives a
// route, to the nearest place found.
bool NavigationSystem::BuildRoute(ENavMeshType type, const Vec4& start, const Vec4& end, NavRoute& route,
                                  const Vec4& heading, bool appendExactEnd, bool allowLinks) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built()) return false;
  m_context.Start(NAV_TIMER_BUILD_ROUTE);
  const bool found = [&] {
    NavRouteFilter rf;
    rf.includeFlags = NAV_POLY_REACHABLE;
    rf.centre = start;
    // The heading carries a direction and, by its length, the radius round the start. A heading of
    // (3, 0, 4) gives a squared radius of 25 and the direction (0.6, 0, 0.8). A length of 0.1 or
    // less, or a start exactly at the origin, switches it off.
    const f32 h2 = heading.x * heading.x + heading.y * heading.y + heading.z * heading.z;
    rf.radiusSq = h2;
    rf.enabled = !(start.x == 0.0f && start.y == 0.0f && start.z == 0.0f) && h2 > 0.01f;
    if (rf.enabled) {
      const f32 inv = 1.0f / std::sqrt(h2);
      rf.direction = Vec4(heading.x * inv, heading.y * inv, heading.z * inv, 0.0f);
    }
    dtQueryFilter filter;
    FillRouteAreaCosts(filter, rf);
    const f32 s[3] = {start.x, start.y, start.z};
    f32 e[3] = {end.x, end.y, end.z};
    f32 sNear[3], eNear[3];
    const dtPolyRef startRef = layer.NearestPolygon(s, kStartExtents, filter, nullptr, 3.0f, sNear);
    const dtPolyRef endRef = layer.NearestPolygon(e, kEndExtents, filter, nullptr, 3.0f, eNear);
    if (!startRef || !endRef) return false;
    u16 startFlags = 0;
    layer.NavMesh()->getPolyFlags(startRef, &startFlags);
    // A start on forbidden ground must be able to drive off it, so forbidden polygons are shut out
    // here only when the start is not on one.
    if (!(startFlags & NAV_POLY_FORBIDDEN)) rf.excludeFlags |= NAV_POLY_FORBIDDEN;
    if (!allowLinks) rf.excludeFlags |= NAV_POLY_LINK_RETURN;
    // The flags go into both filters: the library's search reads this one, FindHeadingPath reads
    // rf.
    filter.setExcludeFlags(rf.excludeFlags);
    NavQueryScratch& sc = layer.Scratch();
    sc.cornerCount = 0;
    const dtStatus path = rf.enabled ? FindHeadingPath(layer, rf, filter, startRef, endRef, s, e)
                                     : layer.Query()->findPath(startRef, endRef, s, e, &filter, sc.corridor,
                                                               &sc.corridorCount, NavQueryScratch::kMax);
    if (dtStatusFailed(path) || sc.corridorCount <= 0) return false;
    // The corridor stops short of the end polygon when that cannot be reached or the buffer is
    // full. The working end then moves onto the last polygon, while the caller's own end stays
    // available for appendExactEnd.
    if (sc.corridor[sc.corridorCount - 1] != endRef) {
      f32 moved[3];
      if (dtStatusSucceed(layer.Query()->closestPointOnPoly(sc.corridor[sc.corridorCount - 1], e, moved, nullptr)))
        dtVcopy(e, moved);
    }
    if (dtStatusFailed(layer.Query()->findStraightPath(s, e, sc.corridor, sc.corridorCount, sc.corners, sc.cornerFlags,
                                                       sc.cornerRefs, &sc.cornerCount, NavQueryScratch::kMax,
                                                       DT_STRAIGHTPATH_ALL_CROSSINGS))) {
      sc.cornerCount = 0;
      return false;
    }
    // First write to the route: the failures above leave it as the caller passed it.
    route.SetNavMeshType(static_cast<u32>(type));
    const u32 first = route.Size();
    // Added before the corners, so it becomes the far end of the route. It is left out when the
    // last corner already lies within 0.001 of it on each axis.
    if (appendExactEnd) {
      const f32* last = sc.cornerCount > 0 ? &sc.corners[(sc.cornerCount - 1) * 3] : nullptr;
      if (!last || std::fabs(end.x - last[0]) >= 0.001f || std::fabs(end.y - last[1]) >= 0.001f ||
          std::fabs(end.z - last[2]) >= 0.001f)
        route.Add(Vec4(end.x, end.y, end.z, 1.0f), 0, 0);
    }
    for (i32 i = sc.cornerCount - 1; i >= 0; --i) {
      const f32* c = &sc.corners[i * 3];
      const bool link = (sc.cornerFlags[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) != 0;
      // The corners are read backwards, so the waypoint already added is the far side of this
      // link. A link start with nothing added before it by this query has no far side to mark.
      if (link) {
        if (route.Size() > first) {
          route.Back().flags |= kBeforeLink;
          if (allowLinks) {
            // The extra corner squares off a link between two heights: up and then across, or
            // across and then down. From (0, 0, 0) to (4, 3, 0) it is (0, 3, 0); from (0, 3, 0) to
            // (4, 0, 0) it is (4, 3, 0). At equal heights it lies halfway.
            const Vec4 far = route.Back().position;
            Vec4 extra;
            if (far.y == c[1])
              extra = Vec4((c[0] + far.x) * 0.5f, c[1], (c[2] + far.z) * 0.5f, 1.0f);
            else if (far.y > c[1])
              extra = Vec4(c[0], far.y, c[2], 1.0f);
            else
              extra = Vec4(far.x, c[1], far.z, 1.0f);
            route.Add(extra, kLinkCorner, 0);
          }
        }
      }
      route.Add(At(c), link ? (kCornerOnMesh | kLinkStart) : kCornerOnMesh, CornerPolygon(sc, i));
    }
    if (route.Size() > first) route.At(first).flags |= kFinal;
    return true;
  }();
  EndQueryTimer(NAV_TIMER_BUILD_ROUTE, "BuildRoute", found, route.Size(), true);
  return found;
}

// A* over the layer's node pool with the route filter's costs, which the library's search cannot take
// (its filter is not virtual as packaged): the heading makes steps near the start that go its way
// cheaper. Fills the corridor like the library's search, partial paths included.
dtStatus NavigationSystem::FindHeadingPath(NavMeshLayer& layer, const NavRouteFilter& rf, const dtQueryFilter& filter,
                                           dtPolyRef startRef, dtPolyRef endRef, const f32* s, const f32* e) {
  NavQueryScratch& sc = layer.Scratch();
  sc.corridorCount = 0;
  const dtNavMesh* mesh = layer.NavMesh();
  dtNodePool* pool = layer.Query()->getNodePool();
  dtNodeQueue& open = m_openList;
  pool->clear();
  open.clear();
  constexpr f32 kHeuristic = 0.999f;
  dtNode* startNode = pool->getNode(startRef);
  dtVcopy(startNode->pos, s);
  // Pool indices begin at one, so zero stands for no parent and ends the chain walks below.
  startNode->pidx = 0;
  startNode->cost = 0;
  startNode->total = dtVdist(s, e) * kHeuristic;
  startNode->flags = DT_NODE_OPEN;
  open.push(startNode);
  dtNode* best = startNode;
  f32 bestH = startNode->total;
  bool outOfNodes = false;
  while (!open.empty()) {
    dtNode* node = open.pop();
    node->flags &= ~DT_NODE_OPEN;
    node->flags |= DT_NODE_CLOSED;
    if (node->id == endRef) {
      best = node;
      break;
    }
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    mesh->getTileAndPolyByRefUnsafe(node->id, &tile, &poly);
    const dtPolyRef parentRef = node->pidx ? pool->getNodeAtIdx(node->pidx)->id : 0;
    for (u32 l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
      const dtLink& link = tile->links[l];
      const dtPolyRef nref = link.ref;
      if (!nref || nref == parentRef) continue;
      const dtMeshTile* ntile = nullptr;
      const dtPoly* npoly = nullptr;
      mesh->getTileAndPolyByRefUnsafe(nref, &ntile, &npoly);
      if (!rf.Passes(ntile, npoly)) continue;
      // One polygon may have several nodes, one for each border side it is entered over, as the
      // entry points differ. Border sides 0 to 7 become 0 to 3; links inside a tile use 0.
      const u8 side = link.side == 0xFF ? 0 : static_cast<u8>(link.side >> 1);
      dtNode* next = pool->getNode(nref, side);
      if (!next) {
        outOfNodes = true;
        continue;
      }
      if (next->flags == 0) LinkMidPoint(mesh, tile, poly, link, next->pos);
      f32 cost = node->cost + rf.Cost(node->pos, next->pos, poly->getArea());
      f32 h = 0.0f;
      // On the end polygon the last leg to the end point is added as real cost and the estimate
      // becomes zero, which beats any estimate above zero in the test for the best node below.
      if (nref == endRef) cost += rf.Cost(next->pos, e, npoly->getArea());
      else h = dtVdist(next->pos, e) * kHeuristic;
      const f32 total = cost + h;
      if ((next->flags & (DT_NODE_OPEN | DT_NODE_CLOSED)) && total >= next->total) continue;
      next->pidx = pool->getNodeIdx(node);
      next->flags &= ~DT_NODE_CLOSED;
      next->cost = cost;
      next->total = total;
      if (next->flags & DT_NODE_OPEN) {
        open.modify(next);
      } else {
        next->flags |= DT_NODE_OPEN;
        open.push(next);
      }
      if (h < bestH) {
        bestH = h;
        best = next;
      }
    }
  }
  // The chain from the start to the best node (the end, or the nearest to it), start first.
  i32 length = 0;
  for (dtNode* n = best; n; n = n->pidx ? pool->getNodeAtIdx(n->pidx) : nullptr) ++length;
  // The chain is walked from its far end, so one too long for the corridor loses its far nodes.
  // With 10 nodes and room for 8, the first two met are skipped and the rest fill places 7 down to
  // 0.
  i32 skip = length > NavQueryScratch::kMax ? length - NavQueryScratch::kMax : 0;
  const i32 count = length - skip;
  i32 i = count;
  for (dtNode* n = best; n; n = n->pidx ? pool->getNodeAtIdx(n->pidx) : nullptr) {
    if (skip > 0) {
      --skip;
      continue;
    }
    sc.corridor[--i] = n->id;
  }
  sc.corridorCount = count;
  dtStatus status = DT_SUCCESS;
  if (best->id != endRef) status |= DT_PARTIAL_RESULT;
  if (outOfNodes) status |= DT_OUT_OF_NODES;
  return status;
}

// Walks greedily instead of searching for a goal: it steps to the neighbour the filter finds
// cheapest, backs up at dead ends, and stops once the path is long enough and far enough from the
// start. The polygons walked become a corridor, straightened towards the middle of the last one
// and, if asked, trimmed.
bool NavigationSystem::BuildAnyRoute(ENavMeshType type, const Vec4& start, const Vec4& direction, f32 minRadius,
                                     f32 minDeadEndLength, f32 targetLength, NavRoute& route, f32 trimLength,
                                     NavFilterCheck* check) {
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built()) return false;
  m_context.Start(NAV_TIMER_BUILD_ANY_ROUTE);
  const bool found = [&] {
    NavAnyRouteFilter af;
    af.includeFlags = NAV_POLY_REACHABLE;
    af.excludeFlags = NAV_POLY_FORBIDDEN;
    af.check = check;
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
      // No direction given: a whole degree from 0 to 359 is drawn. A yaw of 90 gives (0, 0, -1).
      const f32 yaw = static_cast<f32>(SharedRandom::NextRaw() % 360u) * (3.14159265358979f / 180.0f);
      // The unit x axis turned about the vertical axis by the yaw.
      af.direction = Vec4(std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f);
    } else {
      const f32 len2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
      if (len2 > 1e-12f) {
        const f32 inv = 1.0f / std::sqrt(len2);
        af.direction = Vec4(direction.x * inv, direction.y * inv, direction.z * inv, 0.0f);
      }
    }
    dtQueryFilter filter;
    FillRouteAreaCosts(filter, af);
    const f32 s[3] = {start.x, start.y, start.z};
    dtPolyRef startRef = layer.NearestPolygon(s, kAnyStartExtents, filter, &af, 3.0f, nullptr);
    // Nothing allowed lies close by: the wider box is tried with the exclusions lifted, so a start
    // on forbidden ground can still get a polygon. The caller's check stays set in the copy.
    if (!startRef) {
      filter.setExcludeFlags(0);
      NavAnyRouteFilter loose = af;
      loose.excludeFlags = 0;
      startRef = layer.NearestPolygon(s, kStartExtents, filter, &loose, 3.0f, nullptr);
      if (!startRef) return false;
    }
    const dtNavMesh* mesh = layer.NavMesh();
    u16 startFlags = 0;
    mesh->getPolyFlags(startRef, &startFlags);
    // From high-cost ground a start on ordinary ground within the wider box is preferred; without
    // one the first polygon is kept. The flags are read again because the exclusions below follow
    // from them.
    if (startFlags & NAV_POLY_HIGH_COST) {
      filter.setExcludeFlags(NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN);
      NavAnyRouteFilter strict = af;
      strict.excludeFlags = NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN;
      const dtPolyRef better = layer.NearestPolygon(s, kStartExtents, filter, &strict, 3.0f, nullptr);
      if (better) {
        if (!mesh->isValidPolyRef(better)) return false;
        startRef = better;
        mesh->getPolyFlags(startRef, &startFlags);
      }
    }
    // The walk may use ground as bad as its start but no worse: from a forbidden start just the
    // return links are closed, from a high-cost start forbidden ground too, and from ordinary
    // ground all three kinds.
    af.excludeFlags = (startFlags & NAV_POLY_FORBIDDEN) ? NAV_POLY_LINK_RETURN
                      : (startFlags & NAV_POLY_HIGH_COST) ? (NAV_POLY_LINK_RETURN | NAV_POLY_FORBIDDEN)
                                                          : (NAV_POLY_LINK_RETURN | NAV_POLY_FORBIDDEN | NAV_POLY_HIGH_COST);
    af.mask = NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN;
    // Tests just the polygon of a dead end. A walk that reaches its full length stops wherever it
    // is.
    NavFilterBase target;
    target.excludeFlags = NAV_POLY_HIGH_COST | NAV_POLY_FORBIDDEN;
    if (!mesh->isValidPolyRef(startRef) || !dtVisfinite(s)) return false;

    NavQueryScratch& sc = layer.Scratch();
    sc.cornerCount = 0;
    if (targetLength == 0.0f) {
      sc.corridor[0] = startRef;
      sc.corridorCount = 1;
    } else {
      dtNodePool* pool = layer.Query()->getNodePool();
      pool->clear();
      dtNode* startNode = pool->getNode(startRef);
      if (!startNode) return false;
      dtVcopy(startNode->pos, s);
      // Here total holds the length walked up to the node, not a cost estimate; backing up reads
      // the walked length from it.
      startNode->total = 0.0f;
      startNode->pidx = 0;
      startNode->flags = DT_NODE_OPEN | DT_NODE_CLOSED;
      dtNode* u = startNode;
      f32 walked = 0.0f;
      const f32 minRadiusSq = minRadius * minRadius;
      auto parentOf = [&](const dtNode* n) -> dtNode* { return n->pidx ? pool->getNodeAtIdx(n->pidx) : nullptr; };
      for (u32 steps = 0;;) {
        // Length alone is not enough, as a walk can curl back. With a target length of 100 and a
        // radius of 30, a walk of 120 that is 20 from the start goes on.
        if (walked >= targetLength && dtVdistSqr(s, u->pos) >= minRadiusSq) break;
        if (++steps >= kMaxWalkSteps) break;
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        mesh->getTileAndPolyByRefUnsafe(u->id, &tile, &poly);
        const dtNode* parent = parentOf(u);
        (void)parent;
        dtNode* best = nullptr;
        f32 bestCost = 3.4028235e38f;
        for (u32 l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
          const dtLink& link = tile->links[l];
          if (!link.ref) continue;
          const dtMeshTile* ntile = nullptr;
          const dtPoly* npoly = nullptr;
          mesh->getTileAndPolyByRefUnsafe(link.ref, &ntile, &npoly);
          if (!af.Passes(ntile, npoly)) continue;
          const u8 side = link.side == 0xFF ? 0 : static_cast<u8>(link.side >> 1);
          dtNode* node = pool->getNode(link.ref, side);
          if (!node || node->id == startRef) continue;
          // Skips polygons on the present path and dead ends already left under it. Without this
          // the walk would run in circles.
          if ((node->flags & DT_NODE_CLOSED) && node->pidx) continue;
          if (node->flags == 0) {
            LinkMidPoint(mesh, tile, poly, link, node->pos);
            node->flags = DT_NODE_OPEN;
          }
          const f32 cost = af.Cost(u->pos, node->pos, poly->flags, npoly->flags);
          if (cost < bestCost) {
            bestCost = cost;
            best = node;
          }
        }
        if (best && bestCost < 3.4028235e38f) {
          best->pidx = pool->getNodeIdx(u);
          best->flags |= DT_NODE_CLOSED;
          walked += dtVdist(u->pos, best->pos);
          best->total = walked;
          u = best;
          continue;
        }
        // A dead end: the walk may end here, else it backs up one step.
        if (walked >= minDeadEndLength && dtVdistSqr(s, u->pos) >= minRadiusSq) {
          // A dead end is accepted when its path has the minimum length for one, it lies outside
          // the radius, and its ground is neither forbidden nor high-cost.
          const dtMeshTile* t = nullptr;
          const dtPoly* p = nullptr;
          mesh->getTileAndPolyByRefUnsafe(u->id, &t, &p);
          if (target.Passes(t, p)) break;
        }
        if (u == startNode) break;
        // Neighbours tried from this node are released, so another path may pass through them. The
        // node itself stays closed until its parent backs up too, which keeps the parent from
        // choosing it again at once.
        const u32 uIdx = pool->getNodeIdx(u);
        for (u32 l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
          const dtLink& link = tile->links[l];
          if (!link.ref) continue;
          const u8 side = link.side == 0xFF ? 0 : static_cast<u8>(link.side >> 1);
          dtNode* node = pool->findNode(link.ref, side);
          if (node && (node->flags & DT_NODE_CLOSED) && node->pidx == uIdx) {
            node->pidx = 0;
            node->flags &= ~DT_NODE_CLOSED;
          }
        }
        // With lengths of 0, 12 and 30 along the path, leaving the third node sets walked back to
        // 12.
        u = parentOf(u);
        walked = u->total;
      }
      if (walked == 0.0f || u == startNode) return false;
      i32 length = 0;
      for (dtNode* n = u; n; n = parentOf(n)) ++length;
      i32 skip = length > NavQueryScratch::kMax ? length - NavQueryScratch::kMax : 0;
      const i32 count = length - skip;
      i32 i = count;
      for (dtNode* n = u; n; n = parentOf(n)) {
        if (skip > 0) {
          --skip;
          continue;
        }
        sc.corridor[--i] = n->id;
      }
      sc.corridorCount = count;
    }
    const dtMeshTile* lastTile = nullptr;
    const dtPoly* lastPoly = nullptr;
    mesh->getTileAndPolyByRefUnsafe(sc.corridor[sc.corridorCount - 1], &lastTile, &lastPoly);
    f32 e[3];
    Centroid(lastTile, lastPoly, e);
    if (dtStatusFailed(layer.Query()->findStraightPath(s, e, sc.corridor, sc.corridorCount, sc.corners, sc.cornerFlags,
                                                       sc.cornerRefs, &sc.cornerCount, NavQueryScratch::kMax,
                                                       DT_STRAIGHTPATH_ALL_CROSSINGS))) {
      sc.cornerCount = 0;
      return false;
    }
    route.SetNavMeshType(static_cast<u32>(type));
    i32 kept = sc.cornerCount;
    if (trimLength > 0.0f && kept >= 2) {
      // Finds the corners that trimming must leave alone: i ends just past the corner at which the
      // path from the start reaches minDeadEndLength.
      i32 i = 1;
      f32 sum = 0.0f;
      while (sum < minDeadEndLength && i < kept) {
        sum += Dist(&sc.corners[(i - 1) * 3], &sc.corners[i * 3]);
        ++i;
      }
      if (sum > minDeadEndLength && i < kept) {
        f32 dropped = 0.0f;
        f32 lastDropped[3] = {0, 0, 0};
        while (dropped < trimLength && kept > 1 && kept > i) {
          dtVcopy(lastDropped, &sc.corners[(kept - 1) * 3]);
          dropped += Dist(lastDropped, &sc.corners[(kept - 2) * 3]);
          --kept;
        }
        // Too much went: one corner comes back so that exactly the trim length is cut.
        if (dropped > trimLength * 1.1f) {
          // With a trim of 10 and dropped segments of 4 and 12, 16 went and 6 come back: the new
          // corner lies halfway along the segment of 12. An overshoot of a tenth or less is left
          // as it is.
          const f32* lastKept = &sc.corners[(kept - 1) * 3];
          const f32 segment = Dist(lastKept, lastDropped);
          const f32 back = dropped - trimLength;
          if (segment > 0.0f && kept < NavQueryScratch::kMax) {
            dtVlerp(&sc.corners[kept * 3], lastKept, lastDropped, std::fmin(back / segment, 1.0f));
            ++kept;
          }
        }
      }
    }
    const u32 first = route.Size();
    for (i32 i = kept - 1; i >= 0; --i) {
      const bool link = (sc.cornerFlags[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) != 0;
      // No extra corner is put into links here, so link start and far side are neighbours in the
      // list, as ShiftRouteAcrossWideLink needs.
      if (link && route.Size() > first) route.Back().flags |= kBeforeLink;
      route.Add(At(&sc.corners[i * 3]), link ? (kCornerOnMesh | kLinkStart) : kCornerOnMesh, CornerPolygon(sc, i));
    }
    if (route.Size() > first) route.At(first).flags |= kFinal;
    return true;
  }();
  EndQueryTimer(NAV_TIMER_BUILD_ANY_ROUTE, "BuildAnyRoute", found, route.Size(), true);
  return found;
}

// Measures the straightened path between two points. A path that stops short counts as failure,
// unlike in BuildRoute, and forbidden polygons are open to it, so a distance can exist where
// BuildRoute would stop short. The end is snapped within the small start extents.
bool NavigationSystem::GetDistance(ENavMeshType type, const Vec4& start, const Vec4& end, f32& distance,
                                   i32 straightPathOptions) {
  distance = -1.0f;
  if (type < 0 || type >= NAVMESH_TYPE_COUNT) return false;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built()) return false;
  m_context.Start(NAV_TIMER_GET_DISTANCE);
  const bool found = [&] {
    dtQueryFilter filter;
    filter.setIncludeFlags(NAV_POLY_REACHABLE);
    filter.setExcludeFlags(0);
    const f32 s[3] = {start.x, start.y, start.z};
    const f32 e[3] = {end.x, end.y, end.z};
    const dtPolyRef startRef = layer.NearestPolygon(s, kStartExtents, filter, nullptr, 3.0f, nullptr);
    const dtPolyRef endRef = layer.NearestPolygon(e, kStartExtents, filter, nullptr, 3.0f, nullptr);
    if (!startRef || !endRef) return false;
    NavQueryScratch& sc = layer.Scratch();
    if (dtStatusFailed(layer.Query()->findPath(startRef, endRef, s, e, &filter, sc.corridor, &sc.corridorCount,
                                               NavQueryScratch::kMax)) ||
        sc.corridorCount <= 0 || sc.corridor[sc.corridorCount - 1] != endRef)
      return false;
    if (dtStatusFailed(layer.Query()->findStraightPath(s, e, sc.corridor, sc.corridorCount, sc.corners, sc.cornerFlags,
                                                       sc.cornerRefs, &sc.cornerCount, NavQueryScratch::kMax,
                                                       straightPathOptions))) {
      sc.cornerCount = 0;
      return false;
    }
    if (sc.cornerCount <= 0) return false;
    f32 sum = 0.0f;
    for (i32 i = 1; i < sc.cornerCount; ++i) sum += Dist(&sc.corners[(i - 1) * 3], &sc.corners[i * 3]);
    distance = sum;
    return true;
  }();
  EndQueryTimer(NAV_TIMER_GET_DISTANCE, "GetDistance", found, distance, false);
  return found;
}

// Slides both ends of the next link sideways by the same amount, so that a wide link is crossed
// level with the given position. It works on the last two waypoints, the next ones to be driven.
void NavigationSystem::ShiftRouteAcrossWideLink(const Vec4& position, NavRoute& route) {
  const u32 type = route.NavMeshType();
  if (type >= NAVMESH_TYPE_COUNT || route.Size() < 2) return;
  NavMeshLayer& layer = *m_layers[type];
  if (!layer.Built()) return;
  NavWaypoint& next = route.At(route.Size() - 1);
  NavWaypoint& after = route.At(route.Size() - 2);
  // The far side must directly precede the link start in the list. A link given an extra corner by
  // BuildRoute has that corner in between, without the 0x10 flag, and is left alone.
  if (!(next.flags & kLinkStart) || !(after.flags & kBeforeLink) || (after.flags & kFinal)) return;
  const dtNavMesh* mesh = layer.NavMesh();
  const dtPolyRef ref = static_cast<dtPolyRef>(next.link);
  // The stored value may be wider than a polygon reference, so it must survive the cast unchanged.
  // The validity test fails when the tile has been replaced since the route was built.
  if (static_cast<u64>(ref) != next.link || !mesh->isValidPolyRef(ref)) return;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
  if (tile->header->offMeshConCount <= 0) return;
  const u32 polyIndex = mesh->decodePolyIdPoly(ref);
  const dtOffMeshConnection* con = nullptr;
  for (i32 i = 0; i < tile->header->offMeshConCount; ++i) {
    if (tile->offMeshCons[i].poly == polyIndex) {
      con = &tile->offMeshCons[i];
      break;
    }
  }
  if (!con || con->rad < 2.0f) return;
  const f32* a = &con->pos[0];
  const f32* b = &con->pos[3];
  const f32 dx = b[0] - a[0], dz = b[2] - a[2];
  const f32 len2 = dx * dx + dz * dz;
  f32 nx = 0.0f, nz = 0.0f;
  if (len2 > 1e-12f) {
    const f32 inv = 1.0f / std::sqrt(len2);
    nx = dz * inv;
    nz = -dx * inv;
  }
  const f32 room = con->rad - 2.0f;
  // For a link from (0, 0, 0) to (0, 0, 10) with radius 5 the sideways axis is x and the room is
  // 3. A position at x = 7 is held to 3, and both ends move to x = 3.
  const f32 v = std::fmax(-room, std::fmin(room, (position.x - a[0]) * nx + (position.z - a[2]) * nz));
  next.position = Vec4(a[0] + v * nx, a[1], a[2] + v * nz, 1.0f);
  after.position = Vec4(b[0] + v * nx, b[1], b[2] + v * nz, 1.0f);
}
