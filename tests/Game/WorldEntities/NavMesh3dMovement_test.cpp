#include <gtest/gtest.h>

#include <float.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Math/SharedRandom.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_NavMesh3dMovement_test {
namespace navmesh3d_movement_test {
using navtest::Box;
using navtest::BoxLevel;

void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

// Cube of half size 96, finest sectors 12 m: the wall across x = 0 blocks the cells |x| < 12 except
// the hole where y and z are both at least 48; a door box sits on the far side.
struct Mesh {
  BoxLevel level;
  std::unique_ptr<NavMesh3d> mesh;
  Mesh() {
    EnsureConsole();
    level.WallWithHole();
    level.doors.push_back(Box(60, -70, -70, 62, -68, -68));
    level.sources.push_back(Vec3(-50, -50, -50));
    mesh = std::make_unique<NavMesh3d>(NavMesh3dSettings{});
    mesh->SetLevel(&level);
    EXPECT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  }
};

Mesh& Shared() {
  static Mesh* m = new Mesh();
  return *m;
}


// The segment test written plainly, for comparing with the mesh's own: the same walk from sector to
// sector, and for every sector crossed the wall rule read off its definition. Every minimum-size cell
// of every face the segment comes nearer than the radius to (where it passes the cube inside the
// sector against that cell) must be open: the minimum cube just outside it lies in a sector an
// ordinary portal leads to.
f32 AxisOf(const Vec3& v, u32 a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
void SetAxisOf(Vec3& v, u32 a, f32 value) { (a == 0 ? v.x : (a == 1 ? v.y : v.z)) = value; }

bool ClipTo(const Vec3& s, const Vec3& e, const Aabb& b, f32& t0, f32& t1) {
  t0 = 0.0f;
  t1 = 1.0f;
  const Vec3 d = e - s;
  for (u32 a = 0; a < 3; ++a) {
    const f32 da = AxisOf(d, a), sa = AxisOf(s, a);
    if (std::fabs(da) < 1e-12f) {
      if (sa < AxisOf(b.min, a) || sa > AxisOf(b.max, a)) return false;
      continue;
    }
    f32 u0 = (AxisOf(b.min, a) - sa) / da, u1 = (AxisOf(b.max, a) - sa) / da;
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
    if (t0 > t1) return false;
  }
  return true;
}

bool PlainWallsClear(const NavMesh3d& m, u32 sector, const Vec3& s, const Vec3& e, f32 radius) {
  if (m.Sectors()[sector].IsPointSector()) return true;
  const Aabb box = m.GetSectorBox(sector);
  const f32 cell = 2.0f * m.MinSectorHalfSize();
  const i32 n = std::max(1, static_cast<i32>(std::lround((box.max.x - box.min.x) / cell)));
  u32 count = 0;
  const NavPortal* portals = m.SectorPortals(sector, count);
  for (u32 f = 0; f < 6; ++f) {
    const u32 axis = f / 2, b = (axis + 1) % 3, c = (axis + 2) % 3;
    const bool positive = f % 2 == 0;
    const f32 plane = positive ? AxisOf(box.max, axis) : AxisOf(box.min, axis);
    auto inward = [&](const Vec3& p) { return positive ? plane - AxisOf(p, axis) : AxisOf(p, axis) - plane; };
    if (inward(s) >= radius && inward(e) >= radius) continue;
    // Only the cells within a cell of the segment's extent can meet it.
    auto range = [&](u32 q, i32& from, i32& to) {
      from = std::max(0, static_cast<i32>(std::floor((std::min(AxisOf(s, q), AxisOf(e, q)) - AxisOf(box.min, q)) / cell)) - 1);
      to = std::min(n - 1, static_cast<i32>(std::floor((std::max(AxisOf(s, q), AxisOf(e, q)) - AxisOf(box.min, q)) / cell)) + 1);
    };
    i32 j0, j1, k0, k1;
    range(b, j0, j1);
    range(c, k0, k1);
    for (i32 j = j0; j <= j1; ++j) {
      for (i32 k = k0; k <= k1; ++k) {
        Aabb cube = box;
        if (positive) SetAxisOf(cube.min, axis, plane - cell);
        else SetAxisOf(cube.max, axis, plane + cell);
        SetAxisOf(cube.min, b, AxisOf(box.min, b) + j * cell);
        SetAxisOf(cube.max, b, AxisOf(box.min, b) + (j + 1) * cell);
        SetAxisOf(cube.min, c, AxisOf(box.min, c) + k * cell);
        SetAxisOf(cube.max, c, AxisOf(box.min, c) + (k + 1) * cell);
        f32 t0, t1;
        if (!ClipTo(s, e, cube, t0, t1)) continue;
        if (!(inward(s + (e - s) * t0) < radius || inward(s + (e - s) * t1) < radius)) continue;
        Vec3 outside = cube.Centre();
        SetAxisOf(outside, axis, AxisOf(outside, axis) + (positive ? cell : -cell));
        bool open = false;
        for (u32 i = 0; i < count && !open; ++i)
          open = !portals[i].IsChain() && m.GetSectorBox(portals[i].To()).Contains(outside);
        if (!open) return false;
      }
    }
  }
  return true;
}

bool PlainRaycast(const NavMesh3d& m, const Vec3& from, const Vec3& to, f32 radius) {
  const i32 a = m.FindContainingSector(from), b = m.FindContainingSector(to);
  if (a < 0 || b < 0) return true;
  const f32 eps = m.BoxHalfSize() * 0.00001f;
  const f32 r = std::fmin(m.MinSectorHalfSize(), radius);
  auto widen = [](const Aabb& box, f32 w) { return Aabb{box.min - Vec3(w, w, w), box.max + Vec3(w, w, w)}; };
  const Aabb boxA = widen(m.GetSectorBox(static_cast<u32>(a)), eps);
  if (!boxA.Contains(from)) return true;
  if (a == b) return !boxA.Contains(to);
  if (!widen(m.GetSectorBox(static_cast<u32>(b)), eps).Contains(to)) return true;
  const Vec3 u = to - from;
  f32 w = u.Length();
  if (w < 0.00001f) return false;
  const Vec3 d = u * (1.0f / w);
  Vec3 point = from, wallStart = from;
  u32 sector = static_cast<u32>(a);
  for (u32 walked = 0; walked < 100000; ++walked) {
    const Aabb own = m.GetSectorBox(sector);
    const Aabb box = widen(own, eps);
    // Where the line leaves the box.
    f32 tmin = -FLT_MAX, tmax = FLT_MAX;
    for (u32 k = 0; k < 3; ++k) {
      const f32 dk = AxisOf(d, k), pk = AxisOf(point, k);
      if (std::fabs(dk) < 1e-12f) {
        if (pk < AxisOf(box.min, k) || pk > AxisOf(box.max, k)) return false;
        continue;
      }
      f32 t0 = (AxisOf(box.min, k) - pk) / dk, t1 = (AxisOf(box.max, k) - pk) / dk;
      if (t0 > t1) std::swap(t0, t1);
      tmin = std::max(tmin, t0);
      tmax = std::min(tmax, t1);
    }
    if (tmin > tmax) return false;
    const f32 step = tmin >= 0.0f ? tmin : tmax;
    if (step < 0.0f || step >= w) return false;
    point = point + d * step;
    w -= step;
    const f32 ratio = (own.max.x - own.min.x) / (box.max.x - box.min.x);
    const Vec3 wallEnd = wallStart + d * (Distance(wallStart, point) * ratio);
    const i32 next = m.FindNeighbourContaining(sector, static_cast<i32>(sector), -1, point, 4.0f * eps * eps, 0, 1);
    if (next < 0) return true;
    if (r > 0.0f && !PlainWallsClear(m, sector, wallStart, wallEnd, r)) return true;
    wallStart = wallEnd;
    sector = static_cast<u32>(next);
  }
  return true;
}
}  // namespace navmesh3d_movement_test

using namespace navmesh3d_movement_test;

TEST(NavMesh3dMovement, RaycastTable) {
  NavMesh3d& m = *Shared().mesh;
  ASSERT_TRUE(m.IsReady());
  struct Case {
    const char* name;
    Vec3 from, to;
    f32 radius;
    u32 exclude;
    bool blocked;
  } cases[] = {
      {"into the wall", Vec3(-50, -50, -50), Vec3(50, -50, -50), 0.0f, 0, true},
      {"an end inside the wall", Vec3(-50, -50, -50), Vec3(0, 0, 0), 0.0f, 0, true},
      {"through the middle of the hole", Vec3(-50, 72, 72), Vec3(50, 72, 72), 5.0f, 0, false},
      {"a radius above the minimum half size counts as it", Vec3(-50, 72, 72), Vec3(50, 72, 72), 100.0f, 0, false},
      {"2 m over the hole's floor, no radius", Vec3(-50, 50, 72), Vec3(50, 50, 72), 0.0f, 0, false},
      {"2 m over the hole's floor, radius 5", Vec3(-50, 50, 72), Vec3(50, 50, 72), 5.0f, 0, true},
      {"within one sector, any radius", Vec3(-60, -60, -60), Vec3(-55, -58, -61), 6.0f, 0, false},
      // Beside a face that is neither the way in nor the way out of the sectors crossed: the wall's
      // own face shuts it, the hole's neighbours open it.
      {"2 m beside the wall, radius 5", Vec3(-14, -54, -54), Vec3(-14, -54, 30), 5.0f, 0, true},
      {"2 m beside the wall, radius 1", Vec3(-14, -54, -54), Vec3(-14, -54, 30), 1.0f, 0, false},
      {"2 m beside the hole, radius 5", Vec3(-14, 66, 54), Vec3(-14, 66, 90), 5.0f, 0, false},
      {"into the door's sector, doors allowed", Vec3(80, -80, -80), Vec3(61, -69, -69), 0.0f, 0, false},
      {"into the door's sector, doors excluded", Vec3(80, -80, -80), Vec3(61, -69, -69), 0.0f, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.Raycast(c.from, c.to, c.radius, c.exclude), c.blocked);
  }
}

TEST(NavMesh3dMovement, PositionsInADirection) {
  NavMesh3d& m = *Shared().mesh;
  Vec3 out;
  ASSERT_TRUE(m.FindPosInDirection(out, Vec3(-50, -50, -50), Vec3(1, 0, 0), 30.0f));
  EXPECT_TRUE(m.IsPointInside(out));
  EXPECT_LT(out.x, -12.0f);  // never inside the wall
  // A direction of another length is its unit direction; none finds nothing.
  Vec3 same;
  ASSERT_TRUE(m.FindPosInDirection(same, Vec3(-50, -50, -50), Vec3(2, 0, 0), 30.0f));
  EXPECT_EQ(same.x, out.x);
  EXPECT_FALSE(m.FindPosInDirection(same, Vec3(-50, -50, -50), Vec3(0, 0, 0), 30.0f));
  // Below the minimum sector's half diagonal the search is at the origin itself.
  Vec3 here;
  ASSERT_TRUE(m.FindPosInDirection(here, Vec3(-60, -60, -60), Vec3(0, 1, 0), 5.0f));
  EXPECT_TRUE(m.IsPointInside(here));
  EXPECT_LT(Distance(here, Vec3(-60, -60, -60)), 60.0f);

  // A seeded search is reproduced; every result is free space.
  for (const Vec3& dir : {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)}) {
    Vec3 a, b;
    SharedRandom::Seed(99);
    ASSERT_TRUE(m.FindRandomPos(a, Vec3(-50, -50, -50), dir, 20.0f, 40.0f));
    SharedRandom::Seed(99);
    ASSERT_TRUE(m.FindRandomPos(b, Vec3(-50, -50, -50), dir, 20.0f, 40.0f));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_TRUE(m.IsPointInside(a));
  }
  // Outside the mesh nothing is found.
  Vec3 none;
  EXPECT_FALSE(m.FindPosInDirection(none, Vec3(0, 0, 0), Vec3(0, 1, 0), 1.0f));
}

