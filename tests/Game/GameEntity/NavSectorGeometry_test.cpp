#include "Game/GameEntity/NavSectorGeometry.h"

#include <gtest/gtest.h>

#include "Core/Utils/Misc/TestLog.h"

namespace Game_GameEntity_NavSectorGeometry_test {
namespace {

TEST(NavSectorGeometry, RoundUpToPowerOfTwoMultipleTable) {
  struct Case {
    f32 value, unit, result;
  };
  const Case cases[] = {{100, 6, 192}, {0, 6, 6},       {12, 6, 12},     {13, 6, 24},
                        {-50, 6, 6},   {6144, 6, 6144}, {6145, 6, 12288}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToPowerOfTwoMultiple(c.value, c.unit), c.result) << c.value;
}

TEST(NavSectorGeometry, SectorBoxesOfCellsAndPoints) {
  const f32 R = 192.0f, m = 6.0f;
  Vector<Vec3> points;
  points.PushBack(Vec3(1, 2, 3));
  NavCube cube{R, m, &points};
  NavSector s;
  ASSERT_TRUE(MakeNavBoxSector(cube, Vec3(-R + m, -R + m, -R + m), m, false, s));
  EXPECT_EQ(s.word0, 0u);
  EXPECT_EQ(s.Level(), 0u);
  const Aabb box = NavSectorBox(cube, s);
  EXPECT_EQ(box.min, Vec3(-R, -R, -R));
  EXPECT_EQ(box.max, Vec3(-R + 2 * m, -R + 2 * m, -R + 2 * m));
  // A level-2 cell (half size 24) at cell (1, 0, 3), with a door.
  ASSERT_TRUE(MakeNavBoxSector(cube, Vec3(-R + 72, -R + 24, -R + 168), 24.0f, true, s));
  EXPECT_EQ(s.CellX(), 1u);
  EXPECT_EQ(s.CellY(), 0u);
  EXPECT_EQ(s.CellZ(), 3u);
  EXPECT_EQ(s.Level(), 2u);
  EXPECT_TRUE(s.HasDoor());
  EXPECT_EQ(s.FirstPortal(), kNavNoPortal);
  EXPECT_EQ(NavSectorBox(cube, s).Centre(), Vec3(-R + 72, -R + 24, -R + 168));
  const NavSector p = MakeNavPointSector(0, false);
  EXPECT_TRUE(p.IsPointSector());
  EXPECT_EQ(NavSectorBox(cube, p).min, Vec3(-5, -4, -3));
}

// 10-bit coordinates: a cube wider than 1,024 minimum cells would fold cell 1,024 onto cell 0.
TEST(NavSectorGeometry, CoordinatesBeyondTenBitsAreRefused) {
  TestLog log;
  EXPECT_TRUE(NavCubeFits(6144.0f, 6.0f));
  EXPECT_FALSE(NavCubeFits(12288.0f, 6.0f));
  EXPECT_TRUE(log.Has(LOG_ERROR, "holds more than 1024 cells"));
  NavCube cube{12288.0f, 6.0f, nullptr};
  NavSector s;
  s.word0 = 77;
  const f32 low = -12288.0f + 6.0f;
  EXPECT_FALSE(MakeNavBoxSector(cube, Vec3(low + 1024 * 12.0f, low, low), 6.0f, false, s));
  EXPECT_EQ(s.word0, 77u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "outside the 10-bit coordinates"));
  EXPECT_TRUE(MakeNavBoxSector(cube, Vec3(low + 1023 * 12.0f, low, low), 6.0f, false, s));
  EXPECT_EQ(s.CellX(), 1023u);
  // A level beyond the 4 bits, and sizes that give no level at all.
  NavCube huge{6.0f * 65536.0f, 6.0f, nullptr};
  EXPECT_FALSE(MakeNavBoxSector(huge, Vec3(0, 0, 0), 6.0f * 65536.0f, false, s));
  NavCube flat{192.0f, 0.0f, nullptr};
  EXPECT_FALSE(MakeNavBoxSector(flat, Vec3(0, 0, 0), 6.0f, false, s));
  EXPECT_TRUE(log.Has(LOG_ERROR, "beyond the 16 levels"));
}

TEST(NavSectorGeometry, NeighboursOfTheFirstCell) {
  i32 out[26];
  NavNeighbourGridCells(4, 0, out);
  u32 slot = 0;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk) {
        if (!di && !dj && !dk) continue;
        if (di < 0 || dj < 0 || dk < 0)
          EXPECT_EQ(out[slot], -1) << slot;
        else
          EXPECT_EQ(out[slot], (di * 4 + dj) * 4 + dk) << slot;
        ++slot;
      }
  EXPECT_EQ(out[25], 21);
  // The last cell has only lower neighbours.
  NavNeighbourGridCells(4, 63, out);
  EXPECT_EQ(out[0], 42);
  EXPECT_EQ(out[25], -1);
}

