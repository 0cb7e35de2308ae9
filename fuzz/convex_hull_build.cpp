// Point clouds of any bytes (twelve bytes a point: x, y, z) through the convex hull builder: it must
// refuse (false, empty result) or give a hull whose vertices are input points and whose indices all
// name them, whatever qhull makes of flat, repeated, huge or non-finite coordinates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Physics/ConvexHull.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t count = size / 12 > 2048 ? 2048 : size / 12;
  std::vector<Vec3> points(count);
  for (size_t i = 0; i < count; ++i) {
    f32 v[3];
    std::memcpy(v, data + 12 * i, 12);
    points[i] = Vec3(v[0], v[1], v[2]);
  }
  ConvexHullResult r;
  const bool ok = BuildConvexHull(r, points.data(), static_cast<u32>(count));
  Require(r.m_vertexCount == r.m_vertices.Size() && r.m_indexCount == r.m_indices.Size());
  Require(r.m_indexCount == 3 * r.m_triangleCount);
  if (!ok) {
    Require(r.m_vertexCount == 0 && r.m_indexCount == 0);
    return 0;
  }
  Require(r.m_vertexCount >= 3 && r.m_vertexCount <= count);
  for (u32 i = 0; i < r.m_indexCount; ++i) Require(r.m_indices[i] < r.m_vertexCount);
  for (const Vec3& v : r.m_vertices) {
    bool found = false;
    for (size_t i = 0; i < count && !found; ++i) found = points[i].x == v.x && points[i].y == v.y && points[i].z == v.z;
    Require(found && v.w == 0.0f);
  }
  return 0;
}
