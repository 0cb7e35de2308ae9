// The two re-tuning skills of the physics skill system. `PhysicsModifiersLogic` (kind 0, table
// "physics_modifiers") changes the car's drive and legs for up to two phases with smooth transitions
// (0 idle, 1 entering the first phase, 2 first phase, 3 entering the second, 4 second phase, 5
// leaving) and, in its first phase, shoves what the car rams; `HoppingLogic` (kind 3, table
// "physics_hopping") switches its owner wheels to a second suspension set for the hop and raises the
// engine power meanwhile.
//
// Network state: modifiers: the current record (10 f32, then the flag), cooldown end, transition end,
// phase end (f32 times), state (u8), heat (f32), overheated (bool); hopping: cooldown end, hopping end
// (f32 times), state (1 bit). Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Skills/PhysicsCarSkillLogic.h"

// The legs modifier record: offsets (0 keeps the value; the component applies 1 + value).
struct LegsModifiers {
  f32 legsSuspension = 0.0f;         // "legs_suspension", [-1, 2]
  f32 legsEngineSpeed = 0.0f;        // "legs_engine_speed_coef", [-1, 10]
  f32 legsLinearConstraint = 0.0f;   // "legs_linear_constrain_limiter_coef"
  f32 legsAngularConstraint = 0.0f;  // "legs_angular_constrain_limiter_coef"
  f32 steeringEngineSpeed = 0.0f;    // "legs_steer_engine_speed_coef"
  f32 enginePower = 0.0f;            // "engine_power_coef"
  f32 engineSpeedLimit = 0.0f;       // "engine_speed_limit_coef"
  f32 protection = 0.0f;             // "protection"
  f32 contactImpulse = 0.0f;         // "contact_impulse_coef"
  f32 contactDamage = 0.0f;          // "contact_damage_coef"
  bool forcedForward = false;        // "need_forced_forward_movement"

  static constexpr u32 kFloats = 10;
  f32* Floats() { return &legsSuspension; }
  const f32* Floats() const { return &legsSuspension; }
  // Legs suspension × t², every other float × t; the flag is not copied.
  LegsModifiers Scaled(f32 t) const;
};

class PhysicsModifiersLogic final : public PhysicsCarSkillLogic {
 public:
  PhysicsModifiersLogic() { kind = PhysicsSkillKind::PhysicsModifiers; }
  void Refresh(const PhysicsSkillRefreshArgs& args) override;
  bool Activate() override;
  bool CanActivate() override;
  void PhysicsStep(f32 step) override;
  bool IsWorking() const override { return state == 2; }
  f32 GetDuration() const override { return state == 4 ? secondDuration : firstDuration; }
  f32 GetRemainingTime() const override;
  void WriteNetState(BitStreamDelta& stream) const override;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime) override;
  // A ram in the first phase: pushes the other body away along the horizontal contact normal, at most
  // once per 0.1 s. True when a push went out.
  bool OnRam(EngineEntity& other, const Vec3& point, const Vec3& normal, f32 relativeSpeed);

  LegsModifiers firstPhase;
  LegsModifiers secondPhase;
  f32 firstDuration = 0.0f;   // s; 0: until released or overheated
  f32 secondDuration = 0.0f;  // s; 0: heat-driven only
  f32 transitionTime = 0.0f;
  bool notUsableInAir = false;  // "cant_use_in_the_air"
  bool tensionMechanic = false;
  LegsModifiers current;
  f64 transitionEnd = 0.0;
  f64 phaseEnd = 0.0;
  f32 pushRearm = 0.0f;
  i32 state = 0;
  bool hasSecondPhase = false;
};

// The eleven suspension values of a hopping owner.
struct HoppingSuspension {
  f32 cfm = 0.0f;
  f32 erp = 0.0f;
  f32 height = 0.0f;
  f32 hardHeight = 0.0f;
  f32 clampHigh = 0.0f;
  f32 clampLow = 0.0f;
  f32 speedFactorGain = 0.0f;
  f32 speedFactorSensitivity = 0.0f;
  f32 accelFactorGain = 0.0f;
  f32 accelFactorSensitivity = 0.0f;
  f32 strafeMul = 0.0f;
};

class HoppingLogic final : public PhysicsCarSkillLogic {
 public:
  HoppingLogic() { kind = PhysicsSkillKind::Hopping; }
  void Refresh(const PhysicsSkillRefreshArgs& args) override;
  bool Activate() override;
  void Update() override;
  bool CanActivate() override;
  bool IsWorking() const override { return state == 1; }
  f32 GetDuration() const override { return hoppingDuration; }
  f32 GetRemainingTime() const override;
  void WriteNetState(BitStreamDelta& stream) const override;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime) override;
  // Every live owner wheel takes the set of the state; returns how many took it.
  u32 ApplySuspension();

  i32 state = 0;
  f32 hoppingDuration = 0.0f;
  f32 enginePowerMul = 0.0f;  // "hopping_engine_power_mul"
  f64 hoppingEnd = 0.0;
  HoppingSuspension hopping;
  HoppingSuspension base;
};
