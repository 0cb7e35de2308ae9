/*
 * Joins, measures and draws lists of waypoints. Append relies on SamePlace to avoid doubling the
 * waypoint where two routes meet, and DebugDraw takes each marker's colour from MarkerColour. A
 * waypoint's flags describe the leg that arrives at it, so drawing looks back to the previous
 * waypoint.
 */
#include "Game/AI/Navigation/NavRoute.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Engine/Renderer/DebugDrawView.h"

namespace {
Vec3 Xyz(const Vec4& v) { return Vec3(v.x, v.y, v.z); }
}  // namespace

const NavWaypoint& NavRoute::Penultimate() const {
  CORE_CHECK(!m_points.Empty());
  // A single waypoint needs its own case, as the unsigned Size() - 2 would wrap.
  return m_points.Size() == 1 ? m_points[0] : m_points[m_points.Size() - 2];
}

f32 NavRoute::Length() const {
  f32 total = 0.0f;
  for (u32 i = 1; i < m_points.Size(); ++i) total += Distance(Xyz(m_points[i - 1].position), Xyz(m_points[i].position));
  return total;
}

// Two links decide by themselves, however near the points are. Otherwise height is ignored: points
// 0.08 apart horizontally give 0.0064 and match, while 0.12 gives 0.0144 and does not.
bool NavRoute::SamePlace(const NavWaypoint& a, const NavWaypoint& b) {
  if (a.link != 0 && b.link != 0) return a.link == b.link;
  const f32 dx = a.position.x - b.position.x;
  const f32 dz = a.position.z - b.position.z;
  return dx * dx + dz * dz <= kJoinDistanceSq;
}

// An empty route takes the other whole, flags and all; otherwise the other's first waypoint is
// dropped when it repeats this route's end, and the joined waypoints lose kFlagEnd.
void NavRoute::Append(const NavRoute& other) {
  if (&other == this) {
    if (m_points.Empty()) return;
    // Growing the list would move the waypoints being read.
    const NavRoute copy(*this);
    // The copy is another object and not empty, so this goes only one level deep.
    Append(copy);
    return;
  }
  if (m_points.Empty()) {
    // Only the waypoints are taken; m_navMeshType stays this route's own.
    m_points = other.m_points;
    return;
  }
  if (other.m_points.Empty()) return;
  m_points.Reserve(m_points.Size() + other.m_points.Size());
  const NavWaypoint& first = other.m_points[0];
  // When the first waypoint is dropped its flags and link go with it, and this route's last
  // waypoint stays unchanged.
  if (!SamePlace(first, m_points.Back())) Add(first.position, first.flags & ~kFlagEnd, first.link);
  for (u32 i = 1; i < other.m_points.Size(); ++i) {
    const NavWaypoint& p = other.m_points[i];
    Add(p.position, p.flags & ~kFlagEnd, p.link);
  }
}

bool NavRoute::EndsWithFlag2() const {
  CORE_CHECK(!m_points.Empty());
  return (m_points.Back().flags & kFlagEnd) != 0;
}

// The order sets the priority: an end waypoint that also has a link gets kColourEnd.
u32 NavRoute::MarkerColour(const NavWaypoint& point) {
  if (point.flags & kFlagEnd) return kColourEnd;
  if (point.link != 0) return kColourLink;
  if (point.flags != 0) return kColourFlagged;
  return kColourPlain;
}

void NavRoute::DebugDraw(DebugDrawView& view, u32 argb) const {
  const Vec3 markerSize(kMarkerEdge, kMarkerEdge, kMarkerEdge);
  for (u32 i = 0; i < m_points.Size(); ++i) {
    const NavWaypoint& p = m_points[i];
    const Vec3 here = Xyz(p.position);
    view.AddBox(here, markerSize, MarkerColour(p));
    if (i == 0) continue;
    const Vec3 from = Xyz(m_points[i - 1].position);
    // The flag sits on the landing waypoint, so the jump is the leg from the one before.
    if (p.flags & kFlagJump) {
      Vec3 apex = (from + here) * 0.5f;
      // Raised from the midpoint of both ends: a leg of 20 peaks 400 * 0.00253125 + 3, about 4.01,
      // above it.
      apex.y += JumpApexHeight(Distance(from, here));
      view.AddArrow(from, apex, argb);
      view.AddArrow(apex, here, argb);
    } else {
      view.AddLine(from, here, argb);
    }
  }
}
