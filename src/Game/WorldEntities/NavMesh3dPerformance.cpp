// The developer's timing of a ready 3D mesh: a fixed set of rays across the whole navigation cube,
// cut for three distances, and per distance the average (and for the lookups the longest) time of the
// ray cast, the point in a direction, the sector lookup from inside and from anywhere, and the route
// search. The rays depend only on the cube, so two runs on one mesh time the same calls.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Text/Format.h"
#include "Core/Time/Timer.h"
#include "Game/WorldEntities/NavMesh3d.h"

namespace navmesh3d_perf {

constexpr f32 kDistances[] = {10000.0f, 5000.0f, 1000.0f};
// The fractions 0.05 + 0.1 * i in MakeTestRays are the middles of ten equal cells, so this count
// and those two constants have to change together. Six faces of 10 by 10 points give 600 rays.
constexpr u32 kPointsPerEdge = 10;
constexpr u32 kMaxPiecesPerRay = 10;

// The upper limit is applied last, so if a box is thinner than its own shrink margin the result is
// b.max.
Vec3 ClampInto(const Vec3& p, const Aabb& b) {
  return Vec3(std::fmin(std::fmax(p.x, b.min.x), b.max.x), std::fmin(std::fmax(p.y, b.min.y), b.max.y),
              std::fmin(std::fmax(p.z, b.min.z), b.max.z));
}

f64 TicksToSeconds(u64 ticks) { return static_cast<f64>(ticks) * CoreTimer::MsPerTick() / 1000.0; }

// Times of one query over one set of rays.
struct Timing {
  u32 calls = 0;
  u64 total = 0;
  u64 longest = 0;
  // Ticks are summed as integers and turned into seconds only when read, so adding a sample costs
  // little and loses no precision.
  void Add(u64 ticks) {
    ++calls;
    total += ticks;
    if (ticks > longest) longest = ticks;
  }
  f64 Average() const { return calls ? TicksToSeconds(total) / calls : 0.0; }
  f64 Longest() const { return TicksToSeconds(longest); }
};

}  // namespace navmesh3d_perf

using namespace navmesh3d_perf;

// Appends to `out` without clearing it. The points are laid out around the origin, from -w to w on
// each axis.
void NavMesh3d::MakeTestRays(Vector<TestRay>& out) const {
  // Slightly less than the half size keeps the starts and ends off the cube's outer faces.
  const f32 w = BoxHalfSize() * 0.99f;
  // Per face: the axis it lies across, its side, and the two axes along it.
  struct Face {
    u32 normal;
    f32 side;
  };
  static constexpr Face kFaces[6] = {{2, 1.0f}, {1, 1.0f}, {0, -1.0f}, {1, -1.0f}, {0, 1.0f}, {2, -1.0f}};
  for (const Face& face : kFaces) {
    // Picks the two axes other than the normal: normal 0 gives 1 and 2, normal 1 gives 0 and 2,
    // normal 2 gives 0 and 1.
    const u32 u = face.normal == 0 ? 1 : 0;
    const u32 v = face.normal == 2 ? 1 : 2;
    for (u32 i = 0; i < kPointsPerEdge; ++i) {
      for (u32 j = 0; j < kPointsPerEdge; ++j) {
        f32 p[3];
        f32 d[3] = {0, 0, 0};
        p[face.normal] = face.side * w;
        // Index 0 lands at -0.9 w and index 9 at 0.9 w, so no ray runs along an edge of the cube.
        p[u] = -w + 2 * w * (0.05f + 0.1f * static_cast<f32>(i));
        p[v] = -w + 2 * w * (0.05f + 0.1f * static_cast<f32>(j));
        // The ray points inwards, and its length of 2 * w takes it exactly to the opposite face's
        // plane.
        d[face.normal] = -face.side;
        out.PushBack(TestRay{Vec3(p[0], p[1], p[2]), Vec3(d[0], d[1], d[2]), 2 * w});
      }
    }
  }
}

void NavMesh3d::SplitTestRays(const Vector<TestRay>& rays, f32 distance, bool snap, Vector<TestRay>& out) const {
  // Written as a negation so that a NaN distance is refused along with zero and negative ones.
  if (!(distance > 0.0f)) return;
  const f32 eps = BoxHalfSize() * 0.00001f;
  const Vec3 shrink(eps, eps, eps);
  for (const TestRay& ray : rays) {
    if (ray.length < distance) continue;
    // The length check above makes n at least 1. A ray of 19800 cut for 5000 gives floor(3.96) = 3
    // pieces, 6600 apart; cut for 1000 it would give 19 and is held to 10, 1980 apart. As the step
    // is not below the distance, a query of that distance from an unsnapped start stays within the
    // ray.
    const u32 n = static_cast<u32>(std::fmin(std::floor(ray.length / distance), static_cast<f32>(kMaxPiecesPerRay)));
    const f32 step = ray.length / static_cast<f32>(n);
    for (u32 i = 0; i < n; ++i) {
      const f32 along = step * static_cast<f32>(i);
      TestRay piece{ray.start + ray.direction * along, ray.direction, ray.length - along};
      if (snap) {
        const i32 s = FindNearestSector(ClampInto(piece.start, m_bounds), nullptr, kUnlimited, 0);
        // A piece with no sector found is still kept, at its unsnapped start.
        if (s >= 0) {
          const Aabb box = GetSectorBox(static_cast<u32>(s));
          // The margin puts the start strictly inside the sector rather than on a face it may
          // share with a neighbour.
          piece.start = ClampInto(piece.start, Aabb{box.min + shrink, box.max - shrink});
        }
      }
      out.PushBack(piece);
    }
  }
}

