// A weapon: a car part of class "Weapon" (or one of its families) welded onto a car. It reads its
// parameters from its definition, keeps the clocks of its firing cycle (shot period, cooldown, clip
// refill, ammunition refund, heat), fires shots and keeps its state in step between the battle server
// and the clients (snapshot record, entity notifications 0, 1, 2 and 7).
//
// Life: the car assembly creates it by class name; `Spawn` runs the part spawn, then reads the weapon
// keys and builds the parameters (`ReadPartParams`, initial). Every frame the think pass runs `Think`
// after the car. The base think never fires: the families' firing loops decide shots and call `Fire`
// (the automatic loop is `AutomaticFireStep`). Main thread only.
#pragma once
#include <cmath>

#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Skills/ShootingCooldown.h"
#include "Game/Weapons/AmmoStore.h"
#include "Game/Weapons/WeaponAltMode.h"
#include "Game/Weapons/WeaponAimGrid.h"
#include "Game/Weapons/WeaponDefinition.h"
#include "Game/Weapons/WeaponHeat.h"
#include "Game/Weapons/WeaponNetState.h"
#include "Game/Weapons/WeaponParams.h"
#include "Game/Weapons/WeaponShotEffects.h"

class Car;
struct EntityDef;
struct PreservedAssetSet;
struct ProjectileParams;
struct ShotModifiers;
class XmlNode;

// How a weapon with several projectile descriptions picks the one a shot uses (the definition's
// alternation switches; the tension rules only for a tension weapon whose perk does not suppress it).
struct ProjectileAlternation {
  bool perShot = false, perSeries = false, perBeginningSeries = false;
  bool invertByFullTension = false, byTension = false, iteratePerBeginningSeries = false;
  f32 switchingLimit = 0.0f;  // 0..1
};
// The description of one shot: the first switch that is on decides and moves the stored index
// `current`; with none on, the caller's `requested` (held below `count`). `t` is the weapon's
// remaining charge fraction and `tension` whether the tension rules apply.
u32 ChooseAlternatingDescription(const ProjectileAlternation& a, u32 count, u32& current, bool first, bool last,
                                 bool tension, f32 t, u32 requested);

// The definition keys a shot reads beyond the parameters (read once at spawn).
struct WeaponShotKeys {
  ProjectileAlternation alternation;
  f32 damageOverheatMul = 0.0f, burstDamageMul = 0.0f, lastBulletDamageMul = 0.0f, lastBulletInBurstDamageMul = 0.0f;
  f32 preoverheatDamageMul = 0.0f, healthCoefDamageMul = 0.0f;
  f32 decreaseHeatWhileNotMoving = 0.0f;
  f32 tensionMinRangeCoef = 1.0f;
  bool ignoreDamageTransition = false;
  bool tensionPerkEffect = false;
  f32 recoilYScale = 1.0f;
  f32 spreadScaleX = 1.0f, spreadScaleY = 1.0f;
  bool recoilFlyBreaker = false, recoilUsesSpread = false;
};
WeaponShotKeys ReadWeaponShotKeys(const ScriptTable* def);

// What the special effects do this frame: whether the mode runs at all, whether the effects run and
// the beams show, and the two effect parameters.
struct WeaponSpecialState {
  bool active = true, run = false, show = false;
  f32 e = 0.0f, d = 0.0f;
};

// The spread cone's limits of one frame, degrees, 0 <= lower <= upper <= 70.
struct SpreadLimits {
  f32 lower = 0.0f, upper = 0.0f;
};

class Weapon : public CarPart {
 public:
  static ClassDescriptor s_class;
  Weapon();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  // Destroyed or detached: no alternate mode any more, then the part's operation.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The part's debug drawing, then an arrow 4 m along the first barrel, grey-blue by how level it is.
  void DebugInfo(void* view) override;
  // The driver tapped the weapon's group key twice. The weapon kinds with a double-tap behaviour
  // override it; the others do nothing.
  virtual void OnDoubleTap() {}

  // Recomputes the parameters, cooldown, ammunition store and heat (at spawn with `initial`).
  void ReadPartParams(bool initial);
  // A family's own values from the part's item, read at the end of every parameter recomputation.
  virtual void ReadFamilyParams() {}
  // What a level loads for a weapon def: the part's assets, the projectile defs (also those of
  // "special_params" and "alt_mode_modifiers"), the shot effects and the weapon's named effects.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The shot period from the effective rate; returns the rate (shots per minute).
  virtual f32 UpdateFireInterval();
  f32 GetFireRateMultiplier() const;
  // The weapon's perk stage machine's own modifier of a value type (the sum of its active multipliers
  // on the weapon itself; 0 without a machine or a current stage).
  f32 PerkComponentModifier(PerkModValueType type) const;
  // The car's fire-rate coefficient, its fire-rate aura (1 without a car), shared by every class's
  // shot period.
  f32 CarFireRateFactor() const;
  i32 GetBurstSize(i32 requested) const;
  bool IsAiDriven() const;
  bool IsReadyToFire() const;
  // A bit mask of spent or unavailable HUD indicators (bit i is indicator i); the pre-deployed models
  // follow it. Families with a carried projectile of their own answer it themselves.
  virtual u64 GetIndicatorMask(u32 n, bool showCooldown) const;
  // The factor a launched projectile's collision (ramming) damage takes; a family whose projectile
  // rams by its own state answers it itself.
  virtual f32 GetProjectileCollisionDamageMul() const { return m_params.projectileCollisionDamageMul; }

