// Where a walking car's feet go and how its leg models are posed, once a frame after the gait clock.
// Per leg: a foot target from the gait step (holding, the striding walk of gait type 1, the sliding
// walk of type 2, turning in place with type 3), kept within the leg's reach and foot speed, a ground
// trace under the foot that puts the foot on the ground, a foot normal tilted to the ground at most
// 17.75 degrees and turned at most a full turn per second, and then the leg model: IK legs through
// their first IK chain (target, normal, pole, hip joint limit), pose-parameter legs through "LegX",
// "LegY" and "LegZ".
//
// The step functions work in the leg entity's space with positions divided by its scale; they are
// pure over their inputs and the leg's step record so that each gait can be checked alone. Nothing is
// allocated. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Game/Car/LegsAnimationController.h"

class AnimatedEntity;
struct IKChain;

// What a gait step sees of its leg this frame (leg entity space, positions divided by the scale).
struct LegStepInput {
  Vec3 foot;       // P: the foot bone
  Vec3 mount;      // M: mountLocal
  Vec3 stepStart;  // the leg's stepStart in this space
  Vec3 velocity;       // v: the controller's smoothed velocity turned into the leg's orientation
  Vec3 frameVelocity;  // this frame's velocity, turned the same way
  Vec3 localVelocity;  // the smoothed velocity in the leg's space, divided by its scale
  Vec3 angularVelocity;  // the smoothed angular velocity turned into the leg's orientation
  Vec3 scale{1.0f, 1.0f, 1.0f};
  f32 t = 0.0f;  // time into the step
  f32 period = 0.0f;
  f32 dt = 0.0f;
  f32 untilStateChange = 0.0f;  // stateChangeTime - now
  f32 footOffset = 0.0f;        // the physics leg's foot sink
  u32 state = kLegNew;
  bool stepping = false;  // "millipede_anim"
  bool mirrored = false;
  bool skillRunning = false;
  f32 hipAngleBase = 15.0f, hipAngleMax = 35.0f;
  f32 footSideOffset = 0.5f;
  f32 walkDownLift = 1.0f, walkDownNormal = 1.0f;
  f32 maxStepLength = 3.5f;
  f32 forwardOffset = 0.1f;
  f32 stepHeight = 1.0f;
  f32 strafeSpeed = 3.4028235e38f;
  f32 maxSpeed = 0.0f;  // the vehicle's, m/s
};

struct LegStepResult {
  Vec3 target;  // leg space
  Vec3 lift;    // its vertical component is the lift height
  Vec3 normalOffset;
  f32 hipAngle = 15.0f;  // degrees
};

// The reach and speed limits of a foot target (world or leg space, all points in the same one).
struct LegReach {
  Vec3 attach;  // the physics leg's attachment point
  Vec3 up;      // the leg's up axis
  Vec3 foot;    // the foot bone now
  f32 reach = 0.0f;    // 0.6 x the leg's length (over its vertical scale in leg space)
  f32 moveLimit = 0.0f;  // point_diff_limit_mul x speed, per second
  f32 dt = 0.0f;
};
constexpr f32 kLegReachShare = 0.6f;
constexpr f32 kLegFootMinSpeed = 8.333334f;      // units per second a foot that must move may always go
constexpr f32 kLegFootMinUp = 0.95241296f;       // cos 17.75 degrees
constexpr f32 kLegTraceFactor = 3.0f;            // x the vertical scale, up and down
constexpr f32 kLegSuspensionSpeed = 5.0f;        // per second
constexpr f32 kLegHoldHipAngle = 15.0f;
constexpr f32 kLegTurnHipAngle = 30.0f;

// Moves a target closer than the reach down along `up` by the shortfall, then holds its distance from
// the foot to what the foot may move this frame.
Vec3 ClampFootTarget(const Vec3& target, const LegReach& reach);
// The requested normal in the leg's frame held within 17.75 degrees of the leg's axis, then `previous`
// turned towards it at 2 pi radians per second (the request itself when there is no previous one).
Vec3 FilterFootNormal(const Vec3& requested, const Vec3& previous, const Quat& legRotation, f32 dt);
// The hip joint's limit from the step's hip angle (degrees): a ball joint's cone takes |h|, a hinge its
// two directions at -h and +h; other joints keep theirs. False when the chain has no such joint.
bool SetLegHipLimit(IKChain& chain, i32 joint, f32 degrees);
// The hip angle of gait types 1 and 2 from the sideways speed.
f32 LegHipAngle(i32 gaitType, f32 sideSpeed, f32 base, f32 max);

// The gait steps. Types 1 to 3 keep the step's offsets in `leg` (and type 2 its slide); the hold and
// type 3 leave the step without lift.
LegStepResult StepHold(const LegStepInput& in, const LegReach* reach);
LegStepResult StepGaitType1(const LegStepInput& in, LegGait& leg);
LegStepResult StepGaitType2(const LegStepInput& in, LegGait& leg);
LegStepResult StepGaitType3(const LegStepInput& in, LegGait& leg);

// The ground under `point` along the leg's axis: 3 x its vertical scale up and down (a pose-parameter
// leg: the top of its "LegY" range in place of 3), the car and what hangs below it left out. Fills
// `out` from the first hit; false (out cleared) without one.
bool TraceLegGround(const Car& car, const AnimatedEntity& leg, bool poseLeg, const Vec3& point, LegGait::Ground& out);
