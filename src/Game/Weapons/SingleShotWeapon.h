// Guns that fire in separate volleys: a trigger press (or an AI request) begins one burst of a computed
// number of shots, and every burst ends in a full cooldown. Hold-to-charge guns fire when their charge
// completes while the trigger is held; tension guns are drawn like a bow, fire on release once charged
// past "tension_min_charge" (a floating burst grows with the charge), and fire by themselves when held
// past the pull time. A failed charge costs a full cooldown unless "no_blank_shot_if_charge_fails".
// The authority decides; a client copy mirrors the record and hears notifications 4 (overheat), 5 (the
// overheat alarm) and 6 (a charge began, its time as a float). A rising trigger is the press.
// Main thread only.
#pragma once
#include "Game/GameEntity/NumericDisplay.h"
#include "Game/Weapons/Weapon.h"

class SingleShotWeapon : public Weapon {
 public:
  static ClassDescriptor s_class;
  // What a level loads for a single-shot gun (and its families): the weapon's own assets, then the
  // charge, fire-ready and projectile-switch effects its definition names.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  SingleShotWeapon();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  f32 GetRemainingChargeFraction() const override;
  bool CooldownPerShot() const override { return false; }
  bool IsFamilyFlagSet() const override { return m_weak; }
  bool HasTensionMechanic() const override { return m_tension && !m_tensionSuppressed; }
  bool IsTensionCharging() const override { return HasTensionMechanic() && IsCharging(); }
  bool IsChargingShot() const override { return IsCharging(); }
  // What is left of the pull before the full tension (1 outside a pull); a beat perk shrinks the window.
  f32 GetRemainingTensionFraction() const override;
  bool WantsOwnerHandbrake() const override { return m_charging && m_handbrakeOnCharge; }
  // The weapon's rate; a burst gun (burst size above 1) also takes the car's "fire_rate_mul" for its
  // item, as factor(m), unless the car's modifier leaves the item out.
  f32 UpdateFireInterval() override;
  // The burst sounds after the shot's own effects: "burst_sound" on its first shot, "burst_last_sound"
  // on its last; a shot arms the cooldown sounds and ends the charge.
  void PlayShotEffects(const WeaponShotEffects& d) override;
  // eject_shell: the command's own bone text, else "shells_01"; eject_shells: every chamber of the clip
  // in the drum's order.
  void OnAnimFrameCommand(const FrameCommand& command, f32 secondsSince) override;
  // FIRE follows the charge and the burst, CHARGE the charge and the pull; the rest as every weapon.
  f32 CalcEmissionIntensity() override;
  // The weapon model's activities from the cycle's state (every machine): the burst, tension and
  // open-close families, the revolver's plain drum, the cooldown and no-ammunition poses.
  void UpdateAnimation();
  // With a BURST activity a shot restarts it (the last one starts BURST_LAST); else the weapon's own.
  void PlayShotAnimation(const WeaponShotEffects& d) override;
  // The charge sounds of this frame: start, fired or cancelled end, the full charge, the weak-shot warning.
  void UpdateChargeSounds();
  // The cooldown sounds once a shot armed them: the transition sound when the single cooldown pose's
  // transition clip starts, the cooldown sound at the rest pose; their loops end with the cooldown or
  // a blocking component, and the clip and the cue's "cooldown_speed" follow the remaining cooldown.
  void UpdateCooldownSounds();
  i32 CooldownCue() const { return m_cooldownCue; }
  i32 TransitionCooldownCue() const { return m_transitionCue; }
  bool CooldownSoundPending() const { return m_cooldownSoundPending; }