TEST(NavMesh3dMovement, FreeDistanceAhead) {
  NavMesh3d& m = *Shared().mesh;
  struct Case {
    Vec3 from, dir;
    f32 expected;
  } cases[] = {
      {Vec3(-50, -50, -50), Vec3(1, 0, 0), 38.0f},   // to the wall's cells at x = -12
      {Vec3(-50, -50, -50), Vec3(-1, 0, 0), 46.0f},  // to the cube's side
      {Vec3(-50, 72, 72), Vec3(1, 0, 0), 146.0f},    // through the hole to the far side
      {Vec3(0, 0, 0), Vec3(1, 0, 0), 0.0f},          // no sector here
  };
  for (const Case& c : cases) EXPECT_NEAR(m.TraceFreeDistance(c.from, c.dir), c.expected, 0.01f);
}
// The segment test with a radius against the plain rule, over segments of every kind in a level of
// pillars and floating blocks (most crossing open faces, many hugging a block), on the generated mesh
// and on the same mesh saved and loaded again (its tables are made again when it loads).
TEST(NavMesh3dMovement, RadiusAgreesWithThePlainWallRule) {
  EnsureConsole();
  BoxLevel level;
  const Aabb blocks[] = {Box(-100, -192, -100, -60, 40, -70), Box(20, -192, 30, 44, 100, 70),
                         Box(-30, 20, -30, 10, 50, 5),        Box(90, -40, -150, 130, -10, -110),
                         Box(-150, 60, 100, -120, 190, 130),  Box(55, 120, -20, 70, 135, 40)};
  for (const Aabb& b : blocks) level.solids.push_back(b);
  level.sources.push_back(Vec3(-170, 170, -170));
  // The cube (half size 192) comes from the bound, as a saved mesh's must; the bound's sides are
  // walls too.
  level.hasBound = true;
  level.bound = Box(-180, -180, -180, 180, 180, 180);
  NavMesh3d built;
  built.SetLevel(&level);
  ASSERT_TRUE(built.GenerateBlocking(0.0f, false, nullptr));
  ASSERT_TRUE(built.IsReady());
  EXPECT_EQ(built.BoxHalfSize(), 192.0f);
  Vector<u8> bytes;
  ASSERT_TRUE(built.SaveToBytes(bytes));
  NavMesh3d loaded;
  loaded.SetLevel(&level);
  ASSERT_TRUE(loaded.LoadFromBytes(bytes.Data(), bytes.Size(), "memory"));

  u32 seed = 2024u;
  auto unit = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<f32>(seed >> 8) * (1.0f / 16777216.0f);
  };
  auto signedUnit = [&] { return unit() * 2.0f - 1.0f; };
  u32 wallBlocked = 0, radiusClear = 0;
  for (u32 i = 0; i < 3000; ++i) {
    Vec3 a, b;
    if (i % 2 == 0) {  // anywhere, of any length, some along an axis
      a = Vec3(signedUnit() * 190.0f, signedUnit() * 190.0f, signedUnit() * 190.0f);
      b = a + Vec3(signedUnit(), signedUnit(), signedUnit()) * (i % 6 == 0 ? 300.0f : 80.0f);
      if (i % 10 == 4) b = Vec3(a.x, a.y, b.z);
    } else {  // beside a block's face, at most 8 m off it, roughly along it
      const Aabb& blk = blocks[i / 2 % 6];
      const u32 axis = i / 12 % 3;
      const bool positive = i / 36 % 2 == 0;
      const f32 off = 0.2f + unit() * 8.0f;
      auto place = [&](f32 along) {
        Vec3 p(blk.min.x + unit() * (blk.max.x - blk.min.x), blk.min.y + unit() * (blk.max.y - blk.min.y),
               blk.min.z + unit() * (blk.max.z - blk.min.z));
        SetAxisOf(p, axis, (positive ? AxisOf(blk.max, axis) + off : AxisOf(blk.min, axis) - off) + along);
        return p;
      };
      a = place(0.0f);
      b = place(signedUnit() * 3.0f);
      const Vec3 stretch = (b - a) * (1.0f + unit() * 2.0f);
      b = a + stretch;
    }
    const f32 radius = i % 7 == 0 ? 6.0f : 0.3f + unit() * 6.5f;
    SCOPED_TRACE(testing::Message() << "case " << i);
    const bool expected = PlainRaycast(built, a, b, radius);
    ASSERT_EQ(built.Raycast(a, b, radius, 0), expected);
    ASSERT_EQ(loaded.Raycast(a, b, radius, 0), expected);
    const bool bare = built.Raycast(a, b, 0.0f, 0);
    wallBlocked += expected && !bare;
    radiusClear += !expected && radius > 3.0f;
  }
  // Both answers are there among the segments the radius decides.
  EXPECT_GT(wallBlocked, 100u);
  EXPECT_GT(radiusClear, 100u);
}
}  // namespace Game_WorldEntities_NavMesh3dMovement_test
