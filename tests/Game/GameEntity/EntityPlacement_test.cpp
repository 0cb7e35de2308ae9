#include "Game/GameEntity/EntityPlacement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/Quat.h"
#include "Engine/Entity/EntityTestSupport.h"

namespace Game_GameEntity_EntityPlacement_test {
namespace {

void ExpectNear(const Vec3& a, const Vec3& b, f32 tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The disc draws six values per round from the generator in order; the first round from state 1 is
// worked out by hand from the Lehmer step.
TEST(EntityPlacement, DiscPointFollowsTheGeneratorsDraws) {
  LehmerRandom random;
  LehmerRandom shadow;
  auto draw = [&shadow] { return static_cast<f32>(static_cast<f64>(shadow.Next() - 1u) * 0x1p-32); };
  const DiscPoint p = RandomDiscPoint(random);
  const f32 u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw(), u5 = draw(), u6 = draw();
  const f32 r1 = 0.66f * (u1 + u2 + u3) - 0.99f;
  const f32 r2 = 0.66f * (u4 + u5 + u6) - 0.99f;
  ASSERT_LE(r1 * r1 + r2 * r2, 1.0f);  // the first round from state 1 is accepted
  EXPECT_EQ(p.r1, r1);
  EXPECT_EQ(p.r2, r2);
  EXPECT_EQ(random.State(), shadow.State());
  // Over many draws every point stays in the disc and in the coordinate range.
  for (int i = 0; i < 2000; ++i) {
    const DiscPoint q = RandomDiscPoint(random);
    EXPECT_LE(q.r1 * q.r1 + q.r2 * q.r2, 1.0f);
    EXPECT_GE(q.r1, -0.99f);
    EXPECT_LT(q.r1, 0.99f);
  }
}

TEST(EntityPlacement, ConeDirectionsStayInsideTheCone) {
  const Vec3 axes[] = {Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0.6f, 0.0f, 0.8f)};
  LehmerRandom random(12345);
  for (const Vec3& axis : axes) {
    EXPECT_EQ(RandomConeDirection(random, axis, 0.0f), axis);
    const f32 halfAngle = 0.2f;
    for (int i = 0; i < 200; ++i) {
      const Vec3 d = RandomConeDirection(random, axis, halfAngle);
      EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
      // The offset is at most sin(halfAngle) sideways, so the angle to the axis stays below it.
      EXPECT_GE(Dot(d, axis), std::cos(halfAngle) - 1e-5f);
    }
  }
}

TEST(EntityPlacementDeathTest, ConeAxisMustBeUnit) {
  LehmerRandom random;
  EXPECT_DEATH(RandomConeDirection(random, Vec3(0, 0, 2), 0.1f), "");
}

TEST(EntityPlacement, TurnReachesBothEndsAlsoForOppositeDirections) {
  struct Case {
    Vec3 a, b;
  };
  const Case cases[] = {
      {Vec3(1, 0, 0), Vec3(0, 1, 0)},     {Vec3(0, 0, 3), Vec3(1, 0, 0)},  // not unit: normalised first
      {Vec3(1, 0, 0), Vec3(-1, 0, 0)},                                     // opposite
      {Vec3(1, 1, 1), Vec3(-1, -1, -1)},   // opposite along the diagonal, where the skew vector vanishes
      {Vec3(0, 1, 0), Vec3(0, 1, 1e-4f)},  // nearly parallel: linear blend
  };
  for (const Case& c : cases) {
    const Vec3 a = c.a.Normalized();
    const Vec3 b = c.b.Normalized();
    ExpectNear(TurnDirectionToward(c.a, c.b, 0.0f), a, 1e-5f);
    ExpectNear(TurnDirectionToward(c.a, c.b, 1.0f), b, 1e-4f);
    // Half way is half the angle from each end.
    const Vec3 mid = TurnDirectionToward(c.a, c.b, 0.5f);
    const f32 full = std::acos(std::fmin(1.0f, std::fmax(-1.0f, Dot(a, b))));
    EXPECT_NEAR(std::acos(std::fmin(1.0f, Dot(mid.Normalized(), a))), full * 0.5f, 2e-3f);
  }
}

class EntityPlacementEntities : public entitytest::EntityFixture {};

TEST_F(EntityPlacementEntities, LocalPositionResetsRotationAndScale) {
  entitytest::TestEntity* parent = Create("parent");
  entitytest::TestEntity* child = Create("child");
  Transform moved = Transform::Identity();
  moved.position = Vec3(10, 0, 0);
  ASSERT_TRUE(parent->SetTransform(moved));
  ASSERT_TRUE(parent->AttachChild(child));
  Transform odd = Transform::Identity();
  odd.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.0f);
  odd.scale = Vec3(2, 2, 2);
  ASSERT_TRUE(child->SetLocalTransform(odd));
  SetLocalPosition(*child, Vec3(0, 3, 0));
  EXPECT_EQ(child->GetLocalTransform().position, Vec3(0, 3, 0));
  EXPECT_EQ(child->GetLocalTransform().rotation, Quat::Identity());
  EXPECT_EQ(child->GetLocalTransform().scale, Vec3::One());
  ExpectNear(child->GetTransform().position, Vec3(10, 3, 0), 1e-5f);
  EXPECT_DEATH(SetLocalPosition(*child, Vec3(NAN, 0, 0)), "");
}

}  // namespace
}  // namespace Game_GameEntity_EntityPlacement_test