  // A press of the fire group: a fire request when nothing blocks it (plain guns only).
  virtual bool OnTriggerPressed();
  // The weapon's own AI (authority): the target and aim step, then the fire request below.
  void AiFireStep() override;
  // The AI's request: when nothing blocks the gun and its first barrel points within about 8 degrees
  // of the AI's aim point. With "ai_aim_highlight_duration" the aim first sweeps, over that time, from
  // where `target` stands to where it will be (led by the shot's flight when the shot flies straight),
  // and the request follows at the sweep's end.
  void AiFireRequest(EngineEntity* target);
  bool FireRequestPending() const { return m_fireRequested; }
  bool AiHighlightRunning() const { return m_aiHighlightPending; }
  // 1 cooling, 2 no ammunition, 4 restricted, 8 a request, charge or burst under way, 16 overheated,
  // 32 the part's power blocks it, 128 out of reach; 0 when the weapon may start firing.
  virtual u8 GetFireBlockReasons();
  virtual bool CanKeepCharging();
  // Begins a burst (authority only): takes the burst's ammunition; false, changing nothing, without it.
  virtual bool BeginBurst();
  i32 BurstSizeRule() const;
  // The floating burst at a remaining charge fraction (the plain burst size without a floating one).
  i32 FloatingBurstSize(f32 remaining) const;
  // Hatch mode: the open hatches follow the charge, stay open through the burst and the first 0.2 s
  // of the cooldown, then close; each hatch that opens or closes sounds.
  void UpdateHatches(f32 dt);
  // A refundable revolver's drum: a fired chamber turns it on and throws its shell, a chamber's reload
  // pose after a refill turns it two more, and the chamber's reload pose is timed to end with the refund.
  void UpdateRefundDrum();
  // A whole-clip revolver with the special-projectile burst perk: its spin (the perk value) winds up
  // while charging or auto-firing and down otherwise; the drum loops FIRE (FIRE_SPECIAL while the perk
  // is active) while it spins, and at rest opens or closes on the perk with its feedback. The drum's
  // rotation loop, the shot loop and the rotation light level follow.
  void UpdateRotatingDrum(f32 dt);
  f32 RotationLightLevel() const { return m_rotationLight; }
  // The drum's two perk lights ("perk_light_1" at "barrels_1_move", "perk_light_2" at "barrels_2_move"),
  // made dark once the model is ready; kNoEntityHandle for one the definition does not name.
  EntityHandle PerkLight(u32 i) const { return i < 2 ? m_perkLights[i] : kNoEntityHandle; }
  f32 HatchPosition() const { return m_hatch; }
  virtual f32 GetChargeTimeModifier() const;
  // An enemy of the car within "barrel_detonation_radius" of the "fire_01" bone sets the barrel off:
  // one burst's ammunition, a full cooldown and the shot projectile's blast at the weapon. True when it went.
  bool BarrelDetonationStep();
  // The authority's frame of the cycle: barrel detonation, requests, charge, shots.
  void StepCycle(f32 dt);

  bool IsCharging() const { return m_charging || m_pullStarted; }
  bool IsBursting() const { return m_firing; }
  i32 BurstSize() const { return m_burstSize; }
  i32 ShotsLeft() const { return m_shotsLeft; }
  f32 Tension() const { return m_tensionValue; }
  f32 ChargeTime() const { return m_chargeTime; }
  // "charging_time": 0 for a weapon that fires without a charge.
  f32 BaseChargeTime() const { return m_chargingTime; }
  f64 ChargeEndTime() const { return m_chargeEnd; }
  f32 BurstRandom() const { return m_burstRandom; }
  bool FailedChargeLatch() const { return m_failedLatch; }
  // A revolver that fires its whole clip: armed by a burst, it begins burst after burst until the
  // clip is empty; a blocking component or the end of "shot_waiting_time" empties the clip into a refill.
  bool AutoFireArmed() const { return m_autoFireArmed; }
  // The all-barrels stack of a per-stack perk: armed by a burst, spent when that burst ends.
  bool AllBarrelsArmed() const { return m_allBarrelsArmed; }
  // The charge effects on the "charge_fx" bones (at most six) and the fire-ready effect, made once the
  // model is there; they start with a charge and stop with the part.
  void MakeChargeEffects();
  void MakePerkLights();
  static void SetPerkLightLevel(EntityHandle light, f32 level);
  u32 ChargeEffectCount() const { return m_chargeEffects.Size(); }
  EntityHandle ChargeEffect(u32 i) const { return i < m_chargeEffects.Size() ? m_chargeEffects[i] : kNoEntityHandle; }
  EntityHandle FireReadyEffect() const { return m_fireReadyEffect; }
  // The fire-ready effect plays while the clip is not refilling.
  void UpdateFireReadyEffect();
  // The burst on the weapon model's digits ("digit_def"), set up once the model is there.
  void MakeDigitDisplay();
  // Cooling down or blocked by a component the digits show 0; at rest, from 0, the next burst's size
  // when a shot is loaded (each shot of a gun without a BURST pose counts it down).
  void UpdateDigitDisplay();
  const NumericDisplayDigits& DigitDisplay() const { return m_digits; }

