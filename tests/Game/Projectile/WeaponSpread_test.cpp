// The spread cone: no angle leaves the frame alone and draws nothing; draws stay inside the cone,
// scatter, keep the position, and a scale of 0 takes one of the two turns away.
#include "Game/Projectile/WeaponSpread.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"

namespace Game_Projectile_WeaponSpread_test {
namespace Game_Weapons_WeaponSpread_test {
namespace {

Vec3 Forward(const Transform& t) { return t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f)); }

TEST(WeaponSpread, NoAngleNoDraw) {
  Transform frame = Transform::Identity();
  frame.position = Vec3(1, 2, 3);
  SharedRandom::Seed(1);
  for (f32 angle : {0.0f, -0.5f, std::nanf("")}) {
    const Transform out = SampleSpreadCone(frame, angle, 0.3f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Forward(out).z, -1.0f);
  }
  EXPECT_EQ(SharedRandom::State(), 1u) << "the shared generator was not touched";
}

TEST(WeaponSpread, DrawsStayInTheConeAndScatter) {
  struct Case {
    f32 sx, sy;
    bool sideways, upward;
  };
  const f32 angle = 10.0f * 3.14159265f / 180.0f;
  for (const Case& c : {Case{1, 1, true, true}, Case{0, 1, false, true}, Case{1, 0, true, false}}) {
    SharedRandom::Seed(7);
    Transform frame = Transform::Identity();
    frame.position = Vec3(4, 5, 6);
    f32 maxX = 0.0f, maxY = 0.0f;
    for (int i = 0; i < 200; ++i) {
      const Transform out = SampleSpreadCone(frame, angle, 0.3f, c.sx, c.sy);
      const Vec3 f = Forward(out);
      EXPECT_GE(-f.z, std::cos(angle)) << "inside the cone";
      EXPECT_FLOAT_EQ(out.position.y, 5.0f);
      maxX = std::max(maxX, std::fabs(f.x));
      maxY = std::max(maxY, std::fabs(f.y));
    }
    EXPECT_EQ(maxX > 1e-3f, c.sideways) << c.sx << " " << c.sy;
    EXPECT_EQ(maxY > 1e-3f, c.upward) << c.sx << " " << c.sy;
  }
}

}  // namespace
}  // namespace Game_Weapons_WeaponSpread_test
}  // namespace Game_Projectile_WeaponSpread_test