  // Cooldown.
  void ReduceCooldown(f32 amount);
  bool IsCoolingDown() const override { return m_cooldown.fraction > 0.0f; }
  void ResetCooldown() { m_cooldown.fraction = 0.0f; }
  f32 GetCooldownTimes() const;
  // The car's speed share (0..1) that blends the cooldown's rest and high-speed durations.
  f32 CooldownSpeedShare() const;
  f32 GetCooldownRemaining() const { return GetCooldownTimes() * m_cooldown.fraction; }
  // Heat.
  f32 GetHeat() const { return m_heat.GetHeat(); }
  f32 GetMaxHeat() const { return m_heat.GetMaxHeat(); }
  bool IsOverheated() const { return m_heat.overheated != 0; }
  void ClearHeat() { m_heat.heat = 0.0f; }
  // Ammunition.
  i32 GetAmmo() const { return m_ammo.GetCount(); }
  i32 GetMaxAmmo() const { return m_ammo.maximum; }
  bool HasAmmo() const { return m_ammo.HasAnyAmmo(); }
  // The weapon as its car's parts refresh weighs it: its active shot, cooldowns and ammunition.
  void FillRefreshFacts(struct CarRefreshWeaponFacts& out) const;
  bool IsRefilling() const { return m_ammo.refilling; }
  f32 GetRefillProgress() const { return m_ammo.refillProgress; }
  bool HasLimitedAmmo() const { return !m_ammo.IsUnlimited(); }
  const char* GetAmmoKey() const { return m_deployAmmoKey ? "deploy_ammo" : "ammo"; }
  bool IsRefunding() const { return m_refundProgress > 0.0f; }
  f32 GetRefundProgress() const { return 1.0f - m_refundProgress; }
  f32 GetRefundDuration() const { return m_refundDuration; }
  // "ammo_refund_time": 0 for a weapon that refunds nothing.
  f32 GetRefundTime() const { return m_refundTime; }
  // The refund's time left at the present rate (0 while none runs).
  f32 GetRefundTimeLeft() const { return m_refundProgress * m_refundSpeed; }
  // The refund's length against "ammo_refund_time", held within [0, 1] (1 without a refund time).
  f32 GetRefundFraction() const {
    if (!(m_refundTime > 0.0f)) return 1.0f;
    const f32 r = m_refundDuration / m_refundTime;
    return r > 1.0f ? 1.0f : r > 0.0f ? r : 0.0f;
  }
  // The refund as the HUD's step timer: running while progress is above 0; the effective length is the
  // base length at the fire-rate factor; the ratio effective ÷ base in [0, 1] (1 without a base).
  bool IsStepTimerRunning() const { return m_refundProgress > 0.0f; }
  f32 GetStepTimerDoneShare() const { return 1.0f - m_refundProgress; }
  f32 GetStepTimerLength() const { return m_refundSpeed; }
  f32 GetStepTimerRatio() const {
    if (!(m_refundDuration > 0.0f)) return 1.0f;
    const f32 r = m_refundSpeed / m_refundDuration;
    return r > 1.0f ? 1.0f : r > 0.0f ? r : 0.0f;
  }
  // The projectile launched last: none for null or a removed one, by handle without a network id,
  // else by network id in the current level (a later level does not resolve it).
  void SetLastProjectile(const EngineEntity* projectile) { m_lastProjectile = Game::MakeEntityReference(projectile); }
  const Game::EntityReference& LastProjectile() const { return m_lastProjectile; }
  // The aura of one of the weapon's sticky bombs whose progress the HUD shows: the projectiles set it
  // when a bomb sticks, for weapons whose definition asks for it; replicated by network id.
  bool TracksStickyBombAura() const { return m_presentation.showStickyBombAuraProgress; }
  void SetStickyBombAura(const Game::EntityReference& aura) { m_stickyBombAura = aura; }
  const Game::EntityReference& StickyBombAura() const { return m_stickyBombAura; }
  // Set at spawn when the main projectile leaves a burning or frost area behind ("burning_area_def"
  // or "frost_area_def"); 0 otherwise.
  u8 GetWeaponFlag() const { return m_weaponFlag; }
  // The entity of the index-th handle of one of the weapon's handle lists, null once it is gone or its
  // slot serves another entity; counted as one handle lookup. The index must lie inside the list.
  static EngineEntity* GetHandleEntity(const Vector<EntityHandle>& handles, u32 index);
  void OnCarAmmoChanged(f32 value, EngineEntity* other);
  // A car was destroyed by a part of this weapon's car: kills count toward an ammunition grant when
  // both this weapon and the killing part carry the ammunition-recovery perk.
  void OnOwnerCarKill(i32 count, CarPart* killerPart) override;
  void OnOwnerCarKill(i32 count, bool perkMatches, i32 maxStack, f32 perkParam);

