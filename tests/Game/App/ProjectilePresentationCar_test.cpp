// A hit on a car reaches its vehicle controller through the running game's presentation: the push's
// unit direction and its torque about the centre of mass are added up for the solver, and a dead car
// gathers nothing.
#include <gtest/gtest.h>

#include "Core/Script/ScriptTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/App/ProjectilePresentation.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Combat/HitImpulses.h"

namespace Game_App_ProjectilePresentationCar_test {
namespace {

// Puts the projectile presentation on top of the car fixture for each test, so a hit applied in
// the test body can travel through it to a car's controller.
class PresentedCarHits : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    InstallProjectilePresentation();
  }
  void TearDown() override {
    // Undone in reverse order of SetUp: the presentation goes while the car fixture still stands.
    RemoveProjectilePresentation();
    CarFixture::TearDown();
  }
  static Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
};

TEST_F(PresentedCarHits, HitsAddUpInTheVehicleControllerOfALiveCar) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_TRUE(car && car->Vehicle());
  const ScriptTable def;
  const Vec3 com = car->GetPhysicsCMassPos();
  // Off the centre of mass on two axes, so both pushes have a lever arm and leave a torque.
  const Vec3 at = com + Vec3(1, 0.5f, 0);
  const Vec3 along(0, 0, -1);
  const f32 impulse = 100.0f;
  const f32 g = car->Params().hitImpulseResistance * car->m_incomingImpulseMultiplier * impulse;
  ASSERT_GT(g, 0.0f);
  ApplyHitImpulse(def, car, impulse, at, along, true, -1);
  ApplyHitImpulse(def, car, impulse, at, Vec3(1, 0, 0), true, -1);
  EXPECT_EQ(ProjectilePresentationFigures().carPushes, 2u);
  const IVehiclePhysics& v = *car->Vehicle();
  const Vec3 direction = V(v.accumulatedHitDirection), torque = V(v.accumulatedHitTorque);
  // Unit directions are summed without the impulse's size: (0, 0, -1) + (1, 0, 0) = (1, 0, -1).
  EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
  EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
  EXPECT_NEAR(direction.z, -1.0f, 1e-5f);
  // The push comes first in the cross product, which fixes the signs. With the arm (1, 0.5, 0) the
  // two terms are (g, -2g, 0) and (0, 0, g), together (g, -2g, g).
  const Vec3 expected = Cross(along * (2.0f * g), at - com) + Cross(Vec3(1, 0, 0) * (2.0f * g), at - com);
  EXPECT_NEAR(torque.x, expected.x, 1e-2f);
  EXPECT_NEAR(torque.y, expected.y, 1e-2f);
  EXPECT_NEAR(torque.z, expected.z, 1e-2f);

  // Only the flag changes, so the earlier sums remain; a counted third hit would take z to -2.
  car->m_stateFlags |= ENTITY_DEAD;
  ApplyHitImpulse(def, car, impulse, at, along, true, -1);
  EXPECT_NEAR(v.accumulatedHitDirection.z(), -1.0f, 1e-5f) << "a dead car gathers no hits";
  EXPECT_EQ(ProjectilePresentationFigures().carPushes, 2u) << "nor is its push counted";
  car->m_stateFlags &= ~ENTITY_DEAD;
}

}  // namespace
}  // namespace Game_App_ProjectilePresentationCar_test
