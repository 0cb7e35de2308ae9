// `RoadSystem`: the road network beside the navigation mesh — polyline roads (segments) joined at
// junction nodes — with road blocks and two searches: the shortest road route between two points
// (best-first, straight-line heuristic, cost classes 1.0 and 3.0) and a long directional drive that
// prefers the straightest continuation and backs out of dead ends.
//
// One per game world, reached through `Get`; the world systems make it with the navigation owner and
// reset it at every level reset (arrays released, revision 0, stored debug start and route cleared).
// Road data arrives through `SetNetwork`, which checks the invariants (every segment has both nodes,
// point ranges inside the point list) and refuses a broken network whole. A block lives in the
// segment's flag (and in the road-block component that asked for it); `revision` counts block changes
// made here. Searches report failure only by their result and write `NavRoute`s destination first,
// the start last. Main thread only; the searches reuse the system's scratch.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Game/AI/Navigation/NavRoute.h"

class DebugDrawView;

struct RoadSegment {
  u32 first = 0;      // first point index
  u32 last = 0;       // last point index (the polyline is points first..last)
  f32 length = 0.0f;  // filled by SetNetwork
  u32 costClass = 0;  // 0 or 1
  u8 blocked = 0;
  u32 startNode = 0;  // the node at the first point
  u32 endNode = 0;    // the node at the last point
};

struct RoadNode {
  Vec4 position;
  u32 firstLink = 0, lastLink = 0;  // inclusive; lastLink < firstLink: no links (filled by SetNetwork)
};

struct RoadLink {
  u32 segment = 0;
  u8 reversed = 0;  // 0: the segment starts at this node, 1: it ends here
};

struct RoadSearchRecord {
  f32 cost = 0.0f;
  f32 heuristic = 0.0f;
  f32 priority = 0.0f;  // the walk: distance travelled
  u32 parent = ~0u;     // link index; the link count: entered from the start segment
  u8 visited = 0;
  Vec4 arrival;         // the walk: travel direction on arriving
};

struct RoadNearest {
  Vec4 point;
  u32 segment = 0;
  u32 pieceStart = 0, pieceEnd = 0;
  f32 distanceSq = 0.0f;
};

class RoadSystem : public GlobalSystem<RoadSystem> {
 public:
  static constexpr u32 kRouteFlag = 0x80;
  static constexpr u32 kMaxWalkSteps = 16383;

  // Takes the network; links and segment lengths are derived. False (network left empty) when a
  // segment names a node or point outside the lists, has fewer than two points, or a position is not
  // finite.
  bool SetNetwork(const Vec4* points, u32 pointCount, const RoadSegment* segments, u32 segmentCount,
                  const Vec4* nodePositions, u32 nodeCount);
  // Level reset.
  void Reset();

  bool FindNearest(const Vec4& position, RoadNearest& out) const;
  // The nearest open segment when its closest point lies within `radius`: blocked, revision + 1.
  i32 BlockNear(const Vec4& position, f32 radius);
  // Unblocks every segment, revision + 1 (the components are the caller's).
  void UnblockAll();
  void SetSegmentBlocked(u32 segment, bool blocked);
  void BumpRevision() { ++m_revision; }

  bool FindPath(const Vec4& start, const Vec4& goal, NavRoute& route);
  bool FindAnyPath(const Vec4& start, f32 minLength, f32 maxLength, const Vec4& direction, NavRoute& route);

  void DebugDraw(DebugDrawView& view) const;

  // The developer commands' state: the stored start point ((0, 0, 0): none) and their last route.
  Vec4& DebugStart() { return m_debugStart; }
  NavRoute& DebugRoute() { return m_route; }

  i32 Revision() const { return m_revision; }
  const Vector<Vec4>& Points() const { return m_points; }
  const Vector<RoadSegment>& Segments() const { return m_segments; }
  const Vector<RoadNode>& Nodes() const { return m_nodes; }
  const Vector<RoadLink>& Links() const { return m_links; }

  static f32 ClassMultiplier(u32 costClass) { return costClass == 1 ? 3.0f : 1.0f; }

 private:
  // Polyline length from the segment's first point to the point on piece (a, a + 1).
  f32 AlongTo(const RoadSegment& s, u32 pieceStart, const Vec4& point) const;
  u32 LinkOwner(u32 link) const;
  u32 OtherNode(const RoadLink& link) const;
  void OpenRemove(u32 record);
  // Points of `s` from index `from` to `to`, both inclusive, in that order (either direction).
  void EmitRange(NavRoute& route, const RoadSegment& s, i32 from, i32 to, u32 flags, u64 ref) const;
  // The points of the link's segment from the one next to the node it leads to back to the node it
  // leaves, inclusive.
  void EmitLinkBack(NavRoute& route, u32 link, u32 flags, bool withRef) const;

  Vector<Vec4> m_points{"RoadSystem"};
  Vector<RoadSegment> m_segments{"RoadSystem"};
  Vector<RoadNode> m_nodes{"RoadSystem"};
  Vector<RoadLink> m_links{"RoadSystem"};
  InlineVector<RoadSearchRecord, 128> m_records;
  InlineVector<u32, 128> m_open;
  i32 m_revision = 0;
  Vec4 m_debugStart;
  NavRoute m_route;
};
