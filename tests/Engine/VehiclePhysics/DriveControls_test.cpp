/*
 * Tests how driver inputs become smoothed controls and then a drive state of direction, drive
 * force and brake. Tests of the control step alone call UpdateControls once through the fixture's
 * Update. Tests of the car's motion set the fixture's inputs, which stay in force, and let Run
 * step the world at 30 ticks a second. Two tests at the end need no car and cover the engine
 * limits and small numeric helpers. Settings, console variables and the power curve are shared by
 * the whole process, so whatever a test changes has to be put back.
 */
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>

#include "../Physics/PhysicsTestLog.h"
#include "Engine/Physics/CarPhysicsSettings.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_DriveControls_test {
using namespace vehicle_test;

namespace {

class DriveControlsTest : public VehicleFixture {
 protected:
  // Steering times set by one test would slow the steering in later ones, so the settings return
  // to defaults here.
  void TearDown() override {
    CarPhysicsSettings::Global() = CarPhysicsSettings{};
    VehicleFixture::TearDown();
  }
  // Runs one control update without stepping the world, so a test sees exactly one tick of
  // smoothing.
  void Update(IVehiclePhysics* v, const DriveInputs& in, bool brake = false, bool suppressed = false) {
    v->UpdateControls(in, brake, 0.0f, 0.0f, suppressed, false, DriveModifiers{});
  }
};

TEST_F(DriveControlsTest, InputsOutsideTheRangeAreClampedAndANotANumberIsZero) {
  // They come from control states a remote client sends: never a trap.
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  struct Case {
    f32 in;
    f32 stored;
  } cases[] = {{1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0000001f, 1.0f}, {-7.0f, -1.0f}, {NAN, 0.0f}, {INFINITY, 1.0f}};
  test::PhysicsLog log;
  // One car takes all the cases in turn, so NaN arrives while -1 is stored: keeping the old value
  // would fail as surely as storing NaN.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DriveInputs in;
    in.throttle = c.in;
    in.steering = c.in;
    in.strafe = c.in;
    Update(v, in);
    EXPECT_EQ(v->throttleInput, c.stored);
    EXPECT_EQ(v->steeringInput, c.stored);
    EXPECT_EQ(v->strafeInput, c.stored);
    // The smoothed steering builds on its previous value, so a NaN let in once would stay there.
    EXPECT_TRUE(std::isfinite(v->wheelSteering));
  }
}

TEST_F(DriveControlsTest, FullThrottleIsForcedWhatEverTheControllerSends) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  v->forceFullThrottle = true;
  DriveInputs in;
  in.throttle = -1.0f;
  Update(v, in);
  EXPECT_EQ(v->throttleInput, 1.0f);
  EXPECT_GT(v->smoothedThrottle, 0.0f);
  EXPECT_GT(v->driveState.forward.drive, 0.0f);
}

TEST_F(DriveControlsTest, SteeringSmoothingFollowsTheSettingsWithAFloorPerTick) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  DriveInputs in;
  in.steering = 1.0f;
  Update(v, in);
  EXPECT_EQ(v->wheelSteering, 1.0f) << "without settings the steering follows at once";

  // Two swivel wheels: 1 + 2 x 0.25; four would reach the cap of 0.7.
  EXPECT_FLOAT_EQ(v->GetSmoothingTimeMultiplier(), 1.5f);
  v->AddWheel(Wheel(-1.0f, 1.0f, true));
  v->AddWheel(Wheel(1.0f, 1.0f, true));
  // Four swivel wheels would give 1 + 4 x 0.25 = 2.0, but the added part stops at 0.7.
  EXPECT_FLOAT_EQ(v->GetSmoothingTimeMultiplier(), 1.7f);

  // Both times are set, so the floor is what shows whichever of them applies to a turn from 1
  // towards -1. A 1/30 s tick out of 1000 s would move the steering by only about 0.00003.
  CarPhysicsSettings::Global().wheelSteering.smoothingTime = 1000.0f;
  CarPhysicsSettings::Global().wheelSteering.returnSmoothingTime = 1000.0f;
  in.steering = -1.0f;
  Update(v, in);
  EXPECT_FLOAT_EQ(v->wheelSteering, 1.0f - 0.03f) << "however long the time, at least 0.03 per tick";
}

TEST_F(DriveControlsTest, ThrottleMovesByTheStepOfTheSmoothingTime) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  DriveInputs in;
  in.throttle = 1.0f;
  Update(v, in);
  // 1/30 s of the 0.2 s that a full unit takes.
  EXPECT_NEAR(v->smoothedThrottle, (1.0f / 30.0f) / 0.2f, 1e-6f);
  // With a time of zero there is no ramp: throttle and lift reach their inputs in one update.
  Car_Physics_SmoothControl_Time.SetFloat(0.0f);
  in.lift = 0.5f;
  Update(v, in);
  EXPECT_EQ(v->smoothedThrottle, 1.0f);
  EXPECT_EQ(v->smoothedLift, 0.5f);
  Car_Physics_SmoothControl_Time.ResetToDefault();
}

