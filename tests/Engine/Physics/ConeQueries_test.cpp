// Where a blast cone meets a box: the box's point nearest the apex when the cone holds it, else the
// first point inside on the way toward the axis, and no point for a box the cone misses.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Physics/ConeQueries.h"

namespace Engine_Physics_ConeQueries_test {
namespace {

constexpr f32 kQuarter = 0.7853982f;  // 45 degrees

TEST(ConeClosestPoint, FindsTheBoxesPointNearestTheApexInsideTheCone) {
  const Vec3 apex(0, 0, 0), axis(0, 0, -1);
  const struct {
    const char* what;
    Vec3 min, max;
    bool meets;
    Vec3 point;
  } cases[] = {
      {"straight ahead: its near face's centre", Vec3(-1, -1, -11), Vec3(1, 1, -9), true, Vec3(0, 0, -9)},
      {"off to the side but inside the opening", Vec3(2, -1, -11), Vec3(4, 1, -9), true, Vec3(2, 0, -9)},
      {"beyond the cone's length", Vec3(-1, -1, -31), Vec3(1, 1, -29), false, Vec3()},
      {"behind the apex", Vec3(-1, -1, 4), Vec3(1, 1, 6), false, Vec3()},
      {"wholly outside the opening", Vec3(20, -1, -6), Vec3(22, 1, -4), false, Vec3()},
      {"holding the apex", Vec3(-1, -1, -1), Vec3(1, 1, 1), true, Vec3(0, 0, 0)},
  };
  for (const auto& c : cases) {
    Vec3 p;
    const bool meets = Physics::ConeClosestPoint(c.min, c.max, apex, axis, 20.0f, kQuarter, &p);
    EXPECT_EQ(meets, c.meets) << c.what;
    if (!meets || !c.meets) continue;
    EXPECT_NEAR(p.x, c.point.x, 1e-3f) << c.what;
    EXPECT_NEAR(p.y, c.point.y, 1e-3f) << c.what;
    EXPECT_NEAR(p.z, c.point.z, 1e-3f) << c.what;
  }
}

// A box whose nearest point lies outside the opening but which reaches into it further on: the point
// found is inside the cone and inside the box, on the cone's side.
TEST(ConeClosestPoint, ABoxReachingIntoTheOpeningIsMetAtItsEdge) {
  const Vec3 apex(0, 0, 0), axis(0, 0, -1);
  const Vec3 mn(3, -1, -10), mx(12, 1, -2);  // its corner nearest the apex, (3, 0, -2), is outside
  Vec3 p;
  ASSERT_TRUE(Physics::ConeClosestPoint(mn, mx, apex, axis, 20.0f, kQuarter, &p));
  EXPECT_TRUE(Physics::InCone(p, apex, axis, 20.0f, kQuarter + 1e-3f));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE((&p.x)[i], (&mn.x)[i] - 1e-4f);
    EXPECT_LE((&p.x)[i], (&mx.x)[i] + 1e-4f);
  }
  EXPECT_NEAR(p.x, -p.z, 1e-2f) << "on the 45-degree side of the cone";
  Vec3 none;
  EXPECT_FALSE(Physics::ConeClosestPoint(mn, mx, apex, axis, 20.0f, 0.1f, &none)) << "a narrow cone misses it";
  EXPECT_FALSE(Physics::ConeClosestPoint(mn, mx, apex, axis, NAN, kQuarter, &none)) << "no length";
}

}  // namespace
}  // namespace Engine_Physics_ConeQueries_test
