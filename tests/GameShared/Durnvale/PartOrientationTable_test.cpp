/*
 * Checks the table of part orientations from two sides. Chosen entries are compared with literal
 * rows, which pins the meaning of stored indices, and a loop over the whole table tests the
 * properties of a rotation and the way back from matrix to index. The small helpers read the upper
 * 3x3 part of a matrix for both tests.
 */
#include "GameShared/Durnvale/PartOrientationTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GameShared_Durnvale_PartOrientationTable_test {
namespace {
Vec3 Row(const Matrix4& m, u32 r) { return Vec3(m.m[r][0], m.m[r][1], m.m[r][2]); }
f32 Dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Expands along the first row. For perpendicular unit rows the result is +1 for a rotation and -1
// for a mirrored frame, which the dot products alone cannot tell apart.
f32 Det(const Matrix4& m) {
  const Vec3 a = Row(m, 0), b = Row(m, 1), c = Row(m, 2);
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}
}  // namespace

TEST(PartOrientationTable, StoredRowsOfChosenEntries) {
  // Stored data: these rows are what designs mean by their indices.
  struct Case {
    i32 index;
    Vec3 r0, r1, r2;
  };
  const Case cases[] = {
      {0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    {1, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {6, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {9, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
      {14, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {17, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
      {23, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const Matrix4& m = PartOrientationTable::Get(c.index);
    EXPECT_EQ(Row(m, 0), c.r0);
    EXPECT_EQ(Row(m, 1), c.r1);
    EXPECT_EQ(Row(m, 2), c.r2);
    EXPECT_EQ(m.Row(3), Vec4::UnitW);
  }
}

TEST(PartOrientationTable, EveryEntryIsADistinctProperRotationAndOutsideIsIdentity) {
  for (i32 i = 0; i < PartOrientationTable::kCount; ++i) {
    const Matrix4& m = PartOrientationTable::Get(i);
    for (u32 a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(Dot3(Row(m, a), Row(m, a)), 1.0f);
      for (u32 b = a + 1; b < 3; ++b) EXPECT_EQ(Dot3(Row(m, a), Row(m, b)), 0.0f);
    }
    EXPECT_EQ(Det(m), 1.0f) << i;
    EXPECT_EQ(PartOrientationTable::Find(m), i);  // distinct: each finds itself first
  }
  // Takes the index just below the range, the one just above and a distant one.
  for (i32 outside : {-1, 24, 1000}) {
    const Matrix4& m = PartOrientationTable::Get(outside);
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
  }
  // The zeros of a negated axis are +0 (0 minus the component), which matters to bit-exact hashes.
  EXPECT_FALSE(std::signbit(PartOrientationTable::Get(4).m[0][1]));
}
}  // namespace GameShared_Durnvale_PartOrientationTable_test
