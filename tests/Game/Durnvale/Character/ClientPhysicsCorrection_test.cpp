/*
 * Checks the correction that hides the jump between a predicted and a received physics state. A
 * setup call compares the two states: true tells the caller to snap, while false means the
 * difference was stored as an error to blend away, or that the input was refused. Each Step then
 * adds a share of the stored error to the caller's body and shortens the remaining time until the
 * correction goes inactive. The console variables are shared by all the tests, so the fixture
 * restores them after each one.
 */
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../../Core/Utils/Misc/TestLog.h"

namespace Game_Durnvale_Character_ClientPhysicsCorrection_test {
namespace {

constexpr f32 kPi = 3.14159265f;

Quat Yaw(f32 degrees) { return Quat::FromAxisAngle(Vec3(0, 1, 0), degrees * kPi / 180.0f); }

// Starts at the origin at rest, so whatever a test reads from it afterwards is exactly what the
// correction added.
struct Body {
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 velocity;
  Vec3 angular;
  bool Step(ClientPhysicsCorrection& c, f32 dt) { return c.Step(position, rotation, velocity, angular, dt); }
};

class Correction : public testing::Test {
 protected:
  void SetUp() override { CVarRegistry::Init(); }
  // Two tests change these console variables; left changed, they would alter the limits and times
  // the later tests rely on.
  void TearDown() override {
    Client_Correction_Enabled.ResetToDefault();
    Client_Correction_InterpolationTime.ResetToDefault();
    Client_Correction_SnapDistance.ResetToDefault();
  }
  ClientPhysicsCorrection correction;
  CharacterCorrectionSettings settings;
  Body body;
};

// Received positions against the default character settings: beyond 2 m snaps, within blends over 1 s.
TEST_F(Correction, ACharacterSnapsFarAndBlendsNearOverItsMovingTime) {
  EXPECT_TRUE(RequestCharacterCorrection(&correction, settings, Vec3(), Vec3(2.5f, 0, 0), Quat::Identity(),
                                         Quat::Identity(), Vec3(), Vec3()));
  EXPECT_FALSE(correction.IsActive());

  // 1.5 m is under the 2 m limit, so this blends. The velocity error is 3 - 1 = 2, and the body,
  // which starts at rest, ends at 2 and not at the received 3: a blend adds differences and never
  // copies the target.
  ASSERT_FALSE(RequestCharacterCorrection(&correction, settings, Vec3(), Vec3(1.5f, 0, 0), Quat::Identity(),
                                          Quat::Identity(), Vec3(1, 0, 0), Vec3(3, 0, 0)));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(body.Step(correction, 0.1f));
  EXPECT_NEAR(body.position.x, 0.75f, 1e-4f);  // half the error after half the time
  EXPECT_NEAR(body.velocity.x, 1.0f, 1e-4f);   // half the velocity error (3 - 1) on a body at rest
  for (int i = 0; i < 5; ++i) body.Step(correction, 0.1f);
  EXPECT_NEAR(body.position.x, 1.5f, 1e-4f);
  EXPECT_NEAR(body.velocity.x, 2.0f, 1e-4f);
  EXPECT_NEAR(correction.positionError.x, 0.0f, 1e-4f);
  EXPECT_FALSE(correction.IsActive());
  // With the error spent, Step returns false and must leave the body where it is.
  EXPECT_FALSE(body.Step(correction, 0.1f));
  EXPECT_NEAR(body.position.x, 1.5f, 1e-4f);
}

// The error is only 0.1 m throughout, so distance can't be what causes the snap: a null
// correction, the entity's own setting and the console switch must each do it alone.
TEST_F(Correction, EverySwitchThatIsOffSnaps) {
  EXPECT_TRUE(RequestCharacterCorrection(nullptr, settings, Vec3(), Vec3(0.1f, 0, 0), Quat::Identity(),
                                         Quat::Identity(), Vec3(), Vec3()));
  CharacterCorrectionSettings off = settings;
  off.enabled = false;
  EXPECT_TRUE(RequestCharacterCorrection(&correction, off, Vec3(), Vec3(0.1f, 0, 0), Quat::Identity(), Quat::Identity(),
                                         Vec3(), Vec3()));
  Client_Correction_Enabled.SetInt(0);
  EXPECT_TRUE(RequestCharacterCorrection(&correction, settings, Vec3(), Vec3(0.1f, 0, 0), Quat::Identity(),
                                         Quat::Identity(), Vec3(), Vec3()));
  // The console switch also holds for a direct SetupPose, which takes no entity settings.
  EXPECT_TRUE(correction.SetupPose(Vec3(), Vec3(0.1f, 0, 0), Quat::Identity(), Quat::Identity(), 5.0f, 1.0f));
  EXPECT_FALSE(correction.IsActive());
  EXPECT_FALSE(body.Step(correction, 0.1f));
}

TEST_F(Correction, RotationErrorsSnapOnlyWhenTheEntityAsksForIt) {
  struct Case {
    bool snapRotation;
    f32 degrees;
    bool snaps;
  };
  // The limit is 0.8 rad (45.8 degrees).
  const Case cases[] = {
      {true, 50, true}, {false, 50, false}, {true, 40, false}, {true, -50, true}, {false, 170, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << (c.snapRotation ? " snapping" : " blending"));
    ClientPhysicsCorrection r;
    r.snapRotation = c.snapRotation;
    Body b;
    EXPECT_EQ(r.SetupPose(Vec3(), Vec3(), Quat::Identity(), Yaw(c.degrees), 6.0f, 0.5f), c.snaps);
    if (c.snaps) continue;
    for (int i = 0; i < 5; ++i) b.Step(r, 0.1f);
    const Quat want = Yaw(c.degrees);
    // q and -q are the same rotation, so the absolute dot product is compared: 1 means equal
    // orientation.
    EXPECT_NEAR(
        std::fabs(b.rotation.x * want.x + b.rotation.y * want.y + b.rotation.z * want.z + b.rotation.w * want.w), 1.0f,
        1e-4f);
    EXPECT_NEAR(CorrectionErrorAngle(r.rotationError), 0.0f, 1e-3f);
  }
}

TEST_F(Correction, ErrorAngleIsTheRotationsSizeWhicheverSignItCarries) {
  EXPECT_NEAR(CorrectionErrorAngle(Yaw(90)), kPi / 2, 1e-4f);
  // Negated, w is -0.707; taken as it stands, 2 * acos(w) would give 270 degrees instead of 90.
  EXPECT_NEAR(CorrectionErrorAngle(-Yaw(90)), kPi / 2, 1e-4f);
  EXPECT_NEAR(CorrectionErrorAngle(Quat(0, 0, 0, -1)), 0.0f, 1e-4f);
}

TEST_F(Correction, ALongStepAppliesAllThatIsLeft) {
  ASSERT_FALSE(correction.SetupPose(Vec3(), Vec3(0, 0, 1), Quat::Identity(), Quat::Identity(), 6.0f, 0.3f));
  // The step is longer than the 0.3 s left, so the share must stop at 1; 1.0 / 0.3 would carry the
  // body to 3.33 m.
  EXPECT_TRUE(body.Step(correction, 1.0f));
  EXPECT_FLOAT_EQ(body.position.z, 1.0f);
  EXPECT_FALSE(correction.IsActive());
}

TEST_F(Correction, DefaultsComeFromTheConsole) {
  Client_Correction_InterpolationTime.SetFloat(2.0f);
  Client_Correction_SnapDistance.SetFloat(3.0f);
  // A negative distance and a zero time select the console's values: 3.5 m is beyond 3 and snaps,
  // 2 m blends over 2 s.
  EXPECT_TRUE(correction.SetupPose(Vec3(), Vec3(3.5f, 0, 0), Quat::Identity(), Quat::Identity(), -1.0f, 0.0f));
  ASSERT_FALSE(correction.SetupPose(Vec3(), Vec3(2.0f, 0, 0), Quat::Identity(), Quat::Identity(), -1.0f, 0.0f));
  EXPECT_FLOAT_EQ(correction.remainingTime, 2.0f);
}

TEST_F(Correction, AdaptiveRateFollowsTheErrorAndTheExtraBurst) {
  correction.adaptiveRate = true;
  correction.distanceWeight = 1.0f;
  correction.baseRate = 1.0f;
  correction.extraRate = 2.0f;
  // Shorter than the 0.1 s step, yet the extra rate counts in full for the step in which it runs
  // out.
  correction.extraTimeLeft = 0.05f;
  ASSERT_FALSE(correction.SetupPose(Vec3(), Vec3(1, 0, 0), Quat::Identity(), Quat::Identity(), 6.0f, 10.0f));
  // k is rate * dt / remaining time, 4 * 0.1 / 10. The time left drops by rate * dt too, from 10
  // to 9.6.
  body.Step(correction, 0.1f);  // rate 1 (distance) + 1 (base) + 2 (extra): k = 0.04
  EXPECT_NEAR(body.position.x, 0.04f, 1e-5f);
  EXPECT_NEAR(correction.remainingTime, 9.6f, 1e-4f);
  body.Step(correction, 0.1f);  // the burst is over: rate 0.96 + 1
  EXPECT_NEAR(body.position.x, 0.04f + 0.96f * (1.96f * 0.1f / 9.6f), 1e-5f);
}

// A pose or velocity that is not finite (from a bad snapshot) must not reach the body, blended or snapped.
TEST_F(Correction, NonFiniteStatesAreRefusedWithAnError) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  TestLog log;
  // A valid blend is started first, so that the refusal below has to drop it as well as ignore the
  // new pose.
  ASSERT_FALSE(correction.SetupPose(Vec3(), Vec3(0.5f, 0, 0), Quat::Identity(), Quat::Identity(), 6.0f, 1.0f));
  // False here doesn't mean a blend began: true would have the caller snap to the bad pose.
  EXPECT_FALSE(correction.SetupPose(Vec3(), Vec3(nan, 0, 0), Quat::Identity(), Quat::Identity(), 6.0f, 1.0f));
  EXPECT_FALSE(correction.IsActive());
  EXPECT_FALSE(correction.SetupPose(Vec3(), Vec3(), Quat::Identity(), Quat(0, nan, 0, 1), 6.0f, 1.0f));
  EXPECT_FALSE(RequestCharacterCorrection(&correction, settings, Vec3(), Vec3(0.1f, 0, 0), Quat::Identity(),
                                          Quat::Identity(), Vec3(), Vec3(inf, 0, 0)));
  EXPECT_FALSE(correction.IsActive());
  EXPECT_FALSE(body.Step(correction, 0.1f));
  EXPECT_TRUE(std::isfinite(body.position.x));
  // One error for each of the three refusals: position, rotation and velocity.
  EXPECT_EQ(log.Count(LOG_ERROR, "non-finite"), 3);
}

}  // namespace
}  // namespace Game_Durnvale_Character_ClientPhysicsCorrection_test
