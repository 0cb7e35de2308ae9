// Where a walker's feet go: the reach and foot-speed limits, the foot normal's tilt and turn rate, the
// hip angle from the sideways speed, the gait steps' lift, slide and turn-in-place targets, the ground
// trace's length per leg kind, and a four-legged walker on the yard's floor whose feet find the floor.
#include <cmath>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/LegFootPoses.h"
#include "Game/Entity/IKComponent.h"
#include "Game/GameEntity/AnimatedEntity.h"

namespace Game_Car_LegFootPoses_test {
namespace legfootposes_test {

using car_test::CarFixture;

constexpr f32 kDegToRad = 0.0174532925f;

f32 AngleBetween(const Vec3& a, const Vec3& b) {
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot(a.Normalized(), b.Normalized()))));
}

TEST(LegFootPoses, TheReachPushesANearTargetDownAndTheFootKeepsItsFloorSpeed) {
  LegReach r;
  r.attach = Vec3(0, 0, 0);
  r.up = Vec3(0, 1, 0);
  r.reach = 0.6f;
  r.dt = 0.1f;
  r.moveLimit = 100.0f;  // no speed limit to speak of
  // A target 0.4 from the attachment goes down by the 0.2 it lacks; one 0.8 away stays.
  r.foot = Vec3(0, -0.4f, 0);
  Vec3 near = ClampFootTarget(Vec3(0, -0.4f, 0), r);
  EXPECT_NEAR(near.y, -0.6f, 1e-5f);
  r.foot = Vec3(0, -0.8f, 0);
  EXPECT_NEAR(ClampFootTarget(Vec3(0, -0.8f, 0), r).y, -0.8f, 1e-6f);
  // Below the floor speed the foot still moves 8.333334 per second towards a far target; above it, at
  // its own limit; a target within a step is taken as it is.
  struct Case {
    f32 moveLimit, expectedStep;
  } cases[] = {{2.0f, kLegFootMinSpeed * 0.1f}, {20.0f, 2.0f}};
  for (const Case& c : cases) {
    r.moveLimit = c.moveLimit;
    r.foot = Vec3(0, -1.0f, 0);
    const Vec3 to = ClampFootTarget(Vec3(10.0f, -1.0f, 0), r);
    EXPECT_NEAR(to.x, c.expectedStep, 1e-4f) << c.moveLimit;
    EXPECT_NEAR(to.y, -1.0f, 1e-6f);
  }
  r.moveLimit = 2.0f;
  EXPECT_NEAR(ClampFootTarget(Vec3(0.5f, -1.0f, 0), r).x, 0.5f, 1e-6f);
}

TEST(LegFootPoses, TheFootTiltsAtMostItsLimitAndTurnsAtAFullTurnPerSecond) {
  const Quat level = Quat::Identity();
  // A 30-degree request with nothing before it is held to 17.75 degrees off the leg's axis.
  const Vec3 tilted(std::sin(30.0f * kDegToRad), -std::cos(30.0f * kDegToRad), 0.0f);
  const Vec3 held = FilterFootNormal(tilted, Vec3(), level, 1.0f / 60.0f);
  EXPECT_NEAR(AngleBetween(held, Vec3(0, -1, 0)), 17.75f * kDegToRad, 1e-3f);
  EXPECT_GT(held.x, 0.0f) << "the tilt keeps its side";
  // A foot turned within its limit follows a sudden change by 2 pi dt a frame, never past it.
  const Quat rolled = Quat::FromAxisAngle(Vec3(0, 0, 1), 90.0f * kDegToRad);
  const f32 dt = 1.0f / 60.0f;
  Vec3 foot(0, -1, 0);
  const Vec3 ground = rolled.Rotate(Vec3(0, -1, 0));  // straight down the rolled leg's axis
  f32 before = AngleBetween(foot, ground);
  for (int i = 0; i < 30; ++i) {
    const Vec3 next = FilterFootNormal(ground, foot, rolled, dt);
    const f32 turned = AngleBetween(foot, next);
    EXPECT_LE(turned, 6.2831853f * dt + 1e-4f) << i;
    foot = next;
  }
  EXPECT_LT(AngleBetween(foot, ground), before);
  EXPECT_NEAR(AngleBetween(foot, ground), 0.0f, 1e-3f) << "a quarter turn takes a quarter second";
  // The same normal again turns nothing (no division by a zero angle).
  const Vec3 again = FilterFootNormal(ground, ground, rolled, dt);
  EXPECT_TRUE(again.IsValid());
  EXPECT_NEAR(AngleBetween(again, ground), 0.0f, 1e-4f);
}

