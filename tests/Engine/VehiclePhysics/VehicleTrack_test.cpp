// Tracked cars by description: the track list, the middle roller, the friction limits shared over all
// rollers, the spin that rises by the reaction step and falls at once, the row plan, and a tracked car
// that drives straight and turns on the spot.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehicleTrack_test {
using namespace vehicle_test;

namespace vehicletrack_test {

// A track of `rollers` road wheels at car x = `x`, spread from z = -0.5 to 2.5 under the chassis.
TrackDesc Track(f32 x, u32 rollers, bool auger = false) {
  TrackDesc d;
  d.rollerCount = rollers;
  for (u32 i = 0; i < rollers && i < kMaxTrackRollers; ++i) {
    const f32 z = rollers > 1 ? -0.5f + 3.0f * static_cast<f32>(i) / static_cast<f32>(rollers - 1) : 1.0f;
    d.rollerPoints[i] = btVector3(x, 0.8f, z);
    d.radii[i] = 0.3f;
  }
  d.width = 0.5f;
  d.maxLength = 0.5f;
  d.restLength = 0.35f;
  d.tyre = DefaultTyre();
  d.auger = auger ? 1 : 0;
  return d;
}

class VehicleTrackTest : public VehicleFixture {
 protected:
  IVehiclePhysics* MakeTank(const Pose& at, u32 rollers = 6) {
    IVehiclePhysics* v = MakeBody(at);
    // The suspension's cap per roller (the car sets it from its parts).
    v->engineLimits.v[EngineLimits::kSuspensionCap] = 5000.0f;
    EXPECT_NE(nullptr, v->AddTrack(Track(-1.0f, rollers)));
    EXPECT_NE(nullptr, v->AddTrack(Track(1.0f, rollers)));
    return v;
  }
};

TEST_F(VehicleTrackTest, TracksOfNoOrTooManyRollersAreRefusedAndAugersCounted) {
  IVehiclePhysics* v = MakeBody(At(0, 0.2f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  EXPECT_EQ(nullptr, v->AddTrack(Track(0, 0)));
  EXPECT_EQ(nullptr, v->AddTrack(Track(0, 9)));
  EXPECT_EQ(0u, v->TrackCount());
  VehicleTrack* a = v->AddTrack(Track(-1, 4, true));
  VehicleTrack* b = v->AddTrack(Track(1, 4, true));
  VehicleTrack* plain = v->AddTrack(Track(0, 4));
  ASSERT_TRUE(a && b && plain);
  EXPECT_EQ(2, vp.AugerCount());
  v->RemoveTrack(a);
  EXPECT_EQ(1, vp.AugerCount());
  v->RemoveTrack(plain);
  EXPECT_EQ(1, vp.AugerCount());
  ASSERT_EQ(1u, v->TrackCount());
  EXPECT_EQ(b, v->Track(0));
}

TEST_F(VehicleTrackTest, TheMiddlePointIsTheMiddleRollerOrTheMeanOfTheTwoMiddleOnes) {
  IVehiclePhysics* v = MakeBody(At(0, 3.0f, 0));
  struct Case {
    u32 rollers;
    u32 first, second;
  };
  const Case cases[] = {{3, 1, 1}, {4, 1, 2}, {1, 0, 0}, {8, 3, 4}};
  for (const Case& c : cases) {
    VehicleTrack* t = v->AddTrack(Track(1.0f, c.rollers));
    ASSERT_NE(nullptr, t);
    t->UpdateFrame();
    auto contact = [t](u32 k) {
      return t->GetWorldPoint(k) + (t->m_rollerLength[k] + t->GetRadius(k)) * t->m_worldDown;
    };
    const btVector3 expected = (contact(c.first) + contact(c.second)) * 0.5f;
    EXPECT_LT((t->GetMiddlePoint() - expected).length(), 1e-5f) << c.rollers;
    v->RemoveTrack(t);
  }
}

TEST_F(VehicleTrackTest, LimitsAreSharedOverAllRunningGearPointsAndTheRowPlanHolds) {
  IVehiclePhysics* v = MakeTank(At(0, 0.2f, 0));
  auto& vp = static_cast<VehiclePhysics&>(*v);
  Run(90);
  VehicleTrack* t = v->Track(0);
  EXPECT_EQ(12u, vp.gearPointCount);
  EXPECT_EQ(6u, t->GroundedRollers());
  // Standing on grip: forward grip x mass / normal mass x 4 / 12 points.
  const f32 expected = 150.0f * (vp.Mass() / car_frictionNormalMass.value.f) * 4.0f / 12.0f;
  EXPECT_NEAR(expected, t->GetLongitudinalLimit(), expected * 1e-4f);
  EXPECT_EQ(vp.RowsPlanned(), vp.RowsWritten());
  EXPECT_GT(vp.RowsPlanned(), 0u);
  // Twelve rollers on flat ground carry the car near its rest length.
  for (u32 i = 0; i < t->GetRollerCount(); ++i) EXPECT_LT(std::fabs(t->m_rollerLength[i] - 0.35f), 0.15f) << i;
  EXPECT_GT(v->GetGroundNormal().y(), 0.99f);
}

TEST_F(VehicleTrackTest, TheSpinRisesByTheReactionStepAndFallsAtOnce) {
  IVehiclePhysics* v = MakeTank(At(0, 0.2f, 0));
  Run(60);
  VehicleTrack* t = v->Track(0);
  const f32 step = Car_Physics_Track_MaxReaction.value.f * m_world->FixedStep();
  Inputs().drive.throttle = 1.0f;
  f32 previous = t->m_spin[0];
  for (int i = 0; i < 20; ++i) {
    Run(1);
    EXPECT_LE(t->m_spin[0] - previous, step * 1.0001f);
    previous = t->m_spin[0];
  }
  EXPECT_GT(previous, 0.0f);
  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  Run(1);
  EXPECT_LT(t->m_spin[0], previous - step);
}

TEST_F(VehicleTrackTest, ATankDrivesStraightAndTurnsOnTheSpot) {
  IVehiclePhysics* v = MakeTank(At(0, 0.2f, 0));
  btRigidBody* body = v->body->body;
  Run(60);
  const btVector3 start = body->getCenterOfMassPosition();
  Inputs().drive.throttle = 1.0f;
  Run(240);
  const btVector3 moved = body->getCenterOfMassPosition() - start;
  // Forward is -z.
  EXPECT_LT(moved.z(), -10.0f);
  EXPECT_LT(std::fabs(moved.x()), 0.1f * std::fabs(moved.z()));
  EXPECT_GT(v->GetWorldUpAxis().y(), 0.95f);

  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  Run(180);
  EXPECT_LT(body->getLinearVelocity().length(), 0.5f);

  Inputs().brake = false;
  Inputs().drive.steering = 1.0f;
  const btVector3 standing = body->getCenterOfMassPosition();
  const btVector3 forward = v->GetWorldForwardAxis();
  Run(180);
  const f32 turned = std::acos(ClampRange(forward.dot(v->GetWorldForwardAxis()), -1.0f, 1.0f));
  EXPECT_GT(turned, 0.3f);
  EXPECT_LT((body->getCenterOfMassPosition() - standing).length(), 1.5f);
  // The rollers of the two sides run opposite ways.
  EXPECT_LT(v->Track(0)->GetRimSpeed(0) * v->Track(1)->GetRimSpeed(0), 0.0f);
  EXPECT_TRUE(Finite(body->getCenterOfMassPosition()));
}

TEST_F(VehicleTrackTest, TheReverseWheelBonusOfATrackIsTheMeanOfItsRollersAlongTheAxis) {
  IVehiclePhysics* v = MakeBody(At(0, 5, 0));
  VehicleTrack* t = v->AddTrack(Track(1.0f, 4));
  ASSERT_NE(nullptr, t);
  t->m_longitudinalLimit = 100.0f;
  t->m_sideLimit = 50.0f;
  const f32 loads[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (u32 i = 0; i < 4; ++i) {
    t->m_loadShare[i] = loads[i];
    t->m_speedFactor[i] = 2.0f;
    t->m_rolling[i] = btVector3(0, 0, -1);
    t->m_lateral[i] = btVector3(-1, 0, 0);
  }
  // The last roller's contact runs across the axis: it adds nothing.
  t->m_rolling[3] = btVector3(1, 0, 0);
  struct Case {
    btVector3 axis;
    bool alongRolling;
    f32 expected;
  } cases[] = {
      {btVector3(0, 0, -1), true, (0.1f + 0.2f + 0.3f) * 100.0f * 2.0f / 4.0f},
      {btVector3(0, 0, 1), true, -(0.1f + 0.2f + 0.3f) * 100.0f * 2.0f / 4.0f},
      {btVector3(-1, 0, 0), false, 1.0f * 50.0f * 2.0f / 4.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.expected, t->GetReverseWheelBonus(c.axis, c.alongRolling), 1e-4f);
}

TEST_F(VehicleTrackTest, WithTheReverseWheelBonusOnATankGathersItsDriveSpeedSooner) {
  // The same tank from rest, full throttle for a few ticks, with the bonus off and on.
  f32 speeds[2] = {};
  for (int on = 0; on < 2; ++on) {
    Car_Physics_Tracks_EnableReverseWheelInfluence.SetInt(on);
    IVehiclePhysics* v = MakeTank(At(20.0f * static_cast<f32>(on), 0.2f, 0));
    Run(60);
    Inputs().drive.throttle = 1.0f;
    Run(4);
    speeds[on] = v->driveState.forward.speed;
    Inputs().drive.throttle = 0.0f;
    RemoveCar(v);
  }
  Car_Physics_Tracks_EnableReverseWheelInfluence.SetInt(0);
  EXPECT_GT(speeds[0], 0.0f);
  EXPECT_GT(speeds[1], speeds[0] + 1.0f);
}

// Records what the mover query reports.
struct MoverHits final : MoverHitCollector {
  struct Hit {
    i32 owner;
    btVector3 onMover, onProbe;
    f32 distance;
  };
  std::vector<Hit> hits;
  void OnHit(i32 owner, const btVector3& onMover, const btVector3& onProbe, f32 distance) override {
    hits.push_back(Hit{owner, onMover, onProbe, distance});
  }
};

TEST_F(VehicleTrackTest, MoversNearAPointReportTheirOwnerClosestPointAndSignedDistance) {
  IVehiclePhysics* v = MakeBody(At(0, 5, 0));
  WheelDesc wd = Wheel(-1.0f, -0.4f, true);
  wd.ownerPart = 7;
  VehicleWheel* wheel = v->AddWheel(wd);
  TrackDesc td = Track(1.0f, 1);  // one roller, owned by the body (-1)
  VehicleTrack* track = v->AddTrack(td);
  ASSERT_NE(wheel, nullptr);
  ASSERT_NE(track, nullptr);
  const btVector3 tread = wheel->GetBottomPoint();
  const btVector3 hub = tread + btVector3(0, 0.4f, 0);
  struct Case {
    btVector3 probe;
    f32 radius;
    i32 owner;  // 99: nothing reported
    f32 distance;
    btVector3 onMover;
  } const cases[] = {
      {tread - btVector3(0, 0.05f, 0), 0.1f, 7, 0.05f, tread},                             // under the tread
      {tread - btVector3(0, 0.05f, 0), 0.0f, 99, 0.0f, tread},                             // beyond 0.005
      {hub + btVector3(-0.23f, 0, 0), 0.1f, 7, 0.08f, hub + btVector3(-0.15f, 0, 0)},      // off the side face
      {hub - btVector3(0, 0.3f, 0), 0.1f, 7, -0.1f, tread},                                // inside, nearer the rim
      {hub + btVector3(-0.05f, 0, 0.05f), 0.1f, 7, -0.1f, hub + btVector3(-0.15f, 0, 0.05f)},  // inside, nearer a face
      {track->GetFirstContactPoint() - btVector3(0, 0.02f, 0), 0.1f, -1, 0.02f, track->GetFirstContactPoint()},
      {hub + btVector3(0, 3, 0), 0.1f, 99, 0.0f, hub},
  };
  for (const Case& c : cases) {
    MoverHits got;
    v->QueryMoversNear(c.probe, c.radius, got);
    if (c.owner == 99) {
      EXPECT_TRUE(got.hits.empty()) << c.probe.y();
      continue;
    }
    ASSERT_EQ(got.hits.size(), 1u) << c.distance;
    EXPECT_EQ(got.hits[0].owner, c.owner);
    EXPECT_NEAR(got.hits[0].distance, c.distance, 1e-4f);
    EXPECT_LT((got.hits[0].onMover - c.onMover).length(), 1e-4f) << c.distance;
    EXPECT_LT((got.hits[0].onProbe - c.probe).length(), 1e-6f);
  }
}

}  // namespace vehicletrack_test

namespace vehicletrack_test {

TEST(AugerSpeedMixTest, TheScrewSpinFollowsItsPitchAndRule) {
  struct Case {
    f32 a, b, pitch;
    bool flag;
    f32 expected;
  };
  const f32 r2 = std::sqrt(2.0f);
  const Case cases[] = {
      {0.0f, 0.0f, 0.5f, false, 0.0f},                                        // no motion
      {0.005f, 2.0f, 0.5f, false, 2.0f},                                      // side speed only: its sign
      {3.0f, 0.0f, 0.5f, false, 3.0f},                                        // along the screw only
      {1.0f, 1.0f, 0.0f, false, r2},                                          // no pitch
      {1.0f, 1.0f, 0.6f, false, r2 * 1.75f},                                  // g = 0.75 below e = 1
      {1.0f, 1.0f, 0.6f, true, r2 * 0.25f},  {-1.0f, 1.0f, 0.6f, false, r2},  // against the side: the sign rule
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, AugerSpeedMix(c.a, c.b, c.pitch, c.flag), 1e-5f) << c.a << " " << c.b << " " << c.pitch;
  // A screw at 90 degrees (pitch 1) still gives a finite spin.
  EXPECT_TRUE(std::isfinite(AugerSpeedMix(1.0f, 1.0f, 1.0f, false)));
}

}  // namespace vehicletrack_test

namespace vehicletrack_test {

TEST(TrackCurveTest, EqualGripAndSkidGiveTheConstantGrip) {
  TyreGripPreset p = DefaultTyre();
  p.sideSkidFriction = p.sideGripFriction;
  const TyreGripCurve c = CompileTrackCurve(p);
  EXPECT_FLOAT_EQ(0.0f, c.curveK1);
  EXPECT_FLOAT_EQ(0.0f, c.curveK2);
  EXPECT_FLOAT_EQ(p.sideGripFriction, c.curveK3);
  for (f32 x : {25.0f, 60.0f, 100.0f}) EXPECT_FLOAT_EQ(p.sideGripFriction, c.SideFriction(x, true)) << x;
}

}  // namespace vehicletrack_test
}  // namespace Engine_VehiclePhysics_VehicleTrack_test