TEST(NavSectorGeometry, PortalsAndTheChildStack) {
  const Aabb a{Vec3(0, 0, 0), Vec3(12, 12, 12)}, b{Vec3(12, 0, 0), Vec3(36, 24, 24)};
  EXPECT_EQ(NavPortalPoint(a, b), Vec3(12, 6, 6));
  const NavPortal p = NavPortal::Make(5, 0xFFFFFF, true);
  EXPECT_EQ(p.From(), 5u);
  EXPECT_EQ(p.To(), 0xFFFFFFu);
  EXPECT_TRUE(p.IsChain());
  const u8 stack[] = {4, 0, 5, 1};
  EXPECT_EQ(NavFindLastDiffering(stack, 4, 3, 4, false), 2);
  EXPECT_EQ(NavFindLastDiffering(stack, 4, 3, 1, true), 1);
  EXPECT_EQ(NavFindLastDiffering(stack, 4, -1, 4, true), -1);
  EXPECT_EQ(NavFindLastDiffering(stack, 4, 3, 2, false), -1);
}

// A chain portal crosses where the line from the chain's point to the centre of the next box enters it.
TEST(NavSectorGeometry, ChainPortalsCrossWhereTheLineEntersTheBox) {
  const Aabb ahead{Vec3(10, -5, -5), Vec3(20, 5, 5)};
  EXPECT_EQ(NavChainPortalPoint(Vec3(0, 0, 0), ahead), Vec3(10, 0, 0));
  const Aabb corner{Vec3(10, 10, -5), Vec3(20, 20, 5)};
  const Vec3 diagonal = NavChainPortalPoint(Vec3(0, 0, 0), corner);
  EXPECT_NEAR(diagonal.x, 10.0f, 1e-4f);
  EXPECT_NEAR(diagonal.y, 10.0f, 1e-4f);
  EXPECT_EQ(NavChainPortalPoint(Vec3(12, 0, 0), ahead), Vec3(12, 0, 0)) << "already inside";
  EXPECT_EQ(NavChainPortalPoint(Vec3(30, 0, 0), ahead), Vec3(20, 0, 0));
}

// Helper paths become chains of sectors: a run of points in one sector records it once, a point in no
// box sector makes a point sector (with the door it meets), and later points within that point
// sector's box share it.
TEST(NavSectorGeometry, HelperPathsBecomeChainsOfSectors) {
  const f32 R = 192.0f, m = 6.0f;
  NavCube cube{R, m, nullptr};
  Vector<NavSector> sectors;
  NavSector corner;
  ASSERT_TRUE(MakeNavBoxSector(cube, Vec3(-180, -180, -180), 12.0f, false, corner));
  sectors.PushBack(corner);
  static Aabb s_cornerBox;
  s_cornerBox = NavSectorBox(cube, corner);
  ASSERT_EQ(s_cornerBox.min, Vec3(-192, -192, -192));

  Vector<Vec3> a, b, none;
  for (const Vec3& p : {Vec3(-185, -185, -185), Vec3(-175, -175, -175), Vec3(0, 0, 0), Vec3(2, 2, 2)}) a.PushBack(p);
  b.PushBack(Vec3(3, 3, 3));
  b.PushBack(Vec3(-190, -170, -190));
  const Vector<Vec3>* paths[] = {&a, nullptr, &none, &b};
  NavHelperInput input;
  input.paths = paths;
  input.pathCount = 4;
  input.worldToSector = [](const Vec3& p, void*) { return s_cornerBox.Contains(p) ? 0 : -1; };
  input.doorIn = [](const Aabb& box, void*) { return box.Contains(Vec3(1, 1, 1)); };

  Vector<NavHelperPoint> points;
  Vector<NavHelperChain> chains;
  EXPECT_EQ(NavAddHelperSectors(cube, input, sectors, points, chains), 1u);
  ASSERT_EQ(sectors.Size(), 2u);
  EXPECT_TRUE(sectors[1].IsPointSector());
  EXPECT_TRUE(sectors[1].HasDoor());
  EXPECT_EQ(sectors[1].HelperPoint(), 1u);
  ASSERT_EQ(chains.Size(), 2u) << "paths without points make no chain";
  EXPECT_EQ(chains[0].first, 0u);
  EXPECT_EQ(chains[0].count, 2u);
  EXPECT_EQ(chains[1].first, 2u);
  EXPECT_EQ(chains[1].count, 2u);
  struct Expected {
    u32 sector;
    Vec3 position;
  };
  const Expected expected[] = {
      {0, Vec3(-180, -180, -180)}, {1, Vec3(0, 0, 0)}, {1, Vec3(0, 0, 0)}, {0, Vec3(-180, -180, -180)}};
  ASSERT_EQ(points.Size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i].sector, expected[i].sector) << i;
    EXPECT_EQ(points[i].position, expected[i].position) << i;
  }
}