  // The cycle's steps, public for the families.
  void UpdateAmmoRefund(f32 rate, f32 dt);
  // The automatic loop: while the trigger is held the fire timer falls by dt and a shot fires at or
  // below 0 (at most one per frame, the overshoot carried). True when a shot fired.
  bool AutomaticFireStep(f32 dt);
  // One shot: the description by the alternation rules and the perk, the pellets, the perk's
  // bookkeeping, cooldown, heat, spread, next-shot time and notification 0 to every client.
  // `projectileIndex` below 0 asks for the current description.
  bool Fire(u8 flags, i32 shotIndex, i32 burstSize, i32 projectileIndex = -1);
  // ---- the shot's parts (WeaponShot.cpp) ----
  // The projectile descriptions: the main one and one per "special_params" table.
  u32 ProjectileDescriptionCount() const { return m_descriptionCount; }
  u32 CurrentProjectileIndex() const { return m_projectileIndex; }
  // The description the weapon would fire now (the sight predicts it): the current one here.
  virtual u32 GetCurrentProjectile() const { return m_projectileIndex; }
  // The description a ball-lightning shot's ball carries (its main projectile's
  // "ball_lightning_projectile_index" when it names a description), -1 none.
  i32 BallLightningIndex() const { return m_ballLightningIndex; }
  const WeaponShotKeys& ShotKeys() const { return m_shotKeys; }
  // The perk's switch before a shot: its counters, and whether the shot is a perk shot; it may
  // replace the shot's description.
  bool PerkBeforeShot(bool first, bool last, u8 flags, u32& description);
  // The perk's switch after the pellets left, with the flags it gives the shot's effects.
  void PerkAfterShot(bool first, bool last, u8 flags, u32 description, WeaponShotEffects& effects);
  // The pellets per barrel of the shot being fired: "pellet_count", grown with a tension charge
  // ("floating_pellet_count"), a perk shot's "perk_pellet_count_override"; at most 64 over the barrels.
  u32 ShotPelletCount(bool perkShot, bool tension) const;
  // The perk's counters after each launched pellet.
  void PerkAfterLaunch();
  // One pellet's shot modifiers: the perk's and the shot's damage, impulse, blast, calcination and
  // flag terms, then the speed and range factors for `block` (the description's launcher block, may be
  // null). Answers whether it is a perk shot.
  bool BuildShotModifiers(ShotModifiers& out, u8 flags, i32 shotIndex, i32 burstSize,
                          const ProjectileParams* block) const;
  // The fixed pellet pattern's scale: 1 without a pattern; else the perk's fixed-spread share and
  // STEPWISE_PRECISION's stacks by the percent rule, times N_IN_A_ROW's parameter while its time
  // runs; held within [1e-6, 1e6].
  f32 GetPelletSpreadScale() const;
  // The spread the HUD shows: "ui_fixed_spread" when above 0, the spread without a fixed pattern,
  // else the pattern's angle at its scale.
  f32 GetUiSpread() const;
  // The scale the pellets of the shot being fired take: a perk shot's pattern also by the perk's
  // "perk_fixed_pellet_spread_coef".
  f32 FiringPelletScale() const;
  // The projectile speed and range factors of the perk, the tension and the turret pitch.
  void GetProjectileSpeedMultipliers(const ProjectileParams* block, f32* speed, f32* range) const;
  // PERSISTANT_SHOOTER: stacks x "perk_damage_mul" + 1; OMEGA_OF_BURST: value + 1; else 1.
  f32 GetPerkDamageFactor() const;
  // The heat the weapon's perk adds to a hit: its "perk_calcination_inc" (0 when unset or not finite).
  f32 GetPerkCalcinationBonus() const;
  // How long a shot's record lives: the burst at the shot period, plus the description's life when
  // it has one.
  f32 ShotLifetime(i32 burstSize, f32 descriptionLife) const;
  // The share of one shot's heat a shot adds (ACCURATE_HEAT takes a stack for it; a still car with
  // "decrease_heat_while_not_moving" adds less).
  f32 ShotHeatFactor();
  bool IsCarStillForHeat(const Car& car) const;
  // The launch frame of fire bone `index`: the bone's world frame with its forward axis turned to the
  // aim point when that lies within 45 degrees of it (never for a fixed barrel); the weapon's own
  // frame past the bones or without a model. Unit scale.
  Transform GetFireBoneTransform(u32 index) const;
  // The first barrel's frame aimed exactly at the aim point (its own forward axis when the aim point
  // is not finite or within 1 mm).
  Transform GetAimedFireTransform() const;
  // The recoil of one shot from fire bone `fireBone` (8: all barrels, along the aimed frame): the
  // car's mass x "recoil_impulse" x the car's recoil factor (x the perk's recoil coefficient for a
  // perk shot), in the air perhaps cut by the fly breaker; false when there is none.
  bool ComputeRecoilImpulse(u32 fireBone, Vec3* impulse, bool* flyBreakerUsed, bool perkShot);
  // Pushes the car at the fire bone (a dynamic, awake body only).
  void ApplyRecoilImpulse(u32 fireBone, const Vec3& impulse, bool flyBreakerUsed);
  void OnOverheated();
  void OnHeatCleared(bool wasOverheated);
  // Empties the clip and starts a refill; on the server the clients hear "SetForceRefillActivity"
  // with `value`. False when the store cannot refill.
  bool ForceRefill(u32 value);
  // The call's handler: the model's FORCE_REFILL activity (38) starts when the model lists it.
  void OnForceRefillActivity(u32 value);
  u32 ForceRefillValue() const { return m_forceRefillValue; }
  // The last shot this weapon fired or replayed, as its notification carries it.
  const WeaponShotRecord& LastShot() const { return m_lastShot; }
  // The per-shot random factor in [-1, 1) its projectiles take at launch: the shot road draws one
  // from the shared generator, (x - 1) x 2^-31 - 1, for each shot of a projectile that uses it; 0
  // before any such shot.
  f32 ShotRandomFactor() const { return m_shotRandomFactor; }
  void SetShotRandomFactor(f32 s) { m_shotRandomFactor = std::isfinite(s) && s >= -1.0f && s <= 1.0f ? s : 0.0f; }

  // The refused-shot feedback: the last-notified time := now; on the server, notification 1 to the
  // player who drives the weapon's car (none for a car without one or one its AI drives).
  void TouchLastNotifiedTime();
  f64 LastNotifiedTime() const { return m_lastNotifiedTime; }
  // The AI aim highlight beam (start, end, game time) and the reload-on-destruction timer with its
  // end time, as the hits and the beam keep them and the snapshot carries them.
  void SetAimHighlight(const Vec3& start, const Vec3& end, f64 time) {
    m_highlightStart = start, m_highlightEnd = end, m_highlightTime = time;
  }
  f64 AimHighlightTime() const { return m_highlightTime; }
  void SetReloadOnDestruction(f32 timer, f64 end) { m_reloadTimer = timer, m_reloadEnd = end; }
  f64 ReloadOnDestructionEnd() const { return m_reloadEnd; }

