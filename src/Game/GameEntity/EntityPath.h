// The ordered points of a path entity (waypoints, cables, roads) or, for an area path, the outline of
// a horizontal area. Points are kept in the entity's local frame and follow its transform; the level
// file stores them as the hexadecimal bit patterns of their floats ("PointsCount", "Points") so that a
// save gives back the same bits. Path queries (length, point at a fraction, nearest position, the
// direction at a waypoint) and area queries (size, containment, random point) serve the game and
// level scripts.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/GameEntity/AreaShape.h"

class XmlNode;

struct PathPoint {
  Vec3 local;           // as stored in the level file
  Vec3 world;           // rotation x (local x scale) + position
  f32 extentA = -1.0f;  // width values of the point (-1: not given); they grow the bounds
  f32 extentB = -1.0f;
  f32 length = 0.0f;  // along the path from point 0, between local positions
};

class EntityPath {
 public:
  // More points than this in one path is taken as corrupt data, whatever the file claims.
  static constexpr u32 kMaxPoints = 1u << 16;

  // Reads "PointsCount" and "Points" of the level element into an empty path: the words are counted
  // before anything is reserved, and a count that does not match (or is negative or above kMaxPoints)
  // logs "'<name>' data corruption." and takes no point. A path still empty afterwards gets one point
  // at the entity origin ("'<name>' has no points."), so a read path always has a point.
  void ReadFromXml(const XmlNode& element, StringView name);
  // A path without points gets one at the entity origin ("'<name>' has no points.").
  void EnsurePoint(StringView name);
  // "PointsCount" and "Points" ("%x %x %x %x %x" per point, blank separated); nothing without points.
  void SaveToXml(XmlNode& element) const;
  // The "Points" text of the current points.
  void FormatPoints(String& out) const;

  void AddPoint(const Vec3& local, f32 extentA = -1.0f, f32 extentB = -1.0f);
  void SetTransform(const Transform& transform);
  const Transform& GetTransform() const { return m_transform; }

  // Bounds, lengths, world positions and the area, after the points or the transform changed.
  void UpdatePoints();
  // World positions and the area only (the entity moved).
  void OnTransformChanged();

  // The outline becomes an area (built from the current world points). A second call is a broken
  // invariant.
  void CreateArea(StringView name);
  const AreaShape* Area() const { return m_hasArea ? &m_area : nullptr; }

  u32 Count() const { return m_points.Size(); }
  const Vector<PathPoint>& Points() const { return m_points; }
  const Aabb& LocalBounds() const { return m_localBounds; }

  // Index of the nearest world point (ties keep the lower index); 0 for an empty path.
  u32 NearestWayPoint(const Vec3& position) const;
  f32 FullLength() const { return m_points.Empty() ? 0.0f : m_points.Back().length; }
  // (0, 0, 0) at or beyond the last index.
  Vec3 WayPoint(u32 index) const;
  // Toward the next point, from the previous one at the last; (0, 0, -1) with fewer than two points;
  // zero for two points closer than 1e-6; zero for an index beyond the last.
  Vec3 WayPointDir(u32 index) const;
  // The fraction (0..1) of the path at the path position nearest to q; 0 for a path without length.
  f32 PointDistAlong(const Vec3& q) const;
  // The world position at a fraction of the length; a fraction outside 0..1 is logged and clamped.
  Vec3 PointAlong(f32 fraction) const;

  bool AreaContains(const Vec3& position) const;
  f32 AreaSize() const;
  Vec3 AreaRandomPoint() const;

 private:
  void UpdateWorld();
  void RebuildArea();

  Vector<PathPoint> m_points;
  Transform m_transform;
  Aabb m_localBounds;
  AreaShape m_area;
  bool m_hasArea = false;
  String m_areaName;
};
