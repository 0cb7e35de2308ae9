// The ground navigation mesh's point, distance and arc questions as gameplay scripts ask them: the
// nearest point on a polygon that passes an area filter, the length of the straight path between two
// points, and the centres of the tiles along an arc. Every query uses the standard filter (polygon
// flags 2 included, none excluded) beside its own area test.
//
// Areas: a polygon's area is a 6-bit set (0: the default area); its flag set is area << 1, plus flag 1
// when the area is 0. Scripts name the flags "Default" 1, "Connection" 2, "Water" 4, "HighCostArea" 8,
// "ForbiddenArea" 16 and "NoSpawnArea" 32.
//
// Stateless; main thread (the query object is not shared).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class dtNavMesh;
class dtNavMeshQuery;

namespace NavMeshQueries {
constexpr u16 kStandardIncludeFlags = 2;
constexpr u32 kAllAreaFlags = 0x3F;
constexpr u8 kNoSpawnAreaBit = 16;
// Most path polygons and straight-path points a distance query takes.
constexpr i32 kMaxPathPolys = 512;
// Most samples of one arc, whatever its radius and angle ask.
constexpr u32 kMaxArcSamples = 4096;

// The flag set of a polygon's area.
constexpr u32 AreaFlags(u8 area) { return area == 0 ? 1u : (static_cast<u32>(area & 0x3F) << 1); }
// The flag of a script's area name; 0 for an unknown name.
u32 AreaFlagByName(const char* name);

struct AreaFilter {
  enum Kind : u8 { kAny, kNoSpawnArea, kIncludeExclude };
  Kind kind = kAny;
  u32 include = kAllAreaFlags;
  u32 exclude = 0;
  bool Passes(u8 area) const;
};

// The nearest point, on the nearest polygon overlapping the box pos ± halfExtents that passes the
// filters. False when none does.
bool FindNearestPoint(const dtNavMesh& mesh, const dtNavMeshQuery& query, const Vec3& pos, const Vec3& halfExtents,
                      const AreaFilter& filter, Vec3& out);
// The summed segment lengths of the straight path (with the library's straight-path options) from the
// nearest polygon of `from` to that of `to` (half-extents (10, 10, 10)). False when a point has no
// polygon or the polygon path does not reach the target polygon.
bool GetDistance(const dtNavMeshQuery& query, const Vec3& from, const Vec3& to, i32 straightPathOptions,
                 f32& distance);
// Samples the arc of `radius` around `centre` in the ground plane, centred on the heading of `dir`
// and spanning `angleDegrees` (at most 360), one sample per tile width of arc length (at most
// kMaxArcSamples), and appends the bounding-box centre of each tile found at the samples' grid cells,
// each tile once, in the order the samples meet them. Non-finite input appends nothing.
void FindTilesCentersOnArc(const dtNavMesh& mesh, const Vec3& centre, const Vec3& dir, f32 radius, f32 angleDegrees,
                           Vector<Vec3>& out);
}  // namespace NavMeshQueries