bool Overlap(const Aabb& a, const Aabb& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
         b.min.z <= a.max.z;
}

// Cells of the generation: outside the bound nothing is added; too large, crossing the bound or excluded
// they are subdivided until the minimum size drops them; a door is kept to minimum cells.
TEST(NavSectorGeometry, CellClassificationTable) {
  const f32 R = 96.0f, m = 6.0f;
  NavCube cube{R, m, nullptr};
  NavCellSettings settings;
  settings.bound = Aabb{Vec3(-48, -48, -48), Vec3(48, 48, 48)};
  settings.maxHalfSize = m * 32768.0f;
  static Aabb s_wall, s_door;
  s_wall = Aabb{Vec3(30, -48, -48), Vec3(31, 48, 48)};
  s_door = Aabb{Vec3(-1, -1, -1), Vec3(1, 1, 1)};
  NavCellQueries queries;
  queries.excluded = [](const Aabb& box, void*) { return Overlap(box, s_wall); };
  queries.door = [](const Aabb& box, void*) { return Overlap(box, s_door); };
  struct Case {
    Vec3 centre;
    f32 half;
    NavCellResult result;
    bool door;
  };
  const Case cases[] = {
      {Vec3(-90, 0, 0), 6, NavCellResult::Done, false},         // wholly outside the bound
      {Vec3(0, 0, 0), 96, NavCellResult::Subdivide, false},     // crosses the bound
      {Vec3(45, 0, 0), 6, NavCellResult::Done, false},          // crosses it at the minimum size: dropped
      {Vec3(18, 18, 18), 12, NavCellResult::Subdivide, false},  // meets the wall when grown a hair
      {Vec3(30, 0, 0), 6, NavCellResult::Done, false},          // excluded at the minimum size
      {Vec3(-36, -36, -36), 12, NavCellResult::Sector, false},
      {Vec3(0, -12, 0), 12, NavCellResult::Subdivide, false},  // a door above the minimum size
      {Vec3(6, 6, 6), 6, NavCellResult::Sector, true},         // a door in a minimum cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << "," << c.centre.y << "," << c.centre.z << " half " << c.half);
    NavSector sector;
    EXPECT_EQ(NavClassifyCell(cube, settings, c.centre, c.half, queries, sector), c.result);
    if (c.result != NavCellResult::Sector) continue;
    EXPECT_EQ(sector.HasDoor(), c.door);
    const Aabb box = NavSectorBox(cube, sector);
    EXPECT_EQ(box.Centre(), c.centre);
  }
  // Grown by the minimum half size, the cell next to the wall is excluded.
  NavSector sector;
  EXPECT_EQ(NavClassifyCell(cube, settings, Vec3(18, -30, -30), 6, queries, sector), NavCellResult::Sector);
  settings.inflate = true;
  EXPECT_EQ(NavClassifyCell(cube, settings, Vec3(18, -30, -30), 6, queries, sector), NavCellResult::Done);
}

}  // namespace
}  // namespace Game_GameEntity_NavSectorGeometry_test