TEST_F(DriveControlsTest, TheBrakeOfAWheeledCarDependsOnTheSteering) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  struct Case {
    f32 steering;
    // Half lock and full lock expect the same 0.1, so the brake does not fade in proportion to the
    // steering.
    f32 brake;
  } cases[] = {{0.0f, 1.0f}, {0.5f, 0.1f}, {-1.0f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steering);
    DriveInputs in;
    in.steering = c.steering;
    Update(v, in, true);
    EXPECT_FLOAT_EQ(v->driveState.forward.brake, c.brake);
    EXPECT_TRUE(v->holdBrake);
  }
}

TEST_F(DriveControlsTest, SuppressedInputsTakeTheDriveAndHoldAStandingCar) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  DriveInputs in;
  in.throttle = 1.0f;
  Update(v, in, false, true);
  EXPECT_EQ(v->driveState.forward.drive, 0.0f);
  EXPECT_EQ(v->driveState.forward.sign, 0);
  // The brake input is false here; the suppression alone makes the car hold.
  EXPECT_TRUE(v->holdBrake);
  EXPECT_FALSE(v->suppressedBrake);
  // suppressedBrake reports the brake input itself, which is why it was false one update earlier
  // although the car was held.
  Update(v, in, true, true);
  EXPECT_TRUE(v->suppressedBrake);
}

TEST_F(DriveControlsTest, ADriveStateCommitsToADirectionAndReleasesItWhenStanding) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  Inputs().drive.throttle = -1.0f;
  Run(30);
  EXPECT_EQ(v->driveState.forward.sign, -1);
  EXPECT_LT(v->driveState.forward.signedSpeed, 0.0f);
  // Throttle against the committed direction brakes it first (once the smoothed throttle has turned).
  Inputs().drive.throttle = 1.0f;
  // The smoothed throttle needs 0.2 s per unit, so it passes zero about 6 ticks after turning from
  // -1. After 8 ticks the car is braking but still committed to reverse.
  Run(8);
  EXPECT_EQ(v->driveState.forward.sign, -1);
  EXPECT_GT(v->driveState.forward.brake, 0.0f);
  Run(90);
  EXPECT_EQ(v->driveState.forward.sign, 1);
  EXPECT_GT(v->body->body->getLinearVelocity().dot(v->GetWorldForwardAxis()), 1.0f);
  Inputs().drive.throttle = 0.0f;
  Inputs().brake = true;
  // Four seconds of braking bring the car to a stand, where the direction is released and the
  // speed reads exactly zero.
  Run(120);
  EXPECT_EQ(v->driveState.forward.sign, 0);
  EXPECT_EQ(v->driveState.forward.speed, 0.0f);
}

// Full throttle spins the wheels well above the speed the car rolls at. Once the smoothed throttle has
// turned against the travel the car brakes: its wheels keep none of that spin (their rows would push
// it on) and it slows from the first braking tick, never gaining speed again.
TEST_F(DriveControlsTest, ACarBrakingFromWheelspinSlowsFromItsFirstBrakingTick) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  const auto forwardSpeed = [v] { return v->body->body->getLinearVelocity().dot(v->GetWorldForwardAxis()); };
  Inputs().drive.throttle = 1.0f;
  for (u32 i = 0; i < 300 && forwardSpeed() < 8.0f; ++i) Run(1);
  ASSERT_GE(forwardSpeed(), 8.0f);
  const VehicleWheel& rear = *v->Wheel(2);
  // A precondition: without at least 2 m/s of wheelspin the wheel checks below would prove
  // nothing.
  ASSERT_GT(rear.GetAngularSpeed() * rear.GetRadius(), forwardSpeed() + 2.0f) << "the drive spins the wheels";
  const f32 start = forwardSpeed();
  Inputs().drive.throttle = -1.0f;
  u32 braking = 0;
  f32 previous = start, firstBraking = 0.0f;
  for (u32 i = 0; i < 30; ++i) {
    Run(1);
    const f32 now = forwardSpeed();
    // Until the smoothed throttle has turned, the car may still gain speed, so only ticks with the
    // brake on are judged.
    if (v->driveState.forward.brake > 0.0f) {
      if (braking == 0) firstBraking = now;
      // The brake works from the speed the car rolls at: 0.2 s on, while it is still ramping up with
      // the smoothed throttle, the car is already clearly slower.
      if (braking == 6) {
        EXPECT_LT(now, firstBraking - 0.5f) << "0.2 s into the braking";
      }
      ++braking;
      EXPECT_LE(now, previous + 0.01f) << "tick " << i << ": braking, yet faster";
      for (u32 w = 0; w < v->WheelCount(); ++w) {
        // Compares the speed at the wheel's rim with the car's own speed, both in m/s.
        EXPECT_LE(v->Wheel(w)->GetAngularSpeed() * v->Wheel(w)->GetRadius(), now + 0.1f) << "tick " << i << ", wheel " << w;
      }
    }
    previous = now;
  }
  // Makes sure the checks in the loop really ran. From 1 to 0 the throttle takes about 6 of the 30
  // ticks, which leaves some 24 for braking.
  EXPECT_GE(braking, 20u) << "the throttle turns within 0.2 s";
  EXPECT_LT(forwardSpeed(), start - 3.0f) << "a second after the throttle turned";
}

