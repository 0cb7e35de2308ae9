// `NavRoute`: the waypoints a route builder of the navigation layer produces (ground routes, routes
// over off-mesh links, 3D and road routes) and that the car AI and other movers follow.
//
// A plain growable list with the route operations: joining routes, measuring them and drawing them
// for debugging. The route interprets two waypoint flags only: kFlagEnd (drawn red, stripped when the
// route is appended to another) and kFlagJump (the leg arriving at the waypoint is a jump). Asking an
// empty route for its last waypoints is a broken invariant (trap). Not thread-safe.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/Allocator.h"
#include "Core/Math/Vector.h"

class DebugDrawView;

struct NavWaypoint {
  Vec4 position;
  u32 flags = 0;  // set by the producer
  u64 link = 0;   // the producer's reference (an off-mesh link or a road), 0 for none
};

class NavRoute {
 public:
  static constexpr u32 kFlagEnd = 2;
  static constexpr u32 kFlagJump = 4;
  // Two waypoints closer than this (squared, horizontally) are one when joining routes.
  static constexpr f32 kJoinDistanceSq = 0.01f;
  static constexpr f32 kMarkerEdge = 0.4f;
  static constexpr u32 kColourEnd = 0xFEFF0000u;
  static constexpr u32 kColourLink = 0xFE00FF00u;
  static constexpr u32 kColourFlagged = 0xFEFF00FFu;
  static constexpr u32 kColourPlain = 0xFE0000FFu;

  void Add(const Vec4& position, u32 flags, u64 link) { m_points.PushBack(NavWaypoint{position, flags, link}); }
  void Reserve(u32 count) { m_points.Reserve(count); }
  // The route takes its storage from `allocator`, `room` waypoints at once: with an allocator that keeps
  // the blocks of routes gone (a RecyclingAllocator), movers that come and go all battle find their
  // first block waiting. Only while the route holds no storage (Capacity() == 0).
  void TakeStorageFrom(IAllocator* allocator, u32 room) {
    m_points.SetAllocator(allocator);
    m_points.Reserve(room);
  }
  void Clear() { m_points.Clear(); }
  // Empties the route and gives its storage back to where it came from; the allocator stays, so a
  // later waypoint grows the route from it again.
  void ReleaseStorage() { m_points.Free(); }
  // Drops the last waypoint (the next one a mover reaches); a broken invariant on an empty route.
  void PopBack() { m_points.PopBack(); }
  // The ground mesh kind (ENavMeshType) whose queries built the route.
  u32 NavMeshType() const { return m_navMeshType; }
  void SetNavMeshType(u32 type) { m_navMeshType = type; }
  // For the builders that mark or move points already added.
  NavWaypoint& At(u32 i) { return m_points[i]; }
  NavWaypoint& Back() { return m_points.Back(); }

  // The waypoint before the last, or the last when there is only one.
  const NavWaypoint& Penultimate() const;
  // The sum of the 3D distances between consecutive waypoints.
  f32 Length() const;
  // Joins `other` to this route's end; see NavRoute.cpp. Appending a route to itself appends a copy.
  void Append(const NavRoute& other);
  bool EndsWithFlag2() const;
  void DebugDraw(DebugDrawView& view, u32 argb) const;

  u32 Size() const { return m_points.Size(); }
  bool Empty() const { return m_points.Empty(); }
  const NavWaypoint& operator[](u32 i) const { return m_points[i]; }
  u32 Capacity() const { return m_points.Capacity(); }

  // The marker colour of a waypoint.
  static u32 MarkerColour(const NavWaypoint& point);
  // How far above a jump leg's midpoint its arc peaks, for a leg of length d.
  static f32 JumpApexHeight(f32 d) { return d * d * 0.00253125f + 3.0f; }

 private:
  static bool SamePlace(const NavWaypoint& a, const NavWaypoint& b);

  Vector<NavWaypoint> m_points{"NavRoute"};
  u32 m_navMeshType = 0;
};
