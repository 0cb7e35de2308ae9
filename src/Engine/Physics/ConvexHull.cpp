#include "Engine/Physics/ConvexHull.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/ConvexHullQhull.h"

static_assert(sizeof(Vec3) == 4 * sizeof(f32), "hull vertices are written as four floats");

namespace {

void Empty(ConvexHullResult& r) {
  r.m_vertices.Free();
  r.m_indices.Free();
  r.m_lead = 0;
  r.m_vertexCount = 0;
  r.m_triangleCount = 0;
  r.m_indexCount = 0;
}

}  // namespace

bool BuildConvexHull(ConvexHullResult& result, const Vec3* points, u32 count) {
  Empty(result);
  // A hull of n points has at most n vertices and 2n − 4 triangles; the rest bounds qhull's input.
  constexpr u32 kMaxPoints = 1u << 24;
  constexpr f32 kMaxCoordinate = 1.0e6f;
  if (count < 4 || count > kMaxPoints) {
    CORE_LOG(LOG_ERROR, "BuildConvexHull: %u points given; a hull needs 4 to %u", count, kMaxPoints);
    return false;
  }
  Vector<double> coords;
  coords.Resize(count * 3);
  for (u32 i = 0; i < count; ++i) {
    const Vec3& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      CORE_LOG(LOG_ERROR, "BuildConvexHull: point %u of %u is not finite", i, count);
      return false;
    }
    // Far past any shape's size in metres: qhull's precision handling on clouds mixing such coordinates
    // with ordinary ones ran for minutes without an answer.
    if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate || std::fabs(p.z) > kMaxCoordinate) {
      CORE_LOG(LOG_ERROR, "BuildConvexHull: point %u of %u lies beyond %g m", i, count, static_cast<double>(kMaxCoordinate));
      return false;
    }
    coords[3 * i] = p.x;
    coords[3 * i + 1] = p.y;
    coords[3 * i + 2] = p.z;
  }
  // Point id → output index: each facet vertex is found in one step.
  Vector<int> outputIndex;
  outputIndex.Resize(count);
  result.m_vertices.Resize(count);
  result.m_indices.Resize(count * 6);
  ConvexHullQhullOut out{};
  out.vertices = &result.m_vertices[0].x;
  out.vertexCapacity = count;
  out.indices = result.m_indices.Data();
  out.indexCapacity = count * 6;
  out.outputIndex = outputIndex.Data();
  const int code = ConvexHullQhullBuild(coords.Data(), count, &out);
  if (out.leakedBytes)
    CORE_LOG(LOG_ERROR, "BuildConvexHull internal warning: did not free %d bytes of long memory", out.leakedBytes);
  if (code != kQhullOk) {
    if (code == kQhullNotSimplicial) {
      CORE_LOG(LOG_ERROR, "BuildConvexHull internal error: not simplicial facet!");
    } else if (code == kQhullBadFacetVertex) {
      CORE_LOG(LOG_ERROR, "BuildConvexHull internal error: invalid facet vertex!");
    } else {
      CORE_LOG(LOG_ERROR, "BuildConvexHull: no hull of %u points (qhull code %d: too few, flat or broken input)", count,
               code);
    }
    Empty(result);
    return false;
  }
  CORE_CHECK(out.indexCount % 3 == 0);
  result.m_vertices.Truncate(out.vertexCount);
  result.m_indices.Truncate(out.indexCount);
  result.m_vertexCount = out.vertexCount;
  result.m_indexCount = out.indexCount;
  result.m_triangleCount = out.indexCount / 3;
  return result.m_vertexCount > 2;
}