  // ---- perk state, hits and deployed entities (WeaponHits.cpp) ----
  // The weapon's perk is its item's `PerkDef` (the part's first parameter read installs it with
  // `CarPart::SetPerk`); its state is the part's perk record: stacks `perk.stack`, value `perk.value`,
  // the active flag, the progress, the perk-until time (`m_perkTimer`) and the next-charge time
  // (`m_perkTimer2`). The burst size, the fire-rate factor, the heat's end and the hit rules read it.
  const PerkDef* Perk() const { return perk.def; }
  PerkMechanic GetPerkMechanic() const;
  i32 PerkStacks() const { return perk.stack; }
  f32 PerkValue() const { return perk.value; }
  f32 PerkProgress() const { return m_perkProgress; }
  f64 PerkUntil() const { return m_perkTimer; }
  // Whether a hit on `hit` counts as an enemy hit: a live car (or a part of one) that takes damage, is
  // not invulnerable and not being removed, and whose relationship to the weapon is not friend.
  bool IsEnemyHit(EngineEntity* hit) const;
  // What a projectile reports back (server): a hit on `hit` (may be null) by `projectile` (null for a
  // blast) after `hitDistance` metres; `projectileFlag` is the shot's flag byte, `entityId` and
  // `altHitDistance` the hero's alternative distance for that car, `heroHitLimit` the hit limit of the
  // hero's `Agressor` mechanics.
  void HandleProjectileHit(EngineEntity* hit, EngineEntity* projectile, f32 hitDistance, u8 projectileFlag,
                           i32 entityId, f32 altHitDistance, i32 heroHitLimit);
  // A blast's report to the part's perk-component stage (kind 4 only).
  void HandleBlastHit(bool hit, f32 value, bool ignoreMarked, bool skip);
  void HandleProjectileMiss(u8 projectileFlag, EngineEntity* projectile);
  // Feeds the car's hero with an enemy hit on car `target` (may be null) at `distance` metres.
  void UpdateCarHitCombo(bool enemy, Car* target, f32 distance, i32 hitLimit);
  // Deployed entities (mines, drones): at most "max_deployed_entities" live at once, the oldest
  // destroyed first; with "reload_on_destruction_deployed_entities" the cooldown waits for them.
  void AddDeployedEntity(EngineEntity* entity, f32 reloadTime);
  void PruneDeployedEntities();
  void OnDeployedEntityRemoved();
  void OnDeployedProjectileGone();
  u32 DeployedCount() const { return m_deployedCount; }
  EngineEntity* DeployedAt(u32 i) const;
  i32 PendingDeployReloads() const { return m_pendingDeployReloads; }
  void SetPendingDeployReloads(i32 n) { m_pendingDeployReloads = n; }
  // The perk-stack event: the game UI hears of it; the server sends notification 2 to every client.
  void OnPerkStackEvent();
  // `TURRET_VENDETTA`: the registering code reports the pair (victim, attacker).
  void OnVendettaEvent(EngineEntity* a, EngineEntity* b);
  // The time-driven perk rules, after the part update (authority with a car only).
  void UpdatePerkState(f32 dt);
  // The tension-suppression flag the perk rules set for a frame (read by the charged families).
  bool TensionSuppressed() const { return m_tensionSuppressed; }
  // The reload-on-destruction timer and what is left of it.
  f32 GetTimerDuration() const { return m_reloadTimer; }
  f32 GetTimerRemaining() const;
  i32 LastTargetId() const { return m_lastTargetId; }
  i32 LastHitCarId() const { return m_lastHitCarId; }
  // A damage multiplier the perk rules raise for the frame (`CRUISE_CONTROL`), read by the damage code.
  f32 PerkDamageMultiplier() const { return m_perkDamageMultiplier; }
  // The part's perk damage bonus (what the car's perks give the part), read by the hit damage.
  f32 PartDamageBonus() const { return m_partDamageBonus; }
  void SetPartDamageBonus(f32 bonus) { m_partDamageBonus = std::isfinite(bonus) ? bonus : 0.0f; }
  // ---- shot presentation (WeaponShotEffectsPlay.cpp) ----
  // Everything seen and heard of a shot but the projectile: the muzzle effect, the one-shot sound with
  // its cue parameters, shells, the muzzle flash, the wrecked shot, rumble and the shot animation. A
  // family that replaces it calls it first.
  virtual void PlayShotEffects(const WeaponShotEffects& d);
  virtual void PlayShotAnimation(const WeaponShotEffects& d);
  // Shells at the "shells_01".."shells_08" bones of fire bone i (its number is i + 1); one shell at a
  // named bone; shells at "shells_01".."shells_06".
  void EjectShellsForFireBone(u32 fireBone, bool special);
  void EjectShell(const char* boneName);
  void EjectAllShells();
  // How long the shot's explosive chain takes to go off once it is spent: a ball-lightning shot's
  // ball lives its description's life; otherwise the sticky bomb's "bomb_timer" (scaled by the
  // description's sticky-bomb bonus) plus, for each further pellet, the chained mine's
  // "next_explode_projectile_ttl", and a quarter second.
  f32 GetChainDetonationTime() const;
  // The per-barrel shot effects and the all-barrel effect (handles; none where the effect could not
  // be made), made at spawn.
  EntityHandle ShotEffectOf(u32 barrel, bool perk) const;
  EntityHandle AllBarrelEffect() const { return m_allBarrelEffect; }
  // The family's own flag (the weak shot of the charged and artillery families; none here).
  virtual bool IsFamilyFlagSet() const { return false; }
  // Whether a shot plays the one-shot sound "shot_once_sound": the definition has one; a family with a
  // firing loop answers by its loop.
  virtual bool ShotOnceSoundFlag() const { return m_hasShotOnceSound; }
  // The aim beam while the trigger is held (to the first world hit along the aim, "range" long) and
  // the AI's aim highlight beam until its end time; each frame.
  void UpdateAimBeam();
  void UpdateAiHighlightBeam();
  EntityHandle AimBeam() const { return m_aimBeam; }
  // The effects the car's auras put on the weapon's bones (a saw's blade, the eye, the first barrel,
  // the root), kept while such an aura is held and released once none is; each frame.
  void UpdateAuraEffects();
  static constexpr u32 kAuraEffectSlots = 4;
  EntityHandle AuraEffect(u32 slot) const { return slot < kAuraEffectSlots ? m_auraEffects[slot] : kNoEntityHandle; }
  // The shot's projectiles were launched (their ids in the shot's list); the families that keep them hear it.
  virtual void OnProjectilesLaunched(const WeaponShotRecord& shot) {}
  // Whether each shot starts the cooldown (the automatic cycle); the burst families start it when a
  // burst ends.
  virtual bool CooldownPerShot() const { return true; }
  // A tension weapon that its perk does not suppress (the charged family answers).
  virtual bool HasTensionMechanic() const { return false; }
  // What is left of a tension pull (a plain weapon holds none: 0). Whether the car should hold its
  // handbrake while the weapon charges is the part's `WantsOwnerHandbrake`.
  virtual f32 GetRemainingTensionFraction() const { return 0.0f; }

  // The pre-deploy models: hidden where the indicator mask marks a spent charge (or the weapon is
  // hidden), highlighted as a charge comes back while the component is active.
  void UpdatePreDeployModels();
  bool IsPreDeployActive() const;
  // The remaining charge fraction of a charged family (a plain weapon holds no charge: 0).
  virtual f32 GetRemainingChargeFraction() const { return 0.0f; }
  // A charge is running now (the AI's aim model keeps a charging weapon's trigger held).
  virtual bool IsChargingShot() const { return false; }

