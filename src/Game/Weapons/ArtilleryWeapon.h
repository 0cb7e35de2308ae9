// Mortars and howitzers: holding the trigger raises the weapon into artillery mode (its OPEN pose and
// ballistic sight) and charges it for "charging_time"; releasing fires. A release after a full charge
// fires an artillery burst aimed by a range-to-pitch model of the projectile's ballistic range; with a
// direct-fire charge limit L ("direct_fire_mode_charge_limit"), a release before L fires a direct burst
// with the last projectile type, its own rate and burst size. Its cycle is its own (not the charged
// family's); the snapshot carries aiming, charging, direct, the shots left and the charge end time.
// Main thread only.
#pragma once
#include "Game/Weapons/Weapon.h"

class ArtilleryWeapon : public Weapon {
 public:
  static ClassDescriptor s_class;
  ArtilleryWeapon();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  bool ComputeAimAngles(const Vec3& point, f32* yaw, f32* pitch) override;
  f32 UpdateFireInterval() override;
  f32 GetRemainingChargeFraction() const override;
  bool CooldownPerShot() const override { return false; }
  bool IsFamilyFlagSet() const override { return m_weak; }
  // With a charge limit, direct fire now takes the last description; otherwise the current one.
  u32 GetCurrentProjectile() const override;

  // The range model: the pitch (degrees) that reaches `distance` on the line between the two ends.
  // Valid once the spawn built it (a slope too flat to divide by is refused and the weapon aims directly).
  bool HasRangeModel() const { return m_rangeValid; }
  f32 RangeSlope() const { return m_rangeSlope; }
  f32 RangeOffset() const { return m_rangeOffset; }
  // Builds the model from the projectile's speed and its vertical gravity (G x its multiplier, < 0).
  void BuildRangeModel(f32 speed, f32 verticalGravity);
  // The turret's pitch input for a point, with the squared distance to it.
  f32 GetArtilleryAim(const Vec3& point, f32* distanceSq) const;
  // Direct fire now: a limit, and not aiming or still below it.
  bool UsesDirectAim() const;
  bool UsesDirectLaunchSpeed() const;
  i32 GetHudAimType() const;
  i32 ArtilleryBurstSize() const;
  // The camera's and the HUD's question of which artillery view to use (kinds 0 and 1).
  i32 ArtilleryModeQuery(i32 kind) const;
  i32 ModeQuery(i32 kind) const override { return ArtilleryModeQuery(kind); }
  // A trigger press: a fire request when nothing blocks it (else the refused-shot feedback).
  bool OnTriggerPressed();
  u8 GetFireBlockReasons();
  // The weapon's own AI (authority): the target and aim step, then the release below.
  void AiFireStep() override;
  // The AI fires when the horizontal directions to the target's predicted place and to its aim point
  // agree (cosine above 0.95) and the artillery elevation that place asks is within 8 degrees of the
  // aim point's: a fire request when nothing blocks it, and the AI's fire flag is set.
  void AiReleaseStep(const Vec3& predicted);
  bool FireRequestPending() const { return m_fireRequested; }

  // The firing cycle's frame (authority): raise, charge, release, shots and the end of the burst.
  void StepFiring(f32 dt) { FiringStep(dt); }
  bool IsAiming() const { return m_aiming; }
  bool IsCharging() const { return m_charging; }
  bool IsDirect() const { return m_direct; }
  i32 ShotsLeft() const { return m_shotsLeft; }
  f64 ChargeEndTime() const { return m_chargeEnd; }
  f32 DirectChargeLimit() const { return m_chargeLimit; }
  i32 DirectAimType() const { return m_directAimType; }
  f32 IntermediateMinPitch() const { return m_intermediateMinPitch; }
  // How far the weapon is raised, 0..1, for a model whose IDLE pose carries an attack_start command:
  // it follows the charge up and sinks back otherwise (stays 0 for any other model).
  f32 RaiseProgress() const { return m_raise; }
  // The raise's frame on every machine: toward 1 while charging, else toward 0, at 1 / "charging_time"
  // a second (5 a second without a charge time).
  void UpdateRaise(f32 dt);

 private:
  void UpdatePose();
  void FiringStep(f32 dt);
  void LocalCarStep();
  f32 ChargedFraction(f64 now) const;
  // The tilt (degrees) of the weapon's frame along the horizontal direction to the point.
  f32 FrameTilt(const Vec3& point) const;

  i32 m_shotsLeft = 0;
  f32 m_shotTimer = 0.0f;
  bool m_weak = false;
  bool m_burstWeak = false;  // the burst was released with a barrel leaning past its limits
  u32 m_barrel = 0;
  bool m_aiming = false;
  bool m_charging = false;
  bool m_cameraCorrection = false;
  f32 m_deployDistance = 0.0f;
  bool m_fireRequested = false;
  f64 m_chargeEnd = 0.0;
  bool m_chargeEndPending = false;
  f32 m_rangeSlope = 0.0f, m_rangeOffset = 0.0f;
  bool m_rangeValid = false;
  f32 m_cooldownAnimOffset = 0.0f;
  bool m_direct = false;
  i32 m_directAimType = 18;
  f32 m_chargeLimit = 0.0f;
  f32 m_intermediateMinPitch = 0.0f;
  bool m_latch = false;
  f32 m_chargingTime = 0.0f;  // "charging_time", s
  bool m_detachAfterActivation = false;
  f32 m_raise = 0.0f;
};
