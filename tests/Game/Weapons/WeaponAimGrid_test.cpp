// The turret's reachability grid: cell mapping, the budgeted flood fill, a blocked rest direction,
// the path around blocked cells (and to a blocked desired cell), the forward sector and the random
// free direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "Core/Memory/GlobalHeap.h"
#include "Game/Weapons/WeaponAimGrid.h"
#include "Game/Weapons/WeaponDefinition.h"

namespace Game_Weapons_WeaponAimGrid_test {
namespace {

// Blocks the cells of a set (yaw, pitch in whole tens of degrees).
struct Wall {
  std::set<std::pair<int, int>> blocked;
  int tests = 0;
};
bool WallTest(void* user, f32 yaw, f32 pitch) {
  Wall* w = static_cast<Wall*>(user);
  ++w->tests;
  return w->blocked.count({static_cast<int>(std::lround(yaw)), static_cast<int>(std::lround(pitch))}) != 0;
}

void Fill(WeaponAimGrid& grid, Wall& wall, const WeaponRotationLimits& limits, u32 budget = 1000) {
  WeaponAimGridBudget b;
  for (u32 frame = 0; frame < 2000 && !grid.Complete(); ++frame)
    grid.Update(0, limits.zeroPitch, limits, b, frame, budget, &WallTest, &wall);
}

TEST(WeaponAimGrid, CellMapping) {
  EXPECT_EQ(WeaponAimGrid::RowOfPitch(-85.0f), 0);
  EXPECT_EQ(WeaponAimGrid::RowOfPitch(85.0f), 16);
  EXPECT_EQ(WeaponAimGrid::RowOfPitch(0.0f), 8);
  EXPECT_EQ(WeaponAimGrid::ColumnOfYaw(-180.0f), 0);
  EXPECT_EQ(WeaponAimGrid::ColumnOfYaw(180.0f), 0);  // straight behind either way
  EXPECT_EQ(WeaponAimGrid::ColumnOfYaw(0.0f), 18);
  EXPECT_EQ(WeaponAimGrid::ColumnOfYaw(170.0f), 35);
  EXPECT_EQ(WeaponAimGrid::ColumnOfYaw(std::nanf("")), 18);
}

TEST(WeaponAimGrid, LimitsAndFill) {
  WeaponRotationLimits limits;
  limits.minYaw = -90.0f;
  limits.maxYaw = 90.0f;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  EXPECT_EQ(grid.At(8, 0), WeaponAimGrid::kOutside);     // yaw -180
  EXPECT_EQ(grid.At(0, 18), WeaponAimGrid::kOutside);    // pitch -80, below -40
  EXPECT_EQ(grid.At(16, 18), WeaponAimGrid::kUntested);  // pitch 80 is inside
  Wall wall;
  wall.blocked = {{30, 0}, {30, 10}};
  Fill(grid, wall, limits);
  EXPECT_TRUE(grid.Complete());
  EXPECT_EQ(grid.At(8, 21), WeaponAimGrid::kBlocked);
  EXPECT_TRUE(grid.IsFree(8, 18));
  EXPECT_TRUE(grid.IsFree(8, 24));  // yaw 60, reached around the wall
  // Every in-limit cell got its verdict; nothing outside was tested.
  for (int r = 0; r < WeaponAimGrid::kRows; ++r)
    for (int c = 0; c < WeaponAimGrid::kColumns; ++c)
      EXPECT_NE(grid.At(r, c), WeaponAimGrid::kUntested) << r << "," << c;
}

// An open all-round fill's frontier grows wide, and the fill still reaches every cell within the limits.
TEST(WeaponAimGrid, AFillWhoseFrontierOutgrowsTheGridsOwnRoomReachesEveryCell) {
  WeaponRotationLimits limits;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  Wall wall;
  WeaponAimGridBudget b;
  u32 widest = 0;
  for (u32 frame = 0; frame < 5000 && !grid.Complete(); ++frame) {
    grid.Update(0, 0.0f, limits, b, frame, 1, &WallTest, &wall);
    widest = std::max(widest, grid.FrontierSize());
  }
  ASSERT_TRUE(grid.Complete());
  EXPECT_GT(widest, 32u);
  for (int r = 0; r < WeaponAimGrid::kRows; ++r)
    for (int c = 0; c < WeaponAimGrid::kColumns; ++c) {
      const f32 pitch = WeaponAimGrid::PitchOfRow(r);
      const bool inside = pitch >= limits.minPitch && pitch <= limits.maxPitch;
      EXPECT_EQ(grid.At(r, c), inside ? WeaponAimGrid::kFree : WeaponAimGrid::kOutside) << r << "," << c;
    }
}

// A turret's open all-round fill takes no heap block: the frontier's room is the grid's own.
TEST(WeaponAimGrid, AWideFillTakesNoHeap) {
  WeaponRotationLimits limits;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  Wall wall;
  WeaponAimGridBudget b;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 frame = 0; frame < 5000 && !grid.Complete(); ++frame) grid.Update(0, 0.0f, limits, b, frame, 1, &WallTest, &wall);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_TRUE(grid.Complete());
}

TEST(WeaponAimGrid, BlockedRestDirectionCompletesAtOnce) {
  WeaponRotationLimits limits;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  Wall wall;
  wall.blocked = {{0, 0}};
  WeaponAimGridBudget b;
  EXPECT_EQ(grid.Update(0, 0.0f, limits, b, 1, 25, &WallTest, &wall), 2);
  EXPECT_EQ(grid.Update(0, 0.0f, limits, b, 2, 25, &WallTest, &wall), 2);
  EXPECT_TRUE(grid.Complete());
  EXPECT_EQ(wall.tests, 1);
  EXPECT_FALSE(grid.ColumnHasFree(18));
  f32 yaw = 7.0f, pitch = 7.0f;
  EXPECT_FALSE(grid.PickRandomReachableAngles(&yaw, &pitch));
  EXPECT_EQ(yaw, 7.0f);
  f32 wy = 1, wp = 1;
  EXPECT_FALSE(grid.FindTurretPath(0, 0, 90, 0, 0, &wy, &wp));  // parked at the rest direction
  EXPECT_EQ(wy, 0.0f);
  EXPECT_EQ(wp, 0.0f);
}

TEST(WeaponAimGrid, SharedBudgetSpreadsThirtyWeaponsOverFrames) {
  WeaponRotationLimits limits;
  WeaponAimGrid grids[30];
  for (WeaponAimGrid& g : grids) g.ResetFromLimits(limits);
  Wall wall;
  WeaponAimGridBudget budget;
  u32 frames = 0;
  bool all = false;
  for (; frames < 100000 && !all; ++frames) {
    const int before = wall.tests;
    for (WeaponAimGrid& g : grids) g.Update(0, 0.0f, limits, budget, frames, 25, &WallTest, &wall);
    // At most the budget (and the start cells of this frame) are tested in one frame.
    EXPECT_LE(wall.tests - before, 25 + 30);
    all = true;
    for (const WeaponAimGrid& g : grids) all = all && g.Complete();
  }
  EXPECT_TRUE(all);
  EXPECT_GT(frames, 100u);  // most weapons make no progress in a given frame
}

// Follows waypoints from (yaw, pitch) to the desired angles; false when a blocked cell is entered or
// the goal is not reached in 200 steps.
bool Travel(WeaponAimGrid& grid, f32 yaw, f32 pitch, f32 dy, f32 dp, int* steps) {
  for (*steps = 0; *steps < 200; ++*steps) {
    f32 wy = 0, wp = 0;
    const bool done = grid.FindTurretPath(yaw, pitch, dy, dp, 0.0f, &wy, &wp);
    yaw = wy;
    pitch = wp;
    if (!grid.IsFree(WeaponAimGrid::RowOfPitch(pitch), WeaponAimGrid::ColumnOfYaw(yaw))) return false;
    if (done || (std::fabs(yaw - dy) < 0.01f && std::fabs(pitch - dp) < 0.01f)) return true;
  }
  return false;
}

TEST(WeaponAimGrid, PathAroundABlockedBlock) {
  WeaponRotationLimits limits;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  Wall wall;
  for (int p = -30; p <= 40; p += 10) wall.blocked.insert({40, p});  // a wall at yaw 40, pitch -30..40
  Fill(grid, wall, limits);
  int steps = 0;
  EXPECT_TRUE(Travel(grid, 0.0f, 0.0f, 80.0f, 0.0f, &steps));
  EXPECT_GT(steps, 8);  // longer than the straight way of eight cells
  // A desired direction inside the wall: the turret goes to the nearest free cell beside it.
  f32 yaw = 0, pitch = 0;
  for (int i = 0; i < 50; ++i) {
    f32 wy = 0, wp = 0;
    grid.FindTurretPath(yaw, pitch, 40.0f, 0.0f, 0.0f, &wy, &wp);
    yaw = wy;
    pitch = wp;
    ASSERT_TRUE(grid.IsFree(WeaponAimGrid::RowOfPitch(pitch), WeaponAimGrid::ColumnOfYaw(yaw)));
  }
  EXPECT_LE(std::fabs(yaw - 40.0f), 10.0f);
  EXPECT_LE(std::fabs(pitch), 50.0f);
}

TEST(WeaponAimGrid, ForwardSectorAndRandomAngles) {
  WeaponRotationLimits limits;
  WeaponAimGrid grid;
  grid.ResetFromLimits(limits);
  Wall wall;
  for (int p = -80; p <= 80; p += 10) wall.blocked.insert({20, p});  // the whole column of yaw 20
  Fill(grid, wall, limits);
  EXPECT_TRUE(grid.ForwardColumnsBlocked());
  f32 yaw = 0, pitch = 0;
  ASSERT_TRUE(grid.PickRandomReachableAngles(&yaw, &pitch));
  // The angles lie within the picked cell, which is free.
  EXPECT_TRUE(grid.IsFree(WeaponAimGrid::RowOfPitch(pitch), WeaponAimGrid::ColumnOfYaw(yaw)));
}

// The nearest free cell by angle: the wrapped yaw difference, the first of equals in ring order, the
// search continuing past a first find for a nearer cell on a later ring, and (8, 18) without any.
TEST(WeaponAimGrid, NearestFreeCellByAngle) {
  WeaponAimGrid grid;
  WeaponRotationLimits all;
  all.minYaw = -180.0f;
  all.maxYaw = 180.0f;
  all.minPitch = -90.0f;
  all.maxPitch = 90.0f;
  grid.ResetFromLimits(all);
  const auto at = [&](f32 yaw, f32 pitch) {
    const WeaponAimGrid::Cell c = grid.FindNearestFreeCell(yaw, pitch);
    return std::make_pair(c.row, c.column);
  };
  EXPECT_EQ(at(40.0f, 30.0f), std::make_pair(8, 18));  // nothing free

  grid.Set(8, 0, WeaponAimGrid::kFree);  // yaw -180 only
  EXPECT_EQ(at(170.0f, 0.0f), std::make_pair(8, 0));  // 10 degrees away across the back, not 350
  EXPECT_EQ(at(-175.0f, 95.0f), std::make_pair(8, 0));

  // Two cells at the same distance: the ring's left column comes before its right one.
  grid.Set(8, 0, WeaponAimGrid::kUntested);
  grid.Set(8, 17, WeaponAimGrid::kFree);
  grid.Set(8, 19, WeaponAimGrid::kFree);
  EXPECT_EQ(at(0.0f, 0.0f), std::make_pair(8, 17));
  // Within the same cell the exact angle decides.
  EXPECT_EQ(at(4.0f, 0.0f), std::make_pair(8, 19));

  // A far corner of ring 3 loses to a nearer straight cell of ring 4, found after it.
  grid.Set(8, 17, WeaponAimGrid::kUntested);
  grid.Set(8, 19, WeaponAimGrid::kUntested);
  grid.Set(11, 21, WeaponAimGrid::kFree);  // ring 3 corner: 30, 30 degrees away
  grid.Set(8, 22, WeaponAimGrid::kFree);   // ring 4: 40 degrees straight
  EXPECT_EQ(at(0.0f, 0.0f), std::make_pair(8, 22));
  grid.Set(8, 22, WeaponAimGrid::kUntested);
  EXPECT_EQ(at(0.0f, 0.0f), std::make_pair(11, 21));
}

// The yaw and pitch limits as the rebuild marks them, and mode 1 with an empty frontier.
TEST(WeaponAimGrid, LimitTables) {
  WeaponAimGrid grid;
  WeaponRotationLimits pitchBand;
  pitchBand.minPitch = -10.0f;
  pitchBand.maxPitch = 30.0f;
  pitchBand.minYaw = -180.0f;
  pitchBand.maxYaw = 180.0f;
  grid.ResetFromLimits(pitchBand);
  for (int r = 0; r < WeaponAimGrid::kRows; ++r)
    for (int c = 0; c < WeaponAimGrid::kColumns; ++c)
      EXPECT_EQ(grid.At(r, c), r >= 7 && r <= 11 ? WeaponAimGrid::kUntested : WeaponAimGrid::kOutside) << r << "," << c;
  WeaponRotationLimits yawBand;
  yawBand.minYaw = -45.0f;
  yawBand.maxYaw = 45.0f;
  yawBand.minPitch = -90.0f;
  yawBand.maxPitch = 90.0f;
  grid.ResetFromLimits(yawBand);
  for (int c = 0; c < WeaponAimGrid::kColumns; ++c)
    EXPECT_EQ(grid.At(4, c), c >= 14 && c <= 22 ? WeaponAimGrid::kUntested : WeaponAimGrid::kOutside) << c;
  grid.Set(8, 18, WeaponAimGrid::kBlocked);
  grid.ReopenBlocked();  // no frontier: nothing reopens
  EXPECT_EQ(grid.At(8, 18), WeaponAimGrid::kBlocked);
  EXPECT_EQ(grid.FrontierSize(), 0u);
}

}  // namespace
}  // namespace Game_Weapons_WeaponAimGrid_test