  // ---- the cycle's marks on the model (WeaponCycleEffects.cpp) ----
  // The special beams and spheres on the "fx_" bones by the plan (hidden and stopped), their release.
  void SpawnSpecialEffects();
  void ReleaseSpecialEffects();
  // The special effects by "special_effect_update": work, cooldown or minigun (none: nothing).
  WeaponSpecialState SpecialEffectState() const;
  void UpdateSpecialEffects();
  const EntityHandle* SpecialBeams() const { return m_specialBeams; }
  const Vector<EntityHandle>& SpecialSpheres() const { return m_specialSpheres; }
  // The current activity's phase, 0..1 (0 without one).
  f32 ActivityPhase() const;
  // "reload_sound" while the clip refills: started once per refill (looped with
  // "has_looped_reload_sound", stopped when the refill ends or the part is disabled). The firing
  // loops call it after their shots.
  void UpdateReloadSound();
  bool ReloadSoundRunning() const { return m_reloadSoundRunning; }
  // Some barrel leans past "max_good_pitch" from the world's up axis.
  bool IsFireBoneTiltBad() const;
  // A family's own value (the minigun's spin; none here).
  virtual f32 GetFamilyValue() const { return 0.0f; }

  // The part's power state blocks it (switched off or disabled).
  bool IsPartBlocked() const;
  // The trigger the car sets through its fire group.
  void SetTrigger(bool held) { m_trigger = held; }
  bool TriggerHeld() const { return m_trigger; }
  // A weapon its own AI drives answers its own fire request (the AI's fire flag), never the key of its
  // group nor a use of the part: a player's press cannot fire a leviathan's or an innate-AI gun.
  bool UsesOwnFireRequest() const { return IsAiDriven(); }
  bool OwnFireRequest() const { return m_ai.firing != 0; }
  // What the automatic families fire on: the own request when the weapon uses it, else the trigger.
  bool FireRequested() const { return UsesOwnFireRequest() ? OwnFireRequest() : m_trigger; }
  bool IsFiring() const { return m_firing; }

  // Turret angles (degrees) and the aim point, as the turret and the aim code keep them.
  // Degrees per second: "rot_speed", and for a tension weapon while it charges from "min_rot_speed"
  // toward it by the remaining charge fraction; then the perk machine's rotation modifier.
  f32 GetRotationSpeed() const;
  // A tension weapon's charge is under way (the charged family answers).
  virtual bool IsTensionCharging() const { return false; }
  void SetTurretAngles(f32 yaw, f32 pitch) { m_yaw = yaw, m_pitch = pitch; }
  f32 TurretYaw() const { return m_yaw; }
  f32 TurretPitch() const { return m_pitch; }
  // The last accepted aim point (what the shots aim at); a guided family aims at its lock instead.
  virtual Vec3 GetAimPoint() const { return m_acceptedAimPoint; }
  const Vec3& AcceptedAimPoint() const { return m_acceptedAimPoint; }
  // The point the turret turns to (set by the turret each frame).
  const Vec3& TurretAimPoint() const { return m_aimPoint; }
  void SetAiAimPoint(const Vec3& p) { m_aiAimPoint = p; }

  // ---- the weapon's own AI (WeaponAi.cpp), run by the think for AI-driven weapons ----
  // Whether the weapon aims at its AI aim point although it is not AI-driven (a family's own lock).
  virtual bool UsesAiAim() const { return false; }
  // Target choice and retargeting, then the bots' aim model: the AI aim point and fire flag (an
  // AI-driven weapon's trigger). Reset while the AI must not run here.
  virtual void AiFireStep();
  // The aim model's step at `target` (none: it aims nowhere and fires nothing): the AI aim point and
  // fire flag, which is an AI-driven weapon's trigger.
  void AiAimStep(Car& car, EngineEntity* target);
  // The step's last word on the AI's fire flag, once the aim model has set it (never while the AI
  // is reset): a family may narrow it. The base keeps it.
  virtual void UpdateOwnFireRequest() {}
  // The AI holds an aim target and it is still an entity.
  bool AiTargetResolves() const;
  // The AI's fire flag, as the families narrow it.
  void SetOwnFireRequest(u8 firing) { m_ai.firing = firing; }
  // The AI must not run here: `ai_think` 0, the weapon's AI think bit clear, no car or a destroyed
  // one, or a playerless car whose AI does not fire the weapon's group.
  bool IsAiSuppressed() const;
  // The best enemy in the AI range that the turret can reach and the car sees: the least claimed by
  // the car's other weapons, then the nearest (a fast turret) or the best aligned, cars first.
  EngineEntity* FindAiTarget(Car& car);
  const AiAimState& AiAim() const { return m_ai; }
  EntityHandle AiTarget() const { return m_aiTarget; }
  // A target handed to the weapon (a car's group target): its AI aims at it for the shortest retarget
  // period before its own choice may replace it; none drops the one it had.
  void SetAiTarget(EngineEntity* target);
  f64 AiRetargetTime() const { return m_aiRetargetTime; }
  i32 AiStateValue() const { return m_aiStateValue; }

  // ---- barrels ----
  // The barrels "fire_01".."fire_08" of the model (one at the root without any), their effect bones,
  // and the offset from the first barrel to their centre (model space).
  struct FireBone {
    i32 bone = -1, effectBone = -1;
    EntityHandle shotEffect = kNoEntityHandle, perkShotEffect = kNoEntityHandle;
  };
  // The model's "fire_01" to "fire_08": a weapon made again and again (each respawn) keeps them inside.
  static constexpr u32 kMaxFireBones = 8;
  using FireBoneList = InlineVector<FireBone, kMaxFireBones>;
  const FireBoneList& FireBones() const { return m_fireBones; }
  const Vec3& BarrelCentreOffset() const { return m_barrelCentre; }
  // The signed distance from the aim pivot to the first barrel along its forward axis, at least
  // 0.1 m in magnitude; 0.3 for an index past the barrels (every index in range gives the first).
  f32 GetBarrelLength(u32 index) const;
  // The "eye" bone's world position, else the centre of the entity.
  Vec3 GetEyePosition() const;

