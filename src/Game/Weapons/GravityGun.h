// The gravity gun: a weapon around the magnetic emitter of the car modules. A short press pushes at
// full strength; holding fire charges and, once the remaining charge fraction falls to
// "charging_progress_for_start_pulling", the emitter pulls; a target the pull traps is held, and the
// next charge ("charging_time_for_push_trapped_target") throws it with the strength of the charge done.
// "pulling_cooldown_time" after a pull ends a new charge pushes at once. The emitter does the physics;
// the gun decides when it pulls and pushes. Authority only, replicated for the HUD. Main thread only.
#pragma once
#include "Game/Weapons/Weapon.h"

// What one think of the gun sees.
struct GravityGunInputs {
  f64 now = 0.0;
  bool hasCar = false, pressed = false, ready = false;
  bool canPush = false, canPull = false, trapped = false;
  bool cooling = false;  // the weapon's own cooldown runs
  f32 chargingTime = 0.0f;
};
// What it asks for: a push of `pushStrength` (below 0: none), the weapon's cooldown, the emitter's
// pull switch (-1 leave, 0 off, 1 on).
struct GravityGunActions {
  f32 pushStrength = -1.0f;
  bool startCooldown = false;
  i32 pullSwitch = -1;
};
// The gun's decision state and its step.
struct GravityGunLogic {
  bool pushTrappedMode = false, pullingHold = false, charging = false;
  f32 startPullFraction = 0.0f, trappedChargingTime = 0.0f, pullCooldownTime = 0.0f;
  f64 chargeEnd = 0.0, pullCooldownEnd = 0.0;

  // The remaining charge fraction (0 without a charge time).
  f32 ChargeProgress(f64 now, f32 chargingTime) const;
  bool PullCoolingDown(const GravityGunInputs& in) const;
  GravityGunActions Step(const GravityGunInputs& in, bool pullOn);
  void ResetCharge() { charging = false, chargeEnd = 0.0, pushTrappedMode = false; }
  void EndPulling(bool hold, const GravityGunInputs& in, GravityGunActions& out);
};

class GravityGun : public Weapon {
 public:
  static ClassDescriptor s_class;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  f32 GetRemainingChargeFraction() const override;
  bool IsCharging() const { return m_logic.charging; }
  bool CanPush() const;
  f32 GetTrappedTimeLeft() const;
  const GravityGunLogic& Logic() const { return m_logic; }

 private:
  GravityGunLogic m_logic;
  f32 m_chargingTime = 0.0f;  // "charging_time", seconds
};

GravityGun* AsGravityGun(EngineEntity* entity);
