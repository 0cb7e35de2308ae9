// The two force skills of the physics skill system. `JetpackLogic` (kind 2, table "physics_jetpack")
// lifts the car with a continuous thrust while held and, with the tension mechanic, fires a charged
// jump; `DashLogic` (kind 1, table "physics_dash") shoves the car along the chosen direction for its
// duration with a bell-shaped force and can brake the gained speed away when it ends. Their values are
// combined over all owner parts of the car (sums scaled by the walker rules, averages, extremes).
//
// Network state: jetpack cooldown end, work end, heat (f32 times); dash direction
// (`PackDirectionSpherical`, 32 bits), crouch as a byte (⌊max((c + 1) / 3, 0) × 255 + 0.5⌋, read as
// b × 3/255 − 1), cooldown end, dash end, stop force pending. Main thread, but for the physics steps,
// which run on the frame's physics job and read no script table.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Skills/PhysicsCarSkillLogic.h"

class CVar;
extern CVar Car_PhysicsCarSkillMassMult;  // "Car.PhysicsCarSkillMassMult", 1..50000, default 9500

// The walker rules' scale of a summed gain: (count / movers) ^ moverExponent, times (jetpack)
// count ^ -ownerExponent or (dash) (ln count) ^ -ownerExponent once count exceeds the walker minimum;
// 1 when every owner ignores dependencies.
struct WalkerScale {
  f32 ratio = 1.0f;
  f32 owner = 1.0f;
};
WalkerScale ComputeWalkerScale(u32 count, u32 movers, f32 moverExponent, f32 ownerExponent, i32 walkerMinimum,
                               bool logOwnerCount, bool allIgnore);
// The dash force's bell over its time: 2 ^ (-sharpness × t²), t = elapsed − offset.
f32 DashBell(f32 sharpness, f32 elapsed, f32 offset);
// The dash's speed factor (km/h): 1 up to the target, then ((max − min(max, v)) / (max − target)) ^ degree.
f32 DashSpeedFactor(f32 speedKmh, f32 target, f32 max, f32 degree);
// The dash crouch byte and back.
u8 PackDashCrouch(f32 crouch);
f32 UnpackDashCrouch(u8 b);

class JetpackLogic final : public PhysicsCarSkillLogic {
 public:
  JetpackLogic() { kind = PhysicsSkillKind::Jetpack; }
  void Refresh(const PhysicsSkillRefreshArgs& args) override;
  bool Activate() override { return true; }
  void Update() override;
  bool CanActivate() override;
  void PhysicsStep(f32 step) override;
  bool IsWorking() const override;
  f32 GetDuration() const override { return duration; }
  f32 GetRemainingTime() const override;
  void WriteNetState(BitStreamDelta& stream) const override;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime) override;

  // The jetpack's force on a body (world), and the share of the heat the step adds; exposed so that
  // the force law can be checked alone.
  struct Thrust {
    Vec3 force;
    f32 drive = 1.0f;
    f32 heightFactor = 1.0f;
    f32 distance = 0.0f;  // from the take-off point
  };
  Thrust ComputeThrust(const Vec3& velocity, f32 mass, const Vec3& gravity, const Vec3& forward, const Vec3& lateral,
                       f32 throttle, f32 steering, f32 impulseScale, f32 referenceSpeed, const Vec3& boundsCentre) const;

  // Held and usable (the thrust's own test) at the last update; on the authoritative copy each start
  // of a thrust counts an activation of the jetpack in the battle's tally.
  bool thrusting = false;
  f32 axisCoef[3] = {1, 1, 1};  // "axis_coef_x/y/z"
  f32 maxSpeed = 120.0f;        // "max_speed"; 0: no limit
  f32 maxJumpHeight = 0.0f;
  f32 forceGain = 0.0f;
  f32 duration = 0.0f;
  f32 legsSuspension = 0.0f;
  f32 jumpForceCoef = 0.0f;      // "jump_after_tension_force_coef"
  f32 flyStabilizationCoef[2] = {1, 1};
  f32 heightHeatCoef = 1.0f;     // "max_jump_height_heat_inc_coef"
  f32 heightTolerance = 0.0f;    // "max_jump_height_tolerance"
  f32 chargeTime = 0.0f;
  bool heatOverspending = false;
  bool tensionMechanic = false;
  bool jumpAfterTension = false;
  bool brakeOnTension = false;
  bool flyStabilization = false;
  bool usableInAir = false;
  bool usableOverturned = false;
  f64 workEnd = 0.0;  // replicated, never set
  f32 chargeElapsed = 0.0f;
  f32 crouch = 0.0f;
  f32 walkerMoverExponent = 1.0f;  // "walkers_jetpack_from_other_movers_mod_power"
  f32 walkerOwnerExponent = 1.0f;  // "walkers_jetpack_from_perk_owners_mod_power"
  i32 walkerMinimum = 2;           // "walkers_jetpack_min_owners_for_modifier"
  Vec3 takeOffPoint;
  // The centre of the car's camera box in the car's frame, taken by Update on the main thread; the
  // physics step places it with the car's transform and never rebuilds the box itself (that reads the
  // parts' script tables, which the main thread's script collector may be walking meanwhile).
  Vec3 boundsCentre;
  i32 state = 0;  // 0 on the ground or charging, 1 after the jump fired
};

class DashLogic final : public PhysicsCarSkillLogic {
 public:
  DashLogic() { kind = PhysicsSkillKind::Dash; }
  void Refresh(const PhysicsSkillRefreshArgs& args) override;
  bool Activate() override;
  void Update() override;
  bool CanActivate() override;
  void PhysicsStep(f32 step) override;
  bool IsWorking() const override;
  void WriteNetState(BitStreamDelta& stream) const override;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime) override;
  // Starts a dash along the drive inputs (no checks).
  void StartDash(Car& car, IVehiclePhysics& vehicle);

  f32 forceGain = 0.0f;
  f32 sharpness = 0.0f;
  f32 timeOffset = 0.0f;  // "dt_offset"
  f32 duration = 0.0f;
  f32 stopForceCoef = 0.0f;
  bool usableInAir = false;
  f32 targetSpeed = 0.0f;  // km/h
  f32 maxSpeed = 0.0f;     // km/h, each owner's at least 235
  f32 forceDegree = 1.0f;  // "force_value_degree"
  f32 contactDamageCoef = 0.0f;
  bool tensionMechanic = false;
  f32 legsSuspension = 0.0f;  // [-1, 2]
  f32 chargeTime = 0.0f;
  f32 chargeElapsed = 0.0f;
  f32 crouch = 0.0f;  // [-1, 2]
  f32 walkerMoverExponent = 1.0f;  // "walkers_dash_from_other_movers_mod_power"
  f32 walkerOwnerExponent = 1.0f;  // "walkers_dash_from_perk_owners_mod_power"
  f32 startSpeed = 0.0f;           // m/s
  i32 walkerMinimum = 2;           // "walkers_dash_min_owners_for_modifier"
  bool stopForcePending = false;
  f64 dashEnd = 0.0;
  Vec3 direction;  // world, not normalised
};