TEST_F(DriveControlsTest, AZeroSpeedLimitGivesNoDrive) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  v->maxSpeed = 0.0f;
  Run(30);
  Inputs().drive.throttle = 1.0f;
  Run(30);
  EXPECT_EQ(v->forwardSpeedLimit, 0.0f);
  EXPECT_EQ(v->driveState.forward.target, 0.0f);
  // A limit of zero must not turn into a division that leaves NaN or infinity in the drive state.
  EXPECT_TRUE(std::isfinite(v->driveState.forward.speed));
  EXPECT_LT(v->body->body->getLinearVelocity().length(), 0.5f);
}

TEST_F(DriveControlsTest, AccelerationIsMeasuredOnlyWhenAsked) {
  IVehiclePhysics* v = MakeCar(At(0, 0.2f, 0));
  Run(30);
  Inputs().drive.throttle = 1.0f;
  Run(60);
  EXPECT_EQ(v->accelerationStartTick, 0);
  EXPECT_EQ(v->measuredAccelerationTime, 0.0f);
  Car_Physics_MeasureAcceleration.SetFloat(30.0f);  // km/h
  Run(200);
  EXPECT_NE(v->accelerationStartTick, 0);
  Car_Physics_MeasureAcceleration.ResetToDefault();
}

TEST(EngineLimitsTest, APowerCurveScalesTheForceTermsWithTheFactor) {
  EngineLimits limits;
  limits.v[EngineLimits::kForce] = 1000.0f;
  limits.v[13] = 50.0f;
  limits.v[15] = 8.0f;
  limits.Refresh(50.0f, 0.0f, 0.0f);  // no curve installed: factors stay 1
  EXPECT_EQ(limits.v[EngineLimits::kForce], 1000.0f);
  // For a mass of 150 between 100 and 200 this gives 1 - 0.5 x 0.8 = 0.6, so the force of 1000
  // becomes 600.
  EngineLimits::SetPowerCurve([](f32 start, f32 end, f32 mass, f32) {
    return mass <= start ? 1.0f : (mass >= end ? 0.2f : 1.0f - (mass - start) / (end - start) * 0.8f);
  });
  limits.Refresh(150.0f, 0.0f, 0.0f);  // halfway between 100 and 200
  EXPECT_FLOAT_EQ(limits.v[EngineLimits::kDrivePower], 0.6f);
  EXPECT_FLOAT_EQ(limits.v[EngineLimits::kForce], 600.0f);
  EXPECT_FLOAT_EQ(limits.v[13], 30.0f);
  EXPECT_FLOAT_EQ(limits.v[15], 8.0f * 0.6f);
  // Refresh scales the stored terms by new factor over old: 600 x 1 / 0.6 is 1000 again.
  // Multiplying by the factor alone would leave 600.
  limits.Refresh(50.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(limits.v[EngineLimits::kForce], 1000.0f) << "the ratio follows the factor back";
  // The curve is static and would otherwise affect every later EngineLimits.
  EngineLimits::SetPowerCurve(nullptr);
}

TEST(VehicleUtilitiesTest, SumsAndStepsAsTheTablesSay) {
  const f32 nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(SumFloats(nine, nine + 9), 9.0f);
  // A start beyond the end is an empty range and sums to zero.
  EXPECT_EQ(SumFloats(nine + 3, nine + 2), 0.0f);
  EXPECT_EQ(LinearStep(5, 0, 10), 0.5f);
  EXPECT_EQ(LinearStep(-1, 0, 10), 0.0f);
  EXPECT_EQ(LinearStep(10, 0, 10), 1.0f);
}

}  // namespace
}  // namespace Engine_VehiclePhysics_DriveControls_test