TEST(LegFootPoses, TheHipAngleGrowsWithTheSidewaysSpeedToItsGaitsFullSpeed) {
  struct Case {
    i32 gait;
    f32 side, expected;
  } cases[] = {{1, 0.0f, 15.0f}, {2, 0.0f, 15.0f}, {1, 16.666668f, 50.0f}, {2, 16.666668f, 15.0f + 35.0f * 0.5f},
               {2, 33.333336f, 50.0f}, {1, 40.0f, 50.0f}};
  for (const Case& c : cases) EXPECT_NEAR(LegHipAngle(c.gait, c.side, 15.0f, 35.0f), c.expected, 1e-3f) << c.gait << " " << c.side;
}

TEST(LegFootPoses, TheHipAngleSetsABallJointsConeOrAHingesTwoDirections) {
  IKChain chain;
  chain.links.Resize(3);
  chain.links[1].constraints[0].type = EIKConstraintType::BallAndSocket;
  chain.links[2].constraints[0].type = EIKConstraintType::Hinge;
  chain.links[0].constraints[0].type = EIKConstraintType::LookAt;
  ASSERT_TRUE(SetLegHipLimit(chain, 1, -30.0f));
  EXPECT_NEAR(chain.links[1].constraints[0].coneAngle, 30.0f * kDegToRad, 1e-6f);
  ASSERT_TRUE(SetLegHipLimit(chain, 2, 30.0f));
  const IKConstraint& hinge = chain.links[2].constraints[0];
  EXPECT_NEAR(hinge.lowTwistDirection.y, std::cos(30.0f * kDegToRad), 1e-6f);
  EXPECT_NEAR(hinge.lowTwistDirection.z, -0.5f, 1e-6f);
  EXPECT_NEAR(hinge.highTwistDirection.z, 0.5f, 1e-6f);
  // Other joints keep their limits; a joint past the chain is refused.
  const f32 cone = chain.links[0].constraints[0].coneAngle;
  ASSERT_TRUE(SetLegHipLimit(chain, 0, 10.0f));
  EXPECT_EQ(chain.links[0].constraints[0].coneAngle, cone);
  EXPECT_FALSE(SetLegHipLimit(chain, 3, 10.0f));
  EXPECT_FALSE(SetLegHipLimit(chain, -1, 10.0f));
}

LegStepInput StandingLeg() {
  LegStepInput in;
  in.foot = Vec3(0, -0.8f, 0);
  in.mount = Vec3(0, -0.8f, 0);
  in.period = 0.5f;
  in.dt = 1.0f / 60.0f;
  in.mirrored = true;
  in.stepHeight = 0.7f;
  return in;
}