void NavMesh3d::TestPerformance() const {
  if (m_request.state != NavBuildState::Idle || m_sectors.Empty() || m_cacheEntries.Empty() || m_cacheSectors.Empty())
    return;
  Vector<TestRay> rays;
  MakeTestRays(rays);
  Vector<TestRay> snapped, loose;
  // One search object serves all the routes; it is initialised after the early return, so Init and
  // Release stay paired.
  NavMesh3dSearch search(false);
  search.Init(this);
  for (const f32 d : kDistances) {
    snapped.Clear();
    loose.Clear();
    SplitTestRays(rays, d, true, snapped);
    SplitTestRays(rays, d, false, loose);
    const f64 distance = static_cast<f64>(d);
    Timing raycast, direction, lookup, lookupAnywhere, started, searched;
    for (const TestRay& r : snapped) {
      const u64 t0 = CoreTimer::ReadTicks();
      (void)Raycast(r.start, r.start + r.direction * d, 0.0f, 0);
      raycast.Add(CoreTimer::ReadTicks() - t0);
    }
    for (const TestRay& r : snapped) {
      Vec3 found;
      const u64 t0 = CoreTimer::ReadTicks();
      (void)FindPosInDirection(found, r.start, r.direction, d);
      direction.Add(CoreTimer::ReadTicks() - t0);
    }
    for (const TestRay& r : snapped) {
      const u64 t0 = CoreTimer::ReadTicks();
      (void)FindNearestSector(ClampInto(r.start, m_bounds), nullptr, kUnlimited, 0);
      lookup.Add(CoreTimer::ReadTicks() - t0);
    }
    // These starts were not moved into a sector, so the lookup may have to find the nearest one
    // from outside.
    for (const TestRay& r : loose) {
      const u64 t0 = CoreTimer::ReadTicks();
      (void)FindNearestSector(ClampInto(r.start, m_bounds), nullptr, kUnlimited, 0);
      lookupAnywhere.Add(CoreTimer::ReadTicks() - t0);
    }
    for (const TestRay& r : snapped) {
      const Vec3 end = r.start + r.direction * d;
      // Both ends are moved into their nearest sectors before the clock is read, so the lookups do
      // not count towards the route's time.
      const i32 a = FindNearestSector(ClampInto(r.start, m_bounds), nullptr, kUnlimited, 0);
      const i32 b = FindNearestSector(ClampInto(end, m_bounds), nullptr, kUnlimited, 0);
      if (a < 0 || b < 0) continue;
      const Vec3 from = ClampInto(r.start, GetSectorBox(static_cast<u32>(a)));
      const Vec3 to = ClampInto(end, GetSectorBox(static_cast<u32>(b)));
      const u64 t0 = CoreTimer::ReadTicks();
      search.Start(from, to, 0);
      const u64 t1 = CoreTimer::ReadTicks();
      while (search.Searching()) search.Step();
      const u64 t2 = CoreTimer::ReadTicks();
      // Failed searches are left out of both timings, so the logged amount can be smaller than the
      // number of pieces.
      if (!search.Found()) continue;
      started.Add(t1 - t0);
      // Measured from t0, so the average search time includes the start time that is also logged
      // by itself.
      searched.Add(t2 - t0);
    }
    // A distance longer than the rays yields no pieces, and then nothing is logged for it.
    if (raycast.calls)
      CORE_LOG(LOG_INFO, "Test Raycast performance: distance %.3f, amount %u, average time %ss", distance, raycast.calls,
               FormatNumber(raycast.Average()).c_str());
    if (direction.calls)
      CORE_LOG(LOG_INFO, "Test FindRandomPos performance: distance %.3f, amount %u, average time %ss", distance,
               direction.calls, FormatNumber(direction.Average()).c_str());
    if (lookup.calls)
      CORE_LOG(LOG_INFO, "Test WorldToSector performance: distance %.3f, amount %u, max time %ss, average time %ss",
               distance, lookup.calls, FormatNumber(lookup.Longest()).c_str(), FormatNumber(lookup.Average()).c_str());
    if (lookupAnywhere.calls)
      CORE_LOG(LOG_INFO,
               "Test WorldToSector (with points outside of navmesh) performance: distance %.3f, amount %u, max time "
               "%ss, average time %ss",
               distance, lookupAnywhere.calls, FormatNumber(lookupAnywhere.Longest()).c_str(),
               FormatNumber(lookupAnywhere.Average()).c_str());
    if (searched.calls)
      CORE_LOG(LOG_INFO,
               "Test search of path performance: distance %.3f, amount %u, average start time %ss, average time %ss",
               distance, searched.calls, FormatNumber(started.Average()).c_str(),
               FormatNumber(searched.Average()).c_str());
  }
  search.Release();
}
