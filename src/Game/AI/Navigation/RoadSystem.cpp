/*
 * Holds the road graph as flat arrays that refer to each other by index, and searches it.
 * SetNetwork gives each node one contiguous run of links; a link names a segment and the end it is
 * left from. Both searches project their input onto the nearest open segment, then fill a record
 * per node whose parent is the link it was entered by. Following LinkOwner from parent to parent
 * leads back to the start segment and writes the route; a parent equal to the link count ends that
 * trace. The records are a shared member that each search resets.
 */
#include "Game/AI/Navigation/RoadSystem.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Engine/Renderer/DebugDrawView.h"

namespace {
constexpr u32 kNone = ~0u;

Vec3 P3(const Vec4& v) { return v.Xyz(); }
Vec3 UnitOrZero(const Vec3& v) {
  const f32 sq = v.LengthSq();
  if (sq <= 1e-12f) return Vec3();
  return v * (1.0f / std::sqrt(sq));
}
bool Differs(const Vec4& a, const Vec4& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}
bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

bool RoadSystem::SetNetwork(const Vec4* points, u32 pointCount, const RoadSegment* segments, u32 segmentCount,
                            const Vec4* nodePositions, u32 nodeCount) {
  Reset();
  for (u32 i = 0; i < pointCount; ++i)
    if (!Finite(points[i])) return false;
  for (u32 i = 0; i < nodeCount; ++i)
    if (!Finite(nodePositions[i])) return false;
  // The checks all run before the first PushBack, so a refusal leaves the arrays as Reset left
  // them. first < last gives every segment at least one piece, which the searches rely on when
  // they index first + 1 and last - 1 unchecked.
  for (u32 i = 0; i < segmentCount; ++i) {
    const RoadSegment& s = segments[i];
    if (s.first >= s.last || s.last >= pointCount || s.startNode >= nodeCount || s.endNode >= nodeCount || s.costClass > 1)
      return false;
  }
  m_points.Reserve(pointCount);
  for (u32 i = 0; i < pointCount; ++i) m_points.PushBack(points[i]);
  m_segments.Reserve(segmentCount);
  for (u32 i = 0; i < segmentCount; ++i) {
    RoadSegment s = segments[i];
    s.length = 0.0f;
    for (u32 j = s.first; j < s.last; ++j) s.length += (P3(m_points[j + 1]) - P3(m_points[j])).Length();
    m_segments.PushBack(s);
  }
  // Links node after node: each node's segments in segment order.
  m_nodes.Reserve(nodeCount);
  for (u32 n = 0; n < nodeCount; ++n) {
    RoadNode node;
    node.position = nodePositions[n];
    node.firstLink = m_links.Size();
    for (u32 i = 0; i < segmentCount; ++i) {
      // A loop road, with the same node at both ends, gets two links here, one per direction.
      if (m_segments[i].startNode == n) m_links.PushBack(RoadLink{i, 0});
      if (m_segments[i].endNode == n) m_links.PushBack(RoadLink{i, 1});
    }
    node.lastLink = m_links.Size() - 1;  // wraps below firstLink when the node has no links
    // An empty run is stored as firstLink - 1. With firstLink = 0 that is 0xFFFFFFFF, larger than
    // firstLink, so readers must test lastLink + 1 == firstLink, which wraps back to 0, and not
    // compare the two for order.
    if (m_links.Size() == node.firstLink) node.lastLink = node.firstLink - 1;
    m_nodes.PushBack(node);
  }
  return true;
}

void RoadSystem::Reset() {
  m_points.Free();
  m_segments.Free();
  m_nodes.Free();
  m_links.Free();
  m_records.Clear();
  m_open.Clear();
  m_revision = 0;
  m_debugStart = Vec4();
  m_route.Clear();
}

// Tests each piece of each open segment, so the cost grows with the whole network. A tie keeps the
// piece found first, and out stays untouched when nothing is found.
bool RoadSystem::FindNearest(const Vec4& position, RoadNearest& out) const {
  const Vec3 p = P3(position);
  bool found = false;
  f32 best = FLT_MAX;
  for (u32 si = 0; si < m_segments.Size(); ++si) {
    const RoadSegment& s = m_segments[si];
    if (s.blocked) continue;
    for (u32 j = s.first; j < s.last; ++j) {
      const Vec3 a = P3(m_points[j]), b = P3(m_points[j + 1]);
      const Vec3 ab = b - a;
      const f32 len2 = ab.LengthSq();
      // Projection clamped to the piece. From a = (0, 0, 0) to b = (10, 0, 0) with p = (13, 0, 4),
      // t is 130 / 100 = 1.3, held to 1, so c = b and d2 = 9 + 16 = 25. A zero-length piece uses
      // its start point.
      f32 t = len2 > 0.0f ? Dot(p - a, ab) / len2 : 0.0f;
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      const Vec3 c = a + ab * t;
      const f32 d2 = (p - c).LengthSq();
      if (d2 < best) {
        best = d2;
        found = true;
        out.point = Vec4(c, 0.0f);
        out.segment = si;
        out.pieceStart = j;
        out.pieceEnd = j + 1;
        out.distanceSq = d2;
      }
    }
  }
  return found;
}

// FindNearest skips blocked segments, so a second call at the same spot blocks the next nearest
// road within the radius, not the same one again. Returns the segment's index, or -1 with nothing
// changed.
i32 RoadSystem::BlockNear(const Vec4& position, f32 radius) {
  RoadNearest n;
  if (!FindNearest(position, n) || n.distanceSq > radius * radius) return -1;
  m_segments[n.segment].blocked = 1;
  ++m_revision;
  return static_cast<i32>(n.segment);
}

void RoadSystem::UnblockAll() {
  for (RoadSegment& s : m_segments) s.blocked = 0;
  ++m_revision;
}

// Leaves the revision alone, unlike BlockNear and UnblockAll; BumpRevision counts such changes
// separately. An index outside the network is ignored.
void RoadSystem::SetSegmentBlocked(u32 segment, bool blocked) {
  if (segment < m_segments.Size()) m_segments[segment].blocked = blocked ? 1 : 0;
}

f32 RoadSystem::AlongTo(const RoadSegment& s, u32 pieceStart, const Vec4& point) const {
  f32 d = 0.0f;
  for (u32 j = s.first; j < pieceStart; ++j) d += (P3(m_points[j + 1]) - P3(m_points[j])).Length();
  return d + (P3(point) - P3(m_points[pieceStart])).Length();
}

u32 RoadSystem::LinkOwner(u32 link) const {
  const RoadLink& l = m_links[link];
  const RoadSegment& s = m_segments[l.segment];
  return l.reversed ? s.endNode : s.startNode;
}

u32 RoadSystem::OtherNode(const RoadLink& link) const {
  const RoadSegment& s = m_segments[link.segment];
  return link.reversed ? s.startNode : s.endNode;
}

// Called before a record is pushed again, so the open list holds it at most once. The list's order
// carries no meaning, because FindPath scans all of it for the lowest priority.
void RoadSystem::OpenRemove(u32 record) {
  for (u32 i = 0; i < m_open.Size(); ++i)
    if (m_open[i] == record) {
      m_open.EraseSwap(i);
      return;
    }
}

void RoadSystem::EmitRange(NavRoute& route, const RoadSegment& s, i32 from, i32 to, u32 flags, u64 ref) const {
  (void)s;
  if (from <= to)
    for (i32 i = from; i <= to; ++i) route.Add(m_points[static_cast<u32>(i)], flags, ref);
  else
    for (i32 i = from; i >= to; --i) route.Add(m_points[static_cast<u32>(i)], flags, ref);
}

// Skips the point at the arrival node, because what was written before already ended there. For
// points 4..7 an unreversed link writes 6, 5, 4 and a reversed one 5, 6, 7.
void RoadSystem::EmitLinkBack(NavRoute& route, u32 link, u32 flags, bool withRef) const {
  const RoadLink& l = m_links[link];
  const RoadSegment& s = m_segments[l.segment];
  const u64 ref = withRef ? l.segment : 0;
  // The link leaves the earlier node; the walk arrived at the other end.
  if (l.reversed == 0)
    EmitRange(route, s, static_cast<i32>(s.last) - 1, static_cast<i32>(s.first), flags, ref);
  else
    EmitRange(route, s, static_cast<i32>(s.first) + 1, static_cast<i32>(s.last), flags, ref);
}

bool RoadSystem::FindPath(const Vec4& start, const Vec4& goal, NavRoute& route) {
  RoadNearest S, G;
  if (!FindNearest(start, S) || !FindNearest(goal, G)) return false;
  const u32 nodeCount = m_nodes.Size();
  const u32 linkCount = m_links.Size();
  const u32 goalRecord = nodeCount;
  m_records.Clear();
  m_records.Resize(nodeCount + 1);
  m_open.Clear();
  const RoadSegment& ss = m_segments[S.segment];
  const RoadSegment& gs = m_segments[G.segment];
  const f32 sMul = ClassMultiplier(ss.costClass), gMul = ClassMultiplier(gs.costClass);
  const f32 sAlong = AlongTo(ss, S.pieceStart, S.point);
  const f32 gAlong = AlongTo(gs, G.pieceStart, G.point);
  const Vec3 goalP = P3(goal);
  if (S.segment == G.segment) {
    RoadSearchRecord& r = m_records[goalRecord];
    r.cost = r.priority = std::fabs(gAlong - sAlong) * sMul;
    r.parent = linkCount;
    m_open.PushBack(goalRecord);
  }
  CORE_CHECK(ss.startNode < nodeCount && ss.endNode < nodeCount);
  auto seed = [&](u32 node, f32 cost) {
    RoadSearchRecord& r = m_records[node];
    r.cost = cost;
    r.heuristic = (P3(m_nodes[node].position) - goalP).Length();
    r.priority = r.cost + r.heuristic;
    r.parent = linkCount;
    OpenRemove(node);
    m_open.PushBack(node);
  };
  seed(ss.startNode, sAlong * sMul);
  seed(ss.endNode, (ss.length - sAlong) * sMul);
  bool reached = false;
  while (!m_open.Empty()) {
    u32 bestAt = 0;
    for (u32 i = 1; i < m_open.Size(); ++i)
      if (m_records[m_open[i]].priority < m_records[m_open[bestAt]].priority) bestAt = i;
    const u32 cur = m_open[bestAt];
    // Stops when the goal is taken from the list, not when first reached: another entry into the
    // goal's segment may still lower its cost while cheaper records are open.
    if (cur == goalRecord) {
      reached = true;
      break;
    }
    m_open.EraseSwap(bestAt);
    const RoadNode& node = m_nodes[cur];
    const f32 curCost = m_records[cur].cost;
    for (u32 li = node.firstLink; node.lastLink + 1 != node.firstLink && li <= node.lastLink; ++li) {
      const RoadLink& l = m_links[li];
      const RoadSegment& seg = m_segments[l.segment];
      if (seg.blocked) continue;
      if (l.segment == G.segment) {
        // Charges just the part from this node to the goal's projection. With length 100 and
        // gAlong 30, the start node adds 30 and the end node 70; cost class 1 makes that 90 and
        // 210.
        const f32 fromNode = l.reversed == 0 ? gAlong : gs.length - gAlong;
        const f32 candidate = curCost + fromNode * gMul;
        RoadSearchRecord& g = m_records[goalRecord];
        if (g.parent != kNone && !(candidate < g.priority)) continue;
        OpenRemove(goalRecord);
        g.cost = g.priority = candidate;
        g.parent = li;
        m_open.PushBack(goalRecord);
        continue;
      }
      const u32 other = OtherNode(l);
      RoadSearchRecord& o = m_records[other];
      const f32 cost = curCost + seg.length * ClassMultiplier(seg.costClass);
      const f32 h = (P3(m_nodes[other].position) - goalP).Length();
      // A record with a parent is replaced only by a strictly lower priority. One already taken
      // from the list can come back this way, since there is no closed set.
      if (o.parent != kNone && !(cost + h < o.priority)) continue;
      OpenRemove(other);
      o.cost = cost;
      o.heuristic = h;
      o.priority = cost + h;
      o.parent = li;
      m_open.PushBack(other);
    }
  }
  if (!reached) return false;
  route.Clear();
  route.Add(goal, kRouteFlag, 0);
  if (Differs(G.point, goal)) route.Add(G.point, kRouteFlag, 0);
  const u32 goalParent = m_records[goalRecord].parent;
  const i32 sa = static_cast<i32>(S.pieceStart), sb = static_cast<i32>(S.pieceEnd);
  const i32 ga = static_cast<i32>(G.pieceStart), gb = static_cast<i32>(G.pieceEnd);
  if (goalParent == linkCount) {
    // Along the one segment: the points strictly between the two projections.
    if (sAlong <= gAlong) {
      // EmitRange runs in either direction, so this test keeps it from writing points backwards
      // when none lie between. Projections on pieces 2-3 and 5-6 write 5, 4, 3; both on 2-3 give
      // ga = 2, sb = 3 and nothing.
      if (ga >= sb) EmitRange(route, gs, ga, sb, kRouteFlag, S.segment);
    } else if (sa >= gb) {
      EmitRange(route, gs, gb, sa, kRouteFlag, S.segment);
    }
  } else {
    const RoadLink& gl = m_links[goalParent];
    // The goal segment from G' back to the node it was entered at.
    if (gl.reversed == 0)
      EmitRange(route, gs, ga, static_cast<i32>(gs.first), kRouteFlag, G.segment);
    else
      EmitRange(route, gs, gb, static_cast<i32>(gs.last), kRouteFlag, G.segment);
    u32 n = LinkOwner(goalParent);
    // The guard ends the trace after at most nodeCount + 1 links, so a cycle among parents could
    // not hang the game.
    for (u32 guard = 0; m_records[n].parent != linkCount && guard <= nodeCount; ++guard) {
      const u32 pl = m_records[n].parent;
      EmitLinkBack(route, pl, kRouteFlag, true);
      n = LinkOwner(pl);
    }
    // The start segment from the first node to S'.
    if (n == ss.startNode && n != ss.endNode) {
      // The segment's first point was already written by the previous range, so this begins one
      // after it. With first = 0 and the start on piece 3-4 it writes 1, 2, 3; on the first piece
      // it writes nothing.
      if (sa >= static_cast<i32>(ss.first) + 1) EmitRange(route, ss, static_cast<i32>(ss.first) + 1, sa, kRouteFlag, S.segment);
    } else if (n == ss.endNode && n != ss.startNode) {
      if (sb <= static_cast<i32>(ss.last) - 1) EmitRange(route, ss, static_cast<i32>(ss.last) - 1, sb, kRouteFlag, S.segment);
    } else {
      // A loop road: the cheaper side decided the seed; take the side whose seed cost won.
      const bool fromStart = sAlong <= ss.length - sAlong;
      if (fromStart && sa >= static_cast<i32>(ss.first) + 1)
        EmitRange(route, ss, static_cast<i32>(ss.first) + 1, sa, kRouteFlag, S.segment);
      else if (!fromStart && sb <= static_cast<i32>(ss.last) - 1)
        EmitRange(route, ss, static_cast<i32>(ss.last) - 1, sb, kRouteFlag, S.segment);
    }
  }
  if (Differs(S.point, start)) route.Add(S.point, kRouteFlag, S.segment);
  route.Add(start, 0, 0);
  return true;
}

bool RoadSystem::FindAnyPath(const Vec4& start, f32 minLength, f32 maxLength, const Vec4& direction, NavRoute& route) {
  RoadNearest S;
  if (!FindNearest(start, S)) return false;
  const Vec3 D = UnitOrZero(direction.Xyz());
  const u32 nodeCount = m_nodes.Size();
  const u32 linkCount = m_links.Size();
  const u32 virtualStart = nodeCount;
  m_records.Clear();
  m_records.Resize(nodeCount + 1);
  const RoadSegment& ss = m_segments[S.segment];
  const Vec3 sp = P3(S.point);
  auto piece = [&](u32 a, u32 b) { return UnitOrZero(P3(m_points[b]) - P3(m_points[a])); };
  u32 cur;
  f32 distance;
  Vec3 travel;
  bool insideStart = false;
  // Within 8 units of a junction the walk begins at that node with the caller's direction as its
  // heading, and may also take the start segment. Otherwise it begins inside the segment, which is
  // then closed to it.
  if ((P3(m_nodes[ss.startNode].position) - sp).LengthSq() < 64.0f) {
    cur = ss.startNode;
    distance = 0.0f;
    travel = D;
  } else if ((P3(m_nodes[ss.endNode].position) - sp).LengthSq() < 64.0f) {
    cur = ss.endNode;
    distance = 0.0f;
    travel = D;
  } else {
    insideStart = true;
    // Looks one point past the nearest piece on either side, or at the piece's own end when the
    // segment stops there, and heads for the side that agrees better with the direction; a tie
    // goes to the end node.
    const u32 behindIndex = S.pieceStart == ss.first ? S.pieceStart : S.pieceStart - 1;
    const u32 aheadIndex = S.pieceEnd == ss.last ? S.pieceEnd : S.pieceEnd + 1;
    const f32 behind = Dot(UnitOrZero(P3(m_points[behindIndex]) - sp), D);
    const f32 ahead = Dot(UnitOrZero(P3(m_points[aheadIndex]) - sp), D);
    const f32 along = AlongTo(ss, S.pieceStart, S.point);
    if (ahead >= behind) {
      cur = ss.endNode;
      distance = ss.length - along;
      travel = piece(ss.last - 1, ss.last);
    } else {
      cur = ss.startNode;
      distance = along;
      travel = piece(ss.first + 1, ss.first);
    }
  }
  const u32 firstNode = cur;
  m_records[cur].parent = linkCount;
  m_records[cur].visited = 1;
  m_records[cur].priority = distance;
  m_records[cur].arrival = Vec4(travel, 0.0f);
  bool failed = false;
  // The last segment may overshoot maxLength: at 90 of 100, a segment of 50 is still taken and the
  // walk ends at 140.
  for (u32 step = 0; distance < maxLength; ++step) {
    if (step >= kMaxWalkSteps) break;  // the bound: the walk keeps what it has
    const RoadNode& node = m_nodes[cur];
    u32 best = kNone;
    f32 bestDot = -FLT_MAX;
    if (node.lastLink + 1 != node.firstLink)
      for (u32 li = node.firstLink; li <= node.lastLink; ++li) {
        const RoadLink& l = m_links[li];
        const RoadSegment& seg = m_segments[l.segment];
        if (seg.blocked || m_records[OtherNode(l)].visited || (insideStart && l.segment == S.segment)) continue;
        const Vec3 leave = l.reversed == 0 ? piece(seg.first, seg.first + 1) : piece(seg.last, seg.last - 1);
        const f32 d = Dot(leave, travel);
        if (d > bestDot) {
          bestDot = d;
          best = li;
        }
      }
    if (best != kNone) {
      const RoadLink& l = m_links[best];
      const RoadSegment& seg = m_segments[l.segment];
      const u32 other = OtherNode(l);
      distance += seg.length;
      travel = l.reversed == 0 ? piece(seg.last - 1, seg.last) : piece(seg.first + 1, seg.first);
      RoadSearchRecord& r = m_records[other];
      r.visited = 1;
      r.parent = best;
      r.priority = distance;
      r.arrival = Vec4(travel, 0.0f);
      cur = other;
      continue;
    }
    // A dead end.
    if (distance > minLength) break;
    if (cur == firstNode) {
      failed = true;
      break;
    }
    if (node.lastLink + 1 != node.firstLink)
      for (u32 li = node.firstLink; li <= node.lastLink; ++li) {
        const u32 other = OtherNode(m_links[li]);
        RoadSearchRecord& r = m_records[other];
        // Frees the nodes entered from here, so another branch may reach them. The current node
        // stays visited, which stops its parent from choosing it again at once.
        if (r.parent < linkCount && LinkOwner(r.parent) == cur) {
          r.visited = 0;
          r.parent = kNone;
        }
      }
    const u32 parent = m_records[cur].parent;
    cur = parent == linkCount ? virtualStart : LinkOwner(parent);
    if (cur == virtualStart) {
      failed = true;
      break;
    }
    distance = m_records[cur].priority;
    travel = m_records[cur].arrival.Xyz();
  }
  // A walk that never left a node near the start has distance 0 and counts as a failure. The route
  // keeps its old contents on failure, as it is cleared after this test.
  if (failed || distance <= 0.0f || cur == virtualStart) return false;
  route.Clear();
  route.Add(m_nodes[cur].position, 0, 0);
  u32 n = cur;
  for (u32 guard = 0; m_records[n].parent != linkCount && guard <= nodeCount; ++guard) {
    const u32 pl = m_records[n].parent;
    EmitLinkBack(route, pl, 0, false);
    n = LinkOwner(pl);
  }
  // The start segment from the first node to the closest piece's end on that side.
  bool wroteStartPoints = false;
  u32 pieceEnd = 0;
  if (n == ss.startNode) {
    pieceEnd = S.pieceStart;
    if (S.pieceStart >= ss.first + 1) {
      EmitRange(route, ss, static_cast<i32>(ss.first) + 1, static_cast<i32>(S.pieceStart), 0, 0);
      wroteStartPoints = true;
    }
  } else {
    pieceEnd = S.pieceEnd;
    if (S.pieceEnd + 1 <= ss.last) {
      EmitRange(route, ss, static_cast<i32>(ss.last) - 1, static_cast<i32>(S.pieceEnd), 0, 0);
      wroteStartPoints = true;
    }
  }
  // pieceEnd is the point just written. 0.70711 is the cosine of 45 degrees: when the point lies
  // that squarely behind the start, passing it would mean turning back first, so it is dropped.
  if (!insideStart && wroteStartPoints && Dot(UnitOrZero(sp - P3(m_points[pieceEnd])), D) > 0.70711f) route.PopBack();
  if (Differs(S.point, start)) route.Add(S.point, 0, 0);
  route.Add(start, 0, 0);
  return true;
}

void RoadSystem::DebugDraw(DebugDrawView& view) const {
  char text[32];
  for (u32 i = 0; i < m_nodes.Size(); ++i) {
    const RoadNode& n = m_nodes[i];
    view.AddMarker(P3(n.position), 1.0f, 0x80FFFFFFu);
    // Yields 0 for the empty run, whose lastLink may be 0xFFFFFFFF. The text "3 | 2" means node 3
    // with two links; a loop road counts twice.
    const u32 links = n.lastLink + 1 == n.firstLink ? 0 : n.lastLink - n.firstLink + 1;
    std::snprintf(text, sizeof(text), "%d | %d", static_cast<int>(i), static_cast<int>(links));
    view.AddText(P3(n.position) + Vec3(0.0f, 1.2f, 0.0f), 0, 0xFFFFFFFFu, text);
  }
  for (const RoadSegment& s : m_segments) {
    const u32 colour = s.blocked ? 0xFFFF0000u : 0xFFFFFFFFu;
    for (u32 j = s.first; j < s.last; ++j) view.AddLine(P3(m_points[j]), P3(m_points[j + 1]), colour);
  }
  if (m_debugStart.x != 0.0f || m_debugStart.y != 0.0f || m_debugStart.z != 0.0f)
    view.AddMarker(P3(m_debugStart), 0.5f, 0x80FF0000u);
  m_route.DebugDraw(view, 0xFFFF00FFu);
}
