// The minefield's layout of mine points: the grid inside the outline, spread over frames a column at a
// time once a call has cast more than five traces, grid points without ground skipped, and the
// outline test that counts an edge as inside.
#include "Game/WorldEntities/Minefield.h"

#include <gtest/gtest.h>

namespace Game_WorldEntities_Minefield_test {
namespace {

struct Ground {
  f32 height = 0.0f;
  f32 holeFromX = 1e9f;  // no ground from this x on
  u32 traces = 0;
};
bool Trace(void* context, const Vec3& from, const Vec3& to, Vec3* hit) {
  Ground& g = *static_cast<Ground*>(context);
  ++g.traces;
  EXPECT_GT(from.y, to.y) << "downward";
  if (from.x >= g.holeFromX) return false;
  *hit = Vec3(from.x, g.height, from.z);
  return true;
}

TEST(Minefield, ASquareOfTwentyFiveMetresAtStepTenHoldsFourPoints) {
  const Vec3 outline[] = {Vec3(0, 0, 0), Vec3(25, 0, 0), Vec3(25, 0, 25), Vec3(0, 0, 25)};
  Vector<MinePoint> mines;
  i32 state = 1;
  u32 next = 1;
  Ground g;
  LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(25, 1, 25), 10.0f, outline, 4, &Trace, &g);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(mines.Size(), 4u);
  const f32 expected[4][2] = {{10, 10}, {10, 20}, {20, 10}, {20, 20}};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(mines[i].position.x, expected[i][0]);
    EXPECT_EQ(mines[i].position.z, expected[i][1]);
    EXPECT_EQ(mines[i].readyTime, 0.0);
  }
}

TEST(Minefield, TheLayoutResumesAtTheNextColumnAndEndsOverGroundlessColumns) {
  const Vec3 outline[] = {Vec3(0, 0, 0), Vec3(45, 0, 0), Vec3(45, 0, 45), Vec3(0, 0, 45)};
  Vector<MinePoint> mines;
  i32 state = 1;
  u32 next = 1;
  Ground g;
  g.holeFromX = 25.0f;  // columns 3 and 4 have no ground
  // Four rows a column: the call stops after the second column (8 traces).
  EXPECT_EQ(LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(45, 1, 45), 10.0f, outline, 4, &Trace, &g), 8u);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(mines.Size(), 8u);
  // The groundless columns are walked once and the layout ends.
  LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(45, 1, 45), 10.0f, outline, 4, &Trace, &g);
  EXPECT_EQ(state, 2);
  LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(45, 1, 45), 10.0f, outline, 4, &Trace, &g);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(mines.Size(), 8u);
  EXPECT_EQ(g.traces, 16u);
  // Starting over empties the points.
  state = 1;
  g.holeFromX = 1e9f;
  while (state != 0) LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(45, 1, 45), 10.0f, outline, 4, &Trace, &g);
  EXPECT_EQ(mines.Size(), 16u);
}

TEST(Minefield, OnlyGridPointsInsideTheOutlineAreTraced) {
  // A triangle whose long edge runs from (30, 0) to (0, 30).
  const Vec3 triangle[] = {Vec3(0, 0, 0), Vec3(30, 0, 0), Vec3(0, 0, 30)};
  EXPECT_TRUE(PointInOutline(10.0f, 10.0f, triangle, 3));
  EXPECT_TRUE(PointInOutline(15.0f, 15.0f, triangle, 3)) << "on the edge";
  EXPECT_FALSE(PointInOutline(20.0f, 20.0f, triangle, 3));
  EXPECT_FALSE(PointInOutline(5.0f, 5.0f, triangle, 2)) << "no outline without three points";
  Vector<MinePoint> mines;
  i32 state = 1;
  u32 next = 1;
  Ground g;
  LayOutMinePoints(mines, state, next, Vec3(0, -1, 0), Vec3(30, 1, 30), 10.0f, triangle, 3, &Trace, &g);
  // (10, 10) inside, (10, 20) and (20, 10) on the long edge; every other grid point outside.
  EXPECT_EQ(mines.Size(), 3u);
}

}  // namespace
}  // namespace Game_WorldEntities_Minefield_test
