#include "Game/GameEntity/DebrisContacts.h"

#include <gtest/gtest.h>

namespace {

TEST(DebrisContacts, QualityChoosesTheVehicles) {
  struct Case {
    i32 shells, debris;
    DebrisVehicles vehicles;
  };
  const Case cases[] = {
      {0, 0, DebrisVehicles::None},        {-1, 0, DebrisVehicles::None}, {1, 0, DebrisVehicles::LocalPlayer},
      {0, 1, DebrisVehicles::LocalPlayer}, {2, 1, DebrisVehicles::All},   {0, 3, DebrisVehicles::All},
  };
  for (const Case& c : cases) EXPECT_EQ(DebrisVehiclesFor(c.shells, c.debris), c.vehicles) << c.shells << c.debris;
}

// A car far heavier than the piece closes in at 10 m/s along the normal: the piece's velocity changes by
// 10 m/s away from the car, whatever lower restitution the materials give.
TEST(DebrisContacts, AHeavyCarPushesThePieceAway) {
  DebrisContact c;
  c.normal = Vec3(1, 0, 0);
  c.distance = -0.05f;
  c.carPointVelocity = Vec3(-10, 0, 0);
  c.restitution = 0.3f;
  c.materialFactor = 0.5f;
  c.carInverseMass = 1.0f / 20000.0f;
  c.debrisInverseMass = 1.0f / 2.0f;
  const DebrisResponse r = ResolveDebrisContact(c, 1.0f);
  ASSERT_TRUE(r.approaching);
  const Vec3 dv = r.impulse * c.debrisInverseMass;
  EXPECT_NEAR(dv.x, -10.0f, 0.01f);
  EXPECT_EQ(r.correction, Vec3(-0.05f, 0, 0));
  EXPECT_FLOAT_EQ(r.soundStrength, 0.3f);
  // A static piece takes no impulse but is still moved out.
  c.debrisInverseMass = 0.0f;
  const DebrisResponse still = ResolveDebrisContact(c, 1.0f);
  EXPECT_EQ(still.impulse, Vec3());
  EXPECT_EQ(still.correction, Vec3(-0.05f, 0, 0));
}

TEST(DebrisContacts, SeparatingPairsAreLeftAlone) {
  DebrisContact c;
  c.normal = Vec3(0, 0, 1);
  c.carPointVelocity = Vec3(0, 0, 5);  // moving away from the piece
  c.debrisInverseMass = 1.0f;
  EXPECT_FALSE(ResolveDebrisContact(c, 1.0f).approaching);
  c.carPointVelocity = Vec3(0, 0, 0);
  EXPECT_FALSE(ResolveDebrisContact(c, 1.0f).approaching);
  c.carPointVelocity = Vec3(0, 0, -100);  // loud contacts stay below 1
  EXPECT_FLOAT_EQ(ResolveDebrisContact(c, 1.0f).soundStrength, 0.99f);
}

// A piece that keeps touching sounds once, then again only after a 0.2 s quiet spell.
TEST(DebrisContacts, ContinuousContactStaysSilent) {
  f64 next = 0.0;
  EXPECT_TRUE(TakeDebrisSoundTurn(next, 1.0));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.1));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.25));
  EXPECT_FALSE(TakeDebrisSoundTurn(next, 1.4));
  EXPECT_TRUE(TakeDebrisSoundTurn(next, 1.7));
}

}  // namespace