 protected:
  void ConsumeRequest();
  void ChargeStep();
  void BurstStep(f32 dt);
  void StartCharge();
  void FailedCharge();
  bool BeginBurstTest();
  void OverheatFeedback(bool alarm);
  void AutoFireStep();
  // The perk's answer to a pull held past the full tension: true when it took the place of the shot.
  bool OverPullPerk(bool can);
  // The beat perk's window closes (a failed charge or a charge that did not fire).
  void CloseBeatWindow();
  // The projectile-type switch of a tension charge, seen only within 50 m of a view of the world:
  // its effect at "projectile_type_fx" and its sound.
  void PlayProjectileTypeSwitch();

  // Definition keys.
  f32 m_chargingTime = 0.0f;  // s
  bool m_holdToCharge = false, m_tension = false;
  f32 m_pullTime = 0.0f, m_pullCoolOff = 0.0f, m_alarmTime = 0.0f, m_minCharge = 0.0f;
  bool m_noBlankShot = false, m_burstResetBarrel = false;
  bool m_handbrakeOnCharge = false, m_detachAfterActivation = false;
  bool m_allBarrelsArmed = false;
  Vector<EntityHandle> m_chargeEffects;
  EntityHandle m_fireReadyEffect = kNoEntityHandle;
  bool m_chargeEffectsMade = false;
  NumericDisplayDigits m_digits;
  bool m_digitsMade = false;
  void PlayChargeEffects();
  bool m_specialPerkActivity = false;  // the idle pose is ACTIVE while the perk is active
  f32 m_detonationRadius = 0.0f;
  i32 m_detonationBone = -1;
  i32 m_floatingBurst = 0;
  // State.
  i32 m_shotsLeft = 0, m_burstSize = 0;
  bool m_weak = false;
  f32 m_shotTimer = 0.0f;
  bool m_charging = false, m_wasCharging = false, m_pullStarted = false;
  f64 m_chargeEnd = 0.0, m_fullTension = 0.0, m_coolOffEnd = 0.0, m_alarmAt = 0.0;
  f32 m_chargeTime = 0.0f;
  f32 m_tensionValue = 0.0f;  // the remaining charge fraction at the release, 0 a full charge
  f32 m_aiFireDelay = 0.0f;
  bool m_failedLatch = false, m_fireRequested = false, m_prevTrigger = false;
  u32 m_barrel = 0;
  f32 m_burstRandom = 0.0f;
  // Presentation.
  bool m_soundWasCharging = false, m_chargeEndPending = false, m_hasChargeEndSound = false;
  bool m_secondLoopPending = false;  // the beat perk's "charge_loop_sound_2", once per charge
  bool m_cooldownSoundPending = false, m_transitionSoundPending = false;
  u32 m_burstsBegun = 0, m_soundBursts = 0;
  f32 m_shotWaitingTime = 0.0f;  // s
  bool m_forcedSelfExplode = false;
  f32 m_forcedDamageMul = 0.0f, m_forcedImpulseMul = 0.0f;
  bool m_autoFireArmed = false;
  f64 m_autoFireDeadline = 0.0;
  f32 m_emissionDelay = 0.0f;  // s
  bool m_singleCooldownAnim = false;
  bool m_cooldownSoundAdjust = true, m_loopedCooldownSound = false, m_loopedTransitionSound = false;
  i32 m_cooldownCue = -1, m_transitionCue = -1;
  f32 m_hatch = 0.0f;  // open hatches in hatch mode; the chamber of a revolver's drum
  f32 m_rotationLight = 0.0f;  // the rotating drum's light level, 0..1
  EntityHandle m_perkLights[2] = {kNoEntityHandle, kNoEntityHandle};
  bool m_animWasCharging = false;
  bool m_aiHighlightPending = false;  // a highlight sweep began and its request is still to come
  f64 m_burstAnimEnd = 0.0;
};

// The drum's shell bone number (1-based) for an eject_shell at chamber `h` of a clip of `capacity`
// (for 6 the chambers 0..5 give 2, 1, 6, 5, 4, 3), and for the `i`-th shell of an eject_shells (1, c, c-1, ...).
u32 SingleShotShellIndex(u32 capacity, u32 h);
// The cooldown cue's "cooldown_speed" for the clip's stretch factor: 0 up to 0.5, 1 from 2, linear between.
f32 SingleShotCooldownSpeedParam(f32 stretch);
u32 SingleShotShellsIndex(u32 capacity, u32 i);