  // ---- turret ----
  // One frame of turret rotation toward the aim target, then the aim point.
  void UpdateTurret(f32 dt);
  // Whether the turret may turn this frame: AI-driven or not looking around (or holding its direction
  // then), the part working, the car alive, and for a player's turret the car shown and not held by a
  // repair; a family's parking answer; a playerless car's AI firing the weapon's group.
  bool TurretMayRotate(const Car& car) const;
  // The "turn_sound" cue: runs while the turret may turn near the listener (50 m), for the side it
  // was started for, its two turning parameters from the frame's steps.
  void UpdateTurnSound(f32 yawStep, f32 pitchStep, bool mayRun);
  bool TurnSoundRunning() const { return m_turnSoundRunning; }
  // A family that parks its turret at rest answers true (none here).
  virtual bool IsFamilyTestSet() const { return false; }
  // Yaw and pitch (degrees) toward a world point from the eye; false (angles untouched) for a point
  // that is not finite.
  virtual bool ComputeAimAngles(const Vec3& point, f32* yaw, f32* pitch);
  Vec3 GetAimTarget() const;
  // The aim point update. On the local player's car, for a weapon with a HUD aim type of 3 or more
  // (not 7) that is ready to fire: the restriction hit point while fire is restricted, else the first
  // world hit from the eye toward the aim point (traced in 100 m pieces, the own car left out), else
  // the aim point. Every other weapon takes the aim point as it is (while it is finite).
  virtual void UpdateAimPoint();
  // Whether a barrel's line of fire is blocked: evaluated at most once per frame, only in a frame in
  // which the weapon thought; stops at the first blocked barrel. `hitOut` gets the blocking point.
  bool IsFireRestricted(Vec3* hitOut = nullptr);
  // The test of one barrel frame (rows: normalised axes, row 2 = back axis, row 3 = position) with the
  // barrel length `x` (>= 0): a world trace ahead of the muzzle, then the car's own parts or the
  // overlap box of "check_restriction_overlap".
  bool TestFireRestriction(const Matrix4& frame, f32 x, Vec3* hitOut);
  // The traced segment of one barrel frame: from `x` ahead of the frame along its fire direction to
  // the trace length (the car's box diagonal without one), scaled by the weapon's depth; returns that
  // length.
  f32 RestrictionSegment(const Matrix4& frame, f32 x, const Car& car, Vec3* start, Vec3* end) const;
  // The HUD aim marker ("ui_aim_type", upper-cased: NONE 0 ... GRAVITYGUN 17; 18 none).
  i32 GetAimType() const { return m_aimType; }
  WeaponAimGrid& AimGrid() { return m_aimGrid; }
  // One step of the reachability fill (see WeaponAimGrid::Update).
  i32 UpdateReachGrid(i32 mode);
  // Whether the barrels, turned to (yaw, pitch) about the aim pivot, pass through the car's own parts:
  // each barrel's segment from the pivot to its muzzle against the car's part collision.
  bool IsBarrelBlocked(f32 yaw, f32 pitch) const;
  bool IsAimReachable();
  bool IsForwardSectorBlocked() const;
  // A guided family whose barrel may turn off its fixed line while it holds no lock (false here).
  virtual bool IsLockReleased() const { return false; }
  // A target handed to the weapon from outside (a skill, the player's pick); nothing here.
  virtual void OnTargetCandidate(EngineEntity* /*entity*/) {}
  // Whether the weapon may be activated now (a guided family: once it holds what it needs).
  virtual bool IsReadyToActivate() const { return true; }
  // The part's integer mode query by kind (0 here; the artillery and swarm families answer).
  virtual i32 ModeQuery(i32 /*kind*/) const { return 0; }
  bool IsPointReachable(const Vec3& point) const;
  // An artillery weapon (or one with an artillery component) reaches an aim when any row of its
  // yaw's column is free.
  bool AimsByColumn() const;
  // Where the bots aim a deploying weapon ("ai_deployment_shot_offset" above 0): from the target's
  // centre toward the weapon by the offset, plus a point on a circle of "ai_deployment_shot_radius"
  // at the deployment angle, at the target's lowest point + 0.25 m; the target's centre otherwise.
  Vec3 GetAiDeploymentAimPoint(const EngineEntity& target) const;
  bool UsesDeploymentAim() const { return m_aiDeployOffset != 0.0f; }
  // A shot moves the angle by a quarter turn plus a uniform half turn (shared draw x).
  void AdvanceDeploymentAngle(u32 x);
  f32 DeploymentAngle() const { return m_deploymentAngle; }
  // Why the weapon does not fire: 1 cooling, 2 no ammunition, 4 restricted, 16 overheated, 32
  // disabled, 128 aim out of reach.
  virtual u8 GetStatusFlags();

  // The record fields from this weapon's state, and the layout its definition decides.
  void FillNetRecord(WeaponNetRecord& record) const;
  WeaponNetLayout NetLayout() const;
  // The group flags for one receiving client slot (32 or more: every client, as for a replay) and
  // the squared distance from that client's view (ignored for 32).
  u8 NetGroupFlags(i32 clientSlot, f32 viewDistanceSq) const;

  // Emission intensity of the part's glow by the selected mechanics (NONE: the part's own perk glow),
  // kept in the part's field that the part's push hands to the model.
  void SetEmissionIntensityMechanics(i32 mechanics);
  i32 EmissionMechanics() const { return m_emissionMechanics; }
  virtual f32 CalcEmissionIntensity();
  void UpdateEmissionIntensity() override { CalcEmissionIntensity(); }
  f32 EmissionIntensity() const { return m_emissionIntensity; }

  // Out-of-limits tilt: a barrel, or the weapon, leaning past "max_good_pitch" / "max_good_roll".
  bool IsWeaponTiltBad() const;
  const WeaponRotationLimits& RotationLimits() const { return m_limits; }
  const FixedPelletSpread& PelletSpread() const { return m_pelletSpread; }
  const WeaponSpecialPlan& SpecialPlan() const { return m_specialPlan; }
  const WeaponPresentationKeys& Presentation() const { return m_presentation; }
  // The cooldown indicators' effects (one slot per "cooldown_indicator_fx" bone found, an empty
  // handle where the effect could not be made) and the after-shot effect.
  const Vector<EntityHandle>& CooldownIndicators() const { return m_cooldownIndicators; }
  EntityHandle AfterShotEffect() const { return m_afterShotEffect; }
  bool OverlapRestrictionChecked() const { return m_checkRestrictionOverlap; }
  const Vec3& OverlapRestrictionHalfExtents() const { return m_restrictOverlapHalf; }
  u32 MaxDeployedEntities() const { return m_maxDeployed; }
  i32 EyeBone() const { return m_eyeBone; }

