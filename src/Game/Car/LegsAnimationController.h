// The gait of a walking car's vertical legs: when each leg lifts, steps and lands, how the legs are
// grouped into alternating phases, and which way the body heads. It lives on the car and is driven
// from the car's think while the car has a vehicle: motion sample, the legs' mount points, the step
// clock with each leg's state machine, then each leg's foot placed and its model posed
// (LegFootPoses.h). Legs of the phased ("millipede") scheme step in phase order around the body, the
// others in two alternating groups. Main thread only; nothing is allocated per frame after the legs'
// table is sized at the phase assignment.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class Car;
class EngineEntity;

enum LegGaitState : u32 {
  kLegNew = 0,
  kLegPlanted = 1,
  kLegStepping = 3,
  kLegAirborne = 4,
};

// What the controller keeps per leg, parallel to the car's vertical legs.
struct LegGait {
  u32 state = kLegNew;
  u32 phase = 0;  // stepping legs: the phase they step in; paired legs: group 0 or 1
  f64 stepEndTime = 0.0;
  f64 airTimeout = 0.0;
  bool justLanded = false;
  bool groundHit = false;
  Vec3 stepStart;  // the world foot position at the latest state change

  // Foot placement (LegFootPoses.h).
  Vec3 mountPoint;  // world: the ground point under the mount
  Vec3 mountLocal;  // mountPoint in the leg entity's space, divided by its scale
  Vec3 footStart;   // stepStart in the leg entity's space
  Vec3 footNormal;  // world, filtered; zero before the first pose
  Vec3 lift, normalOffset;            // of the running step
  Vec3 liftStart, normalOffsetStart;  // taken at the latest state change
  bool slideLatched = false;          // gait type 2: a planted foot began to slide from footStart
  bool hipJointRefused = false;       // the definition's hip joint is not in the leg's IK chain (said once)
  struct Ground {
    Vec3 point, normal;
    i32 surface = -1;  // the hit's material index
    EngineEntity* entity = nullptr;
    bool hit = false;
  } ground;  // the latest ground trace under the foot
};

// One leg as the vehicle and the leg's part report it this frame.
struct LegGaitInput {
  bool present = false;   // a live leg entity with a physics leg
  bool stepping = false;  // "millipede_anim"
  bool mirrored = false;
  bool contact = false;
  f32 stepTime = 0.0f;
  Vec3 mountDirection;  // in the car
  Vec3 foot;            // world
  Vec3 mount;           // world point under the mount
  f32 verticalScale = 1.0f;
  Transform leg;  // the leg entity's world transform
};

struct LegGaitFrame {
  i32 gaitType = 1;  // 1, 2 or 3 (the turn gait)
  f32 inputs[3] = {};
  f64 now = 0.0;
  f32 dt = 0.0f;
  Vec3 carPosition;
  Quat carRotation = Quat::Identity();
};

struct LegsAnimationControllerComponent {
  static constexpr u64 kPoolPageBytes = 64 * 1024;
  static constexpr f32 kSmoothing = 0.1f;
  static constexpr f32 kHeadingCone = 15.0f * 0.0174532925f;
  static constexpr f32 kHeadingRate = 7.0f;
  static constexpr f64 kAirTimeout = 2.0;

  EngineEntity* entity = nullptr;  // the car
  Vec3 velocity, angularVelocity, smoothedVelocity, smoothedAngularVelocity;
  Vec3 heading{0.0f, 0.0f, -1.0f};
  f64 stateChangeTime = 0.0;
  f64 nextPhaseTime = 0.0;
  i32 phaseIndex = -1;
  u32 phaseCount = 0;
  u32 phaseStep = 0;
  f32 speed = 0.0f;
  f32 angularSpeed = 0.0f;
  f32 elapsed = 0.0f;
  f32 period = 0.0f;
  bool groupToggle = false;
  bool standing = false;
  bool standingStill = false;
  bool needsInit = true;
  bool resetHeading = true;
  i32 lastGaitType = 1;
  Vector<LegGait> legs;

  // Phase count, phase step and each leg's phase from the legs' mount directions and sides; sizes the
  // legs' table.
  void AssignGaitPhases(const LegGaitInput* in, u32 count);
  // The body's motion and the filtered heading (`flagged`: a movement part's flag resets it).
  void SampleCarMotion(const Vec3& linear, const Vec3& angular, const Quat& rotation, f32 dt, bool flagged);
  // The step clock, the phases and each leg's state machine. Returns whether a period started this
  // frame; `periodToggle` then holds the group value the vehicle's gait block receives.
  bool UpdateGaitClock(const LegGaitFrame& frame, const LegGaitInput* in, u32 count, bool& periodToggle);
  // A leg changes state: its step start in the world and in the leg's space, and the step's offsets
  // as the next step's start (zero when the turn gait is left).
  void OnLegStateChange(LegGait& leg, const LegGaitInput& in, bool leavingTurnGait) const;
  // Before the clock: each leg's mount point (its ground contact, else its foot bone), which the
  // clock's inputs take as their mount. After it: each leg's foot target, ground trace and pose
  // (LegFootPoses.cpp).
  void UpdateLegMounts(Car& car, LegGaitInput* in, u32 count);
  void UpdateLegPoses(Car& car, const LegGaitFrame& frame, const LegGaitInput* in, u32 count);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  u32 UpdateSteppingLeg(LegGait& leg, const LegGaitInput& in, const LegGaitFrame& frame) const;
  u32 UpdatePairedLeg(LegGait& leg, const LegGaitInput& in, const LegGaitFrame& frame) const;
};
using LegsAnimationControllerComponentType =
    ComponentType<LegsAnimationControllerComponent, ComponentStorageKind::Pooled, 8>;

// The car's think: creates or drops the controller with the car's vertical legs, assigns the phases
// after a set-up and runs a frame of it.
void UpdateCarLegsAnimation(Car& car, f32 dt);
