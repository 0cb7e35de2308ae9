// The convex hull of a point cloud as an indexed triangle list, every triangle wound counter-clockwise
// seen from outside. qhull computes the hull; this is the bridge that feeds it, maps its vertices to a
// compact array and orients the triangles. Any thread: qhull's state is per thread and the result
// belongs to the caller.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

struct ConvexHullResult {
  u32 m_lead = 0;
  u32 m_vertexCount = 0;
  Vector<Vec3> m_vertices;  // w 0
  u32 m_triangleCount = 0;
  u32 m_indexCount = 0;
  Vector<u32> m_indices;  // three per triangle
};

// `points` of four floats each (the fourth ignored). True when the hull has at least three vertices.
// The result is emptied first; on failure (too few, flat or non-finite points, a qhull error) it stays
// empty and an ERROR names the cause.
bool BuildConvexHull(ConvexHullResult& result, const Vec3* points, u32 count);