TEST(LegFootPoses, ASteppingLegLiftsByItsStepHeightAtTheStartAndLandsAtTheEnd) {
  LegStepInput in = StandingLeg();
  in.stepping = true;
  in.state = kLegStepping;
  LegGait leg;
  leg.state = kLegStepping;
  // The lift follows (1 - Y^2) x stepHeight, eased in from the step's start lift over the first half.
  for (const f32 share : {0.5f, 1.0f}) {
    in.t = share * in.period;
    const LegStepResult r = StepGaitType1(in, leg);
    EXPECT_NEAR(r.lift.y, (1.0f - share * share) * in.stepHeight, 1e-5f) << share;
  }
  // With the start lift at the step height the first instant keeps it.
  leg.liftStart = Vec3(0, in.stepHeight, 0);
  in.t = 0.0f;
  EXPECT_NEAR(StepGaitType1(in, leg).lift.y, in.stepHeight, 1e-5f);
  EXPECT_NEAR(leg.lift.y, in.stepHeight, 1e-5f) << "the leg keeps the step's lift for its next change";
}

TEST(LegFootPoses, APlantedFootNearItsStepStartStaysThereAndAFarOneSlides) {
  LegStepInput in = StandingLeg();
  in.state = kLegPlanted;
  in.stepStart = Vec3(0, -0.8f, 0);
  LegGait leg;
  leg.state = kLegPlanted;
  leg.footStart = Vec3(5, 5, 5);
  // Within 0.5 x sy (squared) of the step start the base is the step start for the whole step.
  in.foot = Vec3(0.5f, -0.8f, 0);
  for (const f32 share : {0.25f, 0.75f, 1.0f}) {
    in.t = share * in.period;
    const LegStepResult r = StepGaitType2(in, leg);
    EXPECT_NEAR(r.target.x - r.lift.x, in.stepStart.x, 1e-5f) << share;
    EXPECT_NEAR(r.target.z - r.lift.z, in.stepStart.z, 1e-5f) << share;
    EXPECT_FALSE(leg.slideLatched);
  }
  // A foot that has slid farther in the step's second half latches the slide from where it is.
  in.foot = Vec3(1.0f, -0.8f, 0);
  in.t = 0.6f * in.period;
  StepGaitType2(in, leg);
  EXPECT_TRUE(leg.slideLatched);
  EXPECT_EQ(leg.footStart, in.foot);
  // Then the base runs from the step start to that point over the rest of the step.
  in.t = in.period;
  const LegStepResult end = StepGaitType2(in, leg);
  EXPECT_NEAR(end.target.x - end.lift.x, 1.0f, 1e-5f);
}

TEST(LegFootPoses, TurningInPlaceSetsTheFootOnItsMountOnceTheChangeHasSettled) {
  LegStepInput in = StandingLeg();
  in.state = kLegPlanted;
  in.foot = Vec3(0.3f, -0.9f, 0.2f);
  in.mount = Vec3(0.1f, -0.8f, -0.1f);
  in.untilStateChange = -1.0f;  // a second since the latest change: full weight
  LegGait leg;
  leg.footStart = Vec3(1, 1, 1);
  leg.liftStart = Vec3(0, 2, 0);
  // No motion: the push alone, 0.2 x 0.5 x 0.25 forward, on the mount.
  const LegStepResult r = StepGaitType3(in, leg);
  EXPECT_NEAR(r.target.x, in.mount.x, 1e-5f);
  EXPECT_NEAR(r.target.y, in.mount.y, 1e-5f);
  EXPECT_NEAR(r.target.z, in.mount.z - 0.025f, 1e-5f);
  EXPECT_FLOAT_EQ(r.hipAngle, kLegTurnHipAngle);
  EXPECT_EQ(leg.liftStart, Vec3());
  // Right after the change the foot has not moved yet.
  in.untilStateChange = 1.0f;
  const LegStepResult fresh = StepGaitType3(in, leg);
  EXPECT_NEAR(fresh.target.x, in.foot.x, 1e-6f);
  EXPECT_NEAR(fresh.target.z, in.foot.z, 1e-6f);
}

