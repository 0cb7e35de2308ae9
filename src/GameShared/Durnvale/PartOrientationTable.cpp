#include "GameShared/Durnvale/PartOrientationTable.h"

#include <cmath>

namespace {
// Six groups of four by the first row (X, -X, Y, -Y, Z, -Z). For a first row +A with (P, Q) the next
// two axes of the cycle X, Y, Z, rows 2 and 3 are (P, Q), (-P, -Q), (Q, -P), (-Q, P); for -A they are
// (P, -Q), (-P, Q), (Q, P), (-Q, -P). Each axis is 1 + its index, negated for the negative axis.
constexpr i8 kRows[24][3] = {
    {1, 2, 3},   {1, -2, -3}, {1, 3, -2},  {1, -3, 2},  {-1, 2, -3}, {-1, -2, 3}, {-1, 3, 2},   {-1, -3, -2},
    {2, 3, 1},   {2, -3, -1}, {2, 1, -3},  {2, -1, 3},  {-2, 3, -1}, {-2, -3, 1}, {-2, 1, 3},   {-2, -1, -3},
    {3, 1, 2},   {3, -1, -2}, {3, 2, -1},  {3, -2, 1},  {-3, 1, -2}, {-3, -1, 2}, {-3, 2, 1},   {-3, -2, -1},
};

Vec4 Axis(i8 code) {
  const f32 s = code < 0 ? -1.0f : 1.0f;
  const i32 a = (code < 0 ? -code : code) - 1;
  // The negated axes are 0 minus each component: their zeros stay +0.
  return Vec4(a == 0 ? s : 0.0f, a == 1 ? s : 0.0f, a == 2 ? s : 0.0f, 0.0f);
}

struct Table {
  Matrix4 entries[24];
  Table() {
    for (u32 i = 0; i < 24; ++i)
      entries[i] = Matrix4(Axis(kRows[i][0]), Axis(kRows[i][1]), Axis(kRows[i][2]), Vec4::UnitW);
  }
};

const Table& Entries() {
  static const Table table;
  return table;
}
}  // namespace

namespace PartOrientationTable {
const Matrix4& Get(i32 index) {
  if (index < 0 || index >= kCount) return Matrix4::Identity();
  return Entries().entries[index];
}

i32 Find(const Matrix4& rotation) {
  for (i32 i = 0; i < kCount; ++i) {
    const Matrix4& e = Entries().entries[i];
    bool same = true;
    for (u32 r = 0; r < 3 && same; ++r)
      for (u32 c = 0; c < 3 && same; ++c) same = std::fabs(e.m[r][c] - rotation.m[r][c]) <= 1e-3f;
    if (same) return i;
  }
  return -1;
}
}  // namespace PartOrientationTable
