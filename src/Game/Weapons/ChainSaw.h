// The car part of every contact saw and burner that is not a gun: a blade or nozzle on a car, or a saw
// wheel. It owns one SawWeaponLogic and decides when it works: always, while the trigger is held (with
// heat and a half-second minimum), or after a click-started charge for a work time followed by a
// cooldown. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ShootingCooldown.h"
#include "Game/Weapons/SawWeaponLogic.h"
#include "Game/Weapons/WeaponHeat.h"

class ChainSaw : public CarPart {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kAlwaysOn = 0, kClick = 1, kHold = 2;
  static constexpr f32 kHoldMinimumWork = 0.5f;
  ChainSaw();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The part's parameters changed: "saw_damage" with its perks' and item set's multipliers, the work
  // time with its qualifier perk's "saw_work_time_mul" and the charge duration; at spawn and after each
  // parts refresh of the car.
  void ReadSawParams();
  // The driver pressed or released the part's trigger. A press in click mode asks for a charge: true
  // when it was taken (not cooling down, powered, not working, not blocked).
  bool OnTriggerPressed();
  void SetTriggerHeld(bool held) { triggerHeld = held; }
  // Destroyed: the charge sounds and the saw's work stop (with its car's sounds when it has one).
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // Removal lets the burn effects go first.
  void Remove() override;

  bool IsActive() const { return saw.working; }
  bool IsCharging() const { return chargeEnd != 0.0; }
  bool IsCoolingDown() const override { return cooldown.fraction > 0.0f; }
  bool IsOverheated() const { return heat.overheated != 0; }
  bool IsHarvesting() const { return saw.harvestActive; }
  bool HasDamageType(u32 kind) const { return saw.damageType == kind; }
  f32 GetTimerDuration() const { return workTime; }
  f32 GetTimerRemaining() const;
  f32 GetChargeRemainingFraction() const;
  void ResetCooldown();
  void StartCooldown();
  // The blocked test of the blades that may not sink into things; with `cachedOnly` the last answer.
  bool IsBlocked(bool cachedOnly);
  bool IsPowered() const;
  bool IsWheel() const { return kind != kWheelNone; }
  // The part is excluded from automatic activation on this car: a bot's car whose script does not
  // hand its AI the saw's weapon group.
  bool ExcludedFromAutoActivation(const Car& car) const;
  // Turns the blade by `degrees`: the angle wraps into (-180, 180] and reaches the part's animation
  // component as its phase.
  void AdvanceAnimationAngle(f32 degrees);
  // A saw wheel with the CHAINSAW_WHEELS perk follows its wheel: `wheelSpin` (degrees per second) moves
  // towards the wheel's own spin by at most "saw_wheel_acceleration" per second; the idle activity
  // starts when none runs. Called by the car's running gear each frame.
  void UpdateWheelSpin(f32 angularSpeed, f32 radius);
  // The "rpm" of "saw_wheel_work_sound": |wheelSpin| against the spin of the perk's top speed.
  f32 WheelSoundRpm() const;

  ShootingCooldown cooldown;
  f32 maxDamageSpeed = 0.0f;
  f32 partDamageMul = 0.0f;  // the part's damage multiplier parameter (its perks' "damage_mul")
  f32 accelerationTime = 0.0f;
  f32 rotationIdle = 0.0f, rotationAttack = 0.0f;
  f32 wheelRadius = 0.0f;
  f32 wheelSpin = 0.0f;
  f32 wheelAcceleration = 0.0f;
  f32 penetrationThreshold = 1.0f;
  bool aiWantsActivation = false;
  i32 activationMode = kAlwaysOn;
  f32 workTime = 0.0f;
  f64 workEnd = 0.0;
  f32 chargingTime = 0.0f;
  f64 chargeEnd = 0.0;
  bool wasCharging = false;
  WeaponHeat heat;
  SawWeaponLogic saw;
  bool activationRequested = false;
  bool triggerHeld = false;
  bool blockedCached = false;
  f64 nextBlockedCheck = 0.0;
  f32 baseWorkTime = 0.0f;
  f32 baseChargingTime = 0.0f;
  EntityHandle chargeEffect = kNoEntityHandle;  // "charge_effect" at "charge_fx"; none without the key
  f32 bladeSpin = 0.0f;                          // turns per second of a backstab blade
  f32 animationAngle = 0.0f;  // degrees in (-180, 180]: the spinning blade's turn
  f32 idleAnimSpeed = 0.0f, attackAnimSpeed = 0.0f;  // "idle_uv_speed", "attack_uv_speed": the part's animation speeds

 private:
  // The blade's activity: none unpowered, the attack (14) while working or boosting, else idle.
  void UpdateBladeActivity(Car* car);
  void RunClickMode(Car& car, bool ai, f64 now);
  void RunHoldMode(f64 now);
  void ChargeSounds(Car& car, f64 now);
};

ChainSaw* AsChainSaw(EngineEntity* entity);
// The running gear's wheel spin reaches the saw wheels; installed at start-up.
void InstallChainSawWheelSpin();
// The activity that shows the attack of a blade or nozzle.
constexpr i32 kChainSawActivityAttack = 14;
// How far a saw wheel cuts at the car's ground speed: min(speed / maxDamageSpeed, 1); 1 when no full
// speed is set.
f32 ChainSawSpeedScale(f32 groundSpeed, f32 maxDamageSpeed);