TEST(LegFootPoses, AHeldFootDriftsToItsMountAgainstTheSkillsPush) {
  LegStepInput in = StandingLeg();
  in.foot = Vec3(1.0f, -0.8f, 0);
  in.mount = Vec3(0, -0.8f, 0);
  in.dt = 0.1f;
  in.velocity = Vec3(0, 0, -10.0f);
  const LegStepResult plain = StepHold(in, nullptr);
  EXPECT_NEAR(plain.target.x, 0.9f, 1e-5f);
  EXPECT_NEAR(plain.target.z, -0.15f, 1e-5f);
  in.skillRunning = true;
  EXPECT_NEAR(StepHold(in, nullptr).target.z, 0.15f, 1e-5f);
  EXPECT_EQ(plain.lift, Vec3());
}

class LegsOnTheFloor : public CarFixture {};

TEST_F(LegsOnTheFloor, APoseLegTracesTheTopOfItsLegYRangeAndAnIkLegThreeTimesItsHeight) {
  StartYard();
  Car* car = MakeCar(Vec3(40, 1, 40));
  ASSERT_NE(car, nullptr);
  RenderModel posed = m_verticalLeg;
  posed.poseRanges.PushBack({NameTable::Intern("LegY"), 0.0f, 2.0f});
  // The foot bone 2.5 over the floor: within 3 of it, beyond 2.
  EngineEntity* e = Make("TestVerticalLeg", At(Vec3(0, 3.3f, 0)), &posed);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->IsA(AnimatedEntity::s_class));
  const AnimatedEntity& leg = *static_cast<AnimatedEntity*>(e);
  const Vec3 foot(0, 2.5f, 0);
  LegGait::Ground ground;
  ASSERT_TRUE(TraceLegGround(*car, leg, false, foot, ground));
  EXPECT_NEAR(ground.point.y, 0.0f, 0.02f);  // a ray on the 400 m floor box lands within 2 cm
  EXPECT_NEAR(ground.normal.y, 1.0f, 1e-3f);
  EXPECT_FALSE(TraceLegGround(*car, leg, true, foot, ground));
  EXPECT_FALSE(ground.hit);
  // The car's own body is never ground: under the car the trace goes through to the floor.
  const Vec3 underCar = car->GetTransform().position + Vec3(0, 0.3f, 0);
  ASSERT_TRUE(TraceLegGround(*car, leg, false, underCar, ground));
  EXPECT_NE(ground.entity, static_cast<EngineEntity*>(car));
  EXPECT_NEAR(ground.point.y, 0.0f, 0.02f);  // a ray on the 400 m floor box lands within 2 cm
}

TEST_F(LegsOnTheFloor, AFourLeggedWalkersFeetFindTheFloorAndPointIntoIt) {
  StartYard();
  Car* car = MakeFourLeggedWalker();
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->VerticalLegs().Size(), 4u);
  WalkerController* walker = car->Vehicle()->GetWalkerController();
  ASSERT_NE(walker, nullptr);
  bool grounded[4] = {};
  for (int i = 0; i < 180; ++i) {
    walker->forwardTracker.value = i > 60 ? 1.0f : 0.0f;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    Frames(1, true);
    car->Think();
    const LegsAnimationControllerComponent* legs = LegsAnimationControllerComponentType::Get(car);
    if (!legs) continue;
    ASSERT_EQ(legs->legs.Size(), 4u);
    for (u32 j = 0; j < 4; ++j) {
      const LegGait& g = legs->legs[j];
      ASSERT_TRUE(g.mountLocal.IsValid() && g.footNormal.IsValid() && g.lift.IsValid()) << i << " " << j;
      if (!g.ground.hit) continue;
      grounded[j] = true;
      EXPECT_NEAR(g.ground.point.y, 0.0f, 0.02f) << "the floor top";
      // Into the ground, within the foot's tilt limit of the leg's axis.
      EXPECT_LT(g.footNormal.y, -kLegFootMinUp + 1e-3f) << i << " " << j;
    }
  }
  for (u32 j = 0; j < 4; ++j) EXPECT_TRUE(grounded[j]) << j;
}

}  // namespace legfootposes_test
}  // namespace Game_Car_LegFootPoses_test
