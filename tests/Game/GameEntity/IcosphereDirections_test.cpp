// The icosphere table: unit entries with w = 0, the corners first in their fixed order, no two alike,
// about 6.85 degrees between neighbours, and the coarser grids' points among them.
#include "Game/GameEntity/IcosphereDirections.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Game_GameEntity_IcosphereDirections_test {
namespace {

f64 Dot(const Vec4& a, const Vec4& b) { return f64(a.x) * b.x + f64(a.y) * b.y + f64(a.z) * b.z; }

bool Contains(const Vec4* t, f64 x, f64 y, f64 z) {
  const f64 n = std::sqrt(x * x + y * y + z * z);
  for (u32 i = 0; i < kIcosphereDirectionCount; ++i)
    if (std::fabs(t[i].x - x / n) < 2e-6 && std::fabs(t[i].y - y / n) < 2e-6 && std::fabs(t[i].z - z / n) < 2e-6)
      return true;
  return false;
}

TEST(IcosphereDirections, UnitDistinctAndEvenlySpread) {
  const Vec4* t = IcosphereDirections642();
  f64 largestCos = -1.0;
  for (u32 i = 0; i < kIcosphereDirectionCount; ++i) {
    EXPECT_EQ(t[i].w, 0.0f) << i;
    EXPECT_NEAR(std::sqrt(Dot(t[i], t[i])), 1.0, 1e-6) << i;
    for (u32 j = i + 1; j < kIcosphereDirectionCount; ++j) largestCos = std::max(largestCos, Dot(t[i], t[j]));
  }
  const f64 smallest = std::acos(largestCos) * 180.0 / 3.14159265358979323846;
  EXPECT_NEAR(smallest, 6.85, 0.01);

  const f64 s5 = std::sqrt(5.0);
  struct Corner {
    u32 index;
    f64 y, degrees;
  } corners[] = {{1, -1 / s5, 36}, {2, -1 / s5, 108}, {3, -1 / s5, 180}, {4, -1 / s5, 252}, {5, -1 / s5, 324},
                 {6, 1 / s5, 72},  {7, 1 / s5, 144},  {8, 1 / s5, 216},  {9, 1 / s5, 288},  {10, 1 / s5, 0}};
  EXPECT_EQ(t[0].y, -1.0f);
  EXPECT_EQ(t[11].y, 1.0f);
  for (const Corner& c : corners) {
    const f64 a = c.degrees * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(t[c.index].x, 2 / s5 * std::cos(a), 1e-6) << c.index;
    EXPECT_NEAR(t[c.index].y, c.y, 1e-6) << c.index;
    EXPECT_NEAR(t[c.index].z, 2 / s5 * std::sin(a), 1e-6) << c.index;
  }
  // Edge midpoints (the 2-segment grid) and quarter points (the 4-segment grid) are in the table:
  // between the lower pole and corner 1, and on the face {0, 1, 2}.
  const Vec4 &p = t[0], &a = t[1], &b = t[2];
  EXPECT_TRUE(Contains(t, (p.x + a.x) / 2, (p.y + a.y) / 2, (p.z + a.z) / 2));
  EXPECT_TRUE(Contains(t, (3 * p.x + a.x) / 4, (3 * p.y + a.y) / 4, (3 * p.z + a.z) / 4));
  EXPECT_TRUE(Contains(t, (2 * p.x + a.x + b.x) / 4, (2 * p.y + a.y + b.y) / 4, (2 * p.z + a.z + b.z) / 4));
  // Halving the arc instead (normalising after each halving) gives another point, not in the table.
  const f64 mx = p.x + a.x, my = p.y + a.y, mz = p.z + a.z;
  const f64 mn = std::sqrt(mx * mx + my * my + mz * mz);
  EXPECT_FALSE(Contains(t, p.x + mx / mn, p.y + my / mn, p.z + mz / mn));
}

}  // namespace
}  // namespace Game_GameEntity_IcosphereDirections_test
