// The shredder: a single-shot gun whose projectile is a saw blade. Before the shot the blade sits on
// the gun as a working saw with health of its own, which it loses while it cuts; at 0 it breaks off
// (detach effect and sound, one burst's ammunition spent, a full cooldown). A launched blade keeps its
// share of health, and its ramming damage follows it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Weapons/SawWeaponLogic.h"
#include "Game/Weapons/SingleShotWeapon.h"

class ShredderGun : public SingleShotWeapon {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kSawNever = 0, kSawAuto = 1, kSawFireReady = 2;
  ShredderGun();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // Removal lets the blade's burn effects go first.
  void Remove() override;
  bool BeginBurst() override;
  // The launched blades take the pre-deployed blade's share of health (authority).
  void OnProjectilesLaunched(const WeaponShotRecord& shot) override;
  // The blade's parameters again: "saw_damage" with its perks and item set (without the car mass) and
  // the two perk multipliers; at spawn and after each parts refresh.
  void ReadSawParams();

  bool PreDeployHealthConfigured() const {
    return preDeployMaxHealth > 0.0f && preDeploySelfDamage > 0.0f && selfDamageInterval > 0.0f;
  }
  bool FireReady() const { return HasAmmo() && !IsCoolingDown() && !IsRefilling(); }
  // A whole work period while the blade can be loaded, none while the gun cools down.
  f32 GetWorkTime() const override { return IsCoolingDown() ? 0.0f : 1.0f; }
  // The current shot carries an attached object: the blade model the gun shows (its pre-deploy models).
  bool CurrentShotHasAttachedObject() const;
  // With pre-deploy health every indicator (up to the clip) is hidden while the pre-deploy or the
  // cooldown activity runs or without ammunition, else the gun's rule; without it none is.
  u64 GetIndicatorMask(u32 n, bool showCooldown) const override;
  // The remaining blade health shown by the HUD: the fraction while the gun could fire, 0 once full.
  f32 GetTimerRemaining() const;
  // The ramming multiplier the launched blade takes from its health.
  f32 RamCoefficient() const;
  // The gun's collision damage factor, times the ram coefficient while the blade has health rules.
  f32 GetProjectileCollisionDamageMul() const override;
  // The launched blade's maximum and current health from the projectile's own maximum.
  void LaunchedBladeHealth(f32 projectileMaxHealth, f32* maxHealth, f32* health) const;
  // The blade broke off (run here and on the clients through the remote call).
  void EmitDetachEffect();
  // The perk multipliers of the self damage and the launched blade's health (summed "…_mul" keys).
  void SetPerkMultipliers(f32 selfDamageSum, f32 launchedHealthSum);

  SawWeaponLogic saw;
  i32 sawActivation = kSawNever;
  bool preDeployed = false;
  f32 preDeployMaxHealth = 0.0f;
  f32 preDeployHealth = 0.0f;
  f32 preDeploySelfDamage = 0.0f;
  f32 selfDamageInterval = 0.5f;
  f32 ramDamageHealthMul = 0.0f;
  f32 ramDamageMin = 0.0f;
  f32 selfDamageMul = 1.0f;
  f32 launchedHealthMul = 1.0f;
  f32 partDamageMul = 0.0f;  // the part's damage multiplier parameter (its perks' "damage_mul")
  f64 nextSelfDamage = 0.0;
  u32 detachEffect = 0;
  f32 healthFraction = 0.0f;

 private:
  bool SawActive();
  // The gun's activity: the pre-deploy (16) plays out; none unpowered, "no ammo" (19) when empty, the
  // attack (14) while the blade cuts or the car boosts, the cooldown (37) while cooling, else idle.
  // The "no ammo" activity is held still (playback 0) while it is in its transition, until another
  // activity runs.
  void UpdateActivity(Car& car);
  void PickActivity(Car& car);
  void SelfDamage(f64 now);
  bool m_noAmmoHeld = false;  // the "no ammo" activity is held in its transition (playback 0)
};

ShredderGun* AsShredderGun(EngineEntity* entity);
// The receiving side of "ShredderGunEmitPredeployProjectileDetachEffect"; installed at start-up.
void InstallShredderGunRemoteCall();