  // Spread (degrees): grows by "spread_inc" per shot and with the turret's rotation, falls by
  // "spread_dec" per second once the shot period after a shot has passed, always within
  // ["spread_stat", "spread_stat_max"].
  f32 GetSpread() const { return m_spread; }
  void DecaySpread(f32 dt, f64 now);
  void UpdateSpreadLimits();
  // This frame's limits: the definition's, widened by the car's movement and scope, the perks and the heat.
  SpreadLimits ComputeSpreadLimits() const;

  const WeaponParams& Params() const { return m_params; }
  // The alternate modes; the parameters carry the active one.
  AltModeSet& AltModes() { return m_altModes; }
  const AltModeSet& AltModes() const { return m_altModes; }
  AmmoStore& Ammo() { return m_ammo; }
  const AmmoStore& Ammo() const { return m_ammo; }
  WeaponHeat& Heat() { return m_heat; }
  ShootingCooldown& Cooldown() { return m_cooldown; }
  const ShootingCooldown& Cooldown() const { return m_cooldown; }
  f32 ShotPeriod() const { return m_shotPeriod; }
  f64 NextShotTime() const { return m_nextShotTime; }
  u32 ShotsFired() const { return m_shotsFired; }
  // The weapon's family in the battle's tally (WeaponTally.cpp), found from its definition on first use.
  u16 TallyFamily() const;
  u32 RefundCount() const { return m_refundCount; }
  bool FixedBarrel() const { return m_fixedBarrel; }

 protected:
  Car* OwnerCar() const;
  // The hit rules' steps (WeaponHits.cpp).
  void ApplyHitToPerk(bool enemy, EngineEntity* hit, EngineEntity* projectile, f32 distance, u8 flag);
  // The perk mechanic's own rule for a hit (the stacks, timers and bonuses it keeps).
  void ApplyHitToPerkMechanic(bool enemy, EngineEntity* hit, EngineEntity* projectile, f32 distance, u8 flag);
  void BurstShooterHit(EngineEntity* hit, EngineEntity* projectile);
  void FireFinishingBurst();
  void ReduceCooldownForUnmergedBall(EngineEntity& projectile);
  void RestartCooldownWhenAllGone();
  void WarnPerkOnce(const char* key);
  void InitFireBones(const char* name);
  // The main projectile's ball-lightning description and whether it leaves an area (the weapon flag).
  void ReadBallLightningIndex(const ScriptTable* d);
  void ReadPresentationKeys(const ScriptTable* d, const char* name);
  void ReadOverlapRestriction(const ScriptTable* d, const char* name);
  void SpawnBoneEffects();
  // The cooldown indicators run while a shot is loaded and show the cooldown (or a revolver's refill).
  void UpdateCooldownIndicators();
  void CycleSounds(Car& car);

  WeaponParams m_params;
  AltModeSet m_altModes;
  AmmoStore m_ammo;
  WeaponHeat m_heat;
  ShootingCooldown m_cooldown;
  f32 m_shotPeriod = 1.0f;  // s
  f64 m_nextShotTime = 0.0;
  f32 m_fireTimer = 0.0f;  // s, the automatic loop's timer
  bool m_trigger = false;
  bool m_firing = false;
  f32 m_refillBonus = 0.0f;
  f32 m_refundDuration = 0.0f, m_refundProgress = 0.0f, m_refundSpeed = 0.0f;
  u32 m_refundCount = 0;
  f32 m_spread = 0.0f;         // degrees
  f64 m_spreadDecStart = 0.0;  // game time from which the spread falls
  f32 m_yaw = 0.0f, m_pitch = 0.0f;
  Vec3 m_aimPoint, m_aiAimPoint, m_acceptedAimPoint;
  // The aim point along the turret's angles at the weapon's range; with `snap`, the target itself
  // once the turret is within 0.1 degrees of the desired angles and the target within the range.
  void AimPointFromAngles(const Vec3& target, bool snap, f32 desiredYaw, f32 desiredPitch);
  // The direction held while looking around ("lock_desired_dir_look_around"), and the turn cue.
  bool m_lockDesiredLookAround = false;
  bool m_memorisedValid = false, m_memorisedClamped = false;
  f32 m_memorisedYaw = 0.0f, m_memorisedPitch = 0.0f;
  bool m_turnSoundRunning = false, m_turnSoundLocal = false;
  EntityHandle m_specialBeams[16] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                     kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                     kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                     kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  Vector<EntityHandle> m_specialSpheres;
  bool m_reloadRestartPending = true, m_reloadSoundRunning = false;
  f32 m_aiDeployOffset = 0.0f, m_aiDeployRadius = 0.0f, m_deploymentAngle = 0.0f;
  // The weapon AI's state: the aim model's record, the target, when to search again, the state value
  // (3 reset) and whether the AI holds the trigger; what keeps a target while busy.
  void ResetAi();
  AiAimState m_ai;
  EntityHandle m_aiTarget = kNoEntityHandle;
  f64 m_aiRetargetTime = 0.0;
  i32 m_aiStateValue = 3;
  bool m_aiTrigger = false;
  bool m_aiKeepWhileCharging = false, m_aiKeepWhileFiring = false;
  FireBoneList m_fireBones;
  Vec3 m_barrelCentre;
  WeaponAimGrid m_aimGrid;
  f32 m_lastYawStep = 0.0f;
  bool m_aimWarned = false;   // a non-finite aim was reported for this weapon
  Vec3 m_lastAimTarget;       // the last finite aim target
  bool m_rateWarned = false;  // a non-positive fire rate was reported
  bool m_checkReachableAim = false;
  u8 m_projectileIndex = 0;
  u32 m_descriptionCount = 1;
  u8 m_weaponFlag = 0;
  i32 m_ballLightningIndex = -1;
  bool m_firingPerkShot = false;
  f32 m_uiFixedSpread = 0.0f;
  WeaponShotKeys m_shotKeys;
  u8 m_fireBone = 0;
  u32 m_shotsFired = 0;
  mutable u16 m_tallyFamily = 0xFFFF;
  mutable bool m_tallyFamilyFound = false;
  u32 m_forceRefillValue = 0;
  f64 m_lastNotifiedTime = 0.0;
  Vec3 m_highlightStart, m_highlightEnd;
  f64 m_highlightTime = 0.0;
  f32 m_reloadTimer = 0.0f;
  f64 m_reloadEnd = 0.0;
  WeaponShotRecord m_lastShot;
  f32 m_shotRandomFactor = 0.0f;
  bool m_overcharge = false;
  // Latches of the cycle sounds.
  bool m_coolingLatch = false, m_refillLatch = false, m_overheatLatch = false, m_ammoRefillLatch = false;
  // Read once at spawn.
  WeaponRotationLimits m_limits;
  FixedPelletSpread m_pelletSpread;
  WeaponSpecialPlan m_specialPlan;
  EWeaponSpecialUpdate m_specialUpdate = kSpecialUpdateNone;
  i32 m_emissionMechanics = kEmissionNone;
  f32 m_goodPitchCos = -1.0f, m_goodRollCos = -1.0f;
  i32 m_eyeBone = -1, m_rootBone = -1, m_rotLimitsBone = -1;
  u32 m_maxDeployed = 0;
  // Definition switches.
  bool m_innateAi = false;
  bool m_fixedBarrel = false;
  bool m_deployAmmoKey = false;
  bool m_refundCancelFire = false;
  bool m_checkRestrictionOverlap = false;
  // The fire restriction's keys and its per-frame cache.
  f32 m_restrictTraceLength = -1.0f, m_restrictOffsetZ = 0.0f, m_restrictProjectileCount = 1.0f;
  Vec3 m_restrictOverlapHalf;
  u32 m_restrictFrame = 0xFFFFFFFFu;
  bool m_restricted = false;
  Vec3 m_restrictHit;
  i32 m_aimType = 18;
  // Hits and deployed entities.
  i32 m_lastTargetId = -1, m_lastHitCarId = -1;
  static constexpr u32 kMaxDeployed = 4;
  Game::EntityReference m_lastProjectile = Game::kNoEntityReference;
  Game::EntityReference m_stickyBombAura = Game::kNoEntityReference;
  Game::EntityReference m_deployed[kMaxDeployed] = {Game::kNoEntityReference, Game::kNoEntityReference,
                                                    Game::kNoEntityReference, Game::kNoEntityReference};
  u32 m_deployedCount = 0;
  i32 m_pendingDeployReloads = 0;
  bool m_tensionSuppressed = false;
  f32 m_perkDamageMultiplier = 1.0f;
  bool m_perkWarned = false;  // a perk value that would divide by zero was reported
  bool m_deployedGoneCheck = false;  // a deployed entity is being removed: the list is looked at next frame
  f32 m_partDamageBonus = 0.0f;
  u64 m_preDeployMask = 0;
  EntityHandle m_allBarrelEffect = kNoEntityHandle;
  EntityHandle m_aimBeam = kNoEntityHandle, m_highlightBeam = kNoEntityHandle;
  EntityHandle m_auraEffects[kAuraEffectSlots] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  // The shell bone's view distance limit and the presentation's nearest view (squared metres).
  f32 ShotViewDistanceSq() const;
  bool ShellsAllowed(const Car& car, f32 viewDistanceSq) const;
  void EjectShellAtBone(i32 bone, u32 shellDef);
  f64 m_overchargeStart = 0.0;         // game time the overcharge shot began charging
  bool m_autoFireEntireClip = false;   // "auto_fire_entire_clip"
  bool m_autoRefundableClip = false;   // "auto_refundable_clip"
  bool m_hasShotOnceSound = false;     // the definition names "shot_once_sound"
  bool m_singlePreDeployRevolver = false;  // "single_pre_deploy_revolver_scheme"
  bool m_preDeploySpecialScheme = false;   // "predeploy_special_scheme"
  u32 m_shotSpells[2] = {0, 0};            // interned "spell" and "spell2": what the shots cast
  WeaponPresentationKeys m_presentation;
  Vector<EntityHandle> m_cooldownIndicators;
  EntityHandle m_afterShotEffect = kNoEntityHandle;
  bool m_emptyCooldownEndSound = false;
  bool m_reloadOnDestruction = false;
  f32 m_highlightDuration = 0.0f;
  f32 m_defCooldown = 0.0f;  // "shooting_cooldown"
  f32 m_refundTime = 0.0f, m_refundTimeMul = 0.0f, m_refundTimeMax = 0.0f;
};

Weapon* AsWeapon(EngineEntity* entity);
// The HUD aim type of a name, upper-cased first (NONE 0 ... GRAVITYGUN 17); 18 for any other text.
i32 WeaponHudAimTypeFromName(const char* text);
// The weapon AI's time to the next search for one shared draw x: 0.8 s + (x - 1) x 1.8626452e-10.
f64 WeaponAiRetargetDelay(u32 x);
// Whether the car is the local player's.
bool IsLocalPlayerCar(const Car* car);
// The barrel arrow's colour for a forward axis: a vertical barrel grey-white, a level one bluer.
u32 WeaponBarrelArrowColour(const Vec3& forward);
// Game message 164 with "SetForceRefillActivity": the hash, the weapon's network id and the value.
void WriteSetForceRefillActivity(BitStream& message, u32 networkId, u32 value);
// The automatic loop's timer step: while firing the timer falls by dt and, at or below 0, a shot is
// due (true) and the period is added; a timer still below 0 then becomes 0, so at most one shot fires
// per frame while the overshoot shortens the next wait.
bool AutomaticFireTimerStep(f32& timer, bool firing, f32 dt, f32 period);
// Installs the car's weapon services (firing parts, fire and start-fire, the weapon test of the parts
// refresh); done before main, and again by the registration.
void InstallWeaponServices();
// The weapon classes into the class registry and the weapons' remote-call handlers; the game logic's
// start-up calls it with the other car classes.
void RegisterWeaponClasses();
// The missile, launcher, lightning and smart-gun classes with their precache functions, run by the
// weapon registration.
void RegisterWeaponFamilyClasses();
// A beam of the weapon definition's effect `key` from `from` to `to`: the existing one under `handle`
// moved, else a new one (null and `handle` -1 when none could be made); and its removal.
class BeamEffectEntity;
BeamEffectEntity* PlaceWeaponBeam(Weapon& weapon, EntityHandle& handle, const char* key, const Vec3& from, const Vec3& to);
void DestroyWeaponBeam(EntityHandle& handle);
