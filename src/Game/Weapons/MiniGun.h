// The rotary gun: holding the trigger spins the barrels up over "speedup_time", the gun fires once the
// spin allows it and releasing spins it down over "slowdown_time"; the rate follows the spin from the
// second rate ("slow_fire_rate", at no spin) to the fire rate (at full spin). Replicated: the spin (8
// bits), the spin state (3 bits) and the alternate mode (1 bit); a replica runs only its presentation.
// Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/Weapons/Weapon.h"

// Spin states: stopped, spinning up (not ready), ready, firing while spinning up, firing at full spin,
// spinning down.
enum MiniGunSpinState : u8 {
  kSpinStopped = 0,
  kSpinUp = 1,
  kSpinReady = 2,
  kSpinFiringUp = 3,
  kSpinFiringFull = 4,
  kSpinDown = 5
};

// One think's spin step. `spinDown`: the trigger is off or the gun may not spin (blocked).
struct MiniGunSpin {
  f32 spin = 0.0f;
  u8 state = kSpinStopped;
  void Step(bool spinDown, bool hasSpinUp, f32 dt, f32 upTime, f32 downTime);
};
// Shots per minute at `spin`: (rate - second) x spin + second.
f32 MiniGunFireRate(f32 rate, f32 secondRate, f32 spin);
// The barrels' animation speed of an accelerating gun: k x spin + 1 with k = rate / second rate (1
// when the second rate is not above 0).
f32 MiniGunAnimationSpeed(f32 rate, f32 secondRate, f32 spin);
// The playback rate of a shot's FIRE under acceleration: the sequence's length over one fire interval
// at the current rate (0 without a sequence, 1 for an interval not above 0).
f32 MiniGunShotPlaybackRate(f32 sequenceSeconds, f32 interval, f32 currentRate);
// The COOLDOWN playback rate that ends a `sequenceSeconds` sequence as the heat clears at `coolRate`
// heat a second; 1 when either is not positive.
f32 MiniGunCooldownPlaybackRate(f32 sequenceSeconds, f32 heat, f32 coolRate);
// The barrel after `current` of `count`; with `skipLast` the last barrel is passed over.
u32 MiniGunNextBarrel(u32 current, u32 count, bool skipLast);

class MiniGun : public Weapon {
 public:
  static ClassDescriptor s_class;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  f32 UpdateFireInterval() override;
  f32 GetRemainingChargeFraction() const override { return m_spin.spin; }

  // Destroyed or detached: stopped and unspun, its loops and mode sound stopped.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The barrels' animation: a mode-switching gun with one-shot sounds turns with its mode's activity
  // in mode 0 while it spins (idle at rest); otherwise FIRE while spinning and idle when stopped for a
  // gun with its own rotation sequence, else the cool-down sequence while overheated (timed to end as
  // the heat clears) and idle once nothing else runs. With "anim_acceleration_on_fire_rate" (a gun with
  // spin-up only) the gun's own animation speed, its sub-entities' playback rate and a frame-controlled
  // sequence's position follow the spin, and each shot's FIRE plays once per interval.
  void UpdateAnimation();
  void PlayShotAnimation(const WeaponShotEffects& d) override;
  bool AnimAcceleration() const { return m_animAcceleration; }
  // Whether the weapon's usual activity choice runs: not for a steady gun whose barrels turn with its
  // own FIRE sequence.
  bool BaseActivity() const;
  // FIRE, or ACT_FIRE1 in alternate mode 1 of a switching gun whose model has it.
  EActivity AltModeActivity() const;
  void UpdateSpin(f32 dt);
  void UpdateFiring(f32 dt);
  // The player's alternate-mode switch: refused without switching, with a single fire mode, or while the
  // mode-switch delay runs.
  bool ToggleAltMode();
  // Whether the shot plays the one-shot sound (no shot loop or not at full spin, always in alternate mode
  // 1 with "alt_shot_once_sound").
  bool OneShotSound() const;
  // A shot's one-shot sound follows the firing loop: none while the loop runs.
  bool ShotOnceSoundFlag() const override { return OneShotSound(); }

  // "EmitSwitchEffect": message 164 with the hash and the weapon's network id (32 bits); the handler
  // plays the car's "fire_mode_sound" for the gun. The handler goes into the call's cell at start-up.
  static void WriteEmitSwitchEffect(BitStream& message, u32 networkId);
  static void RegisterSwitchEffectHandler();
  void PlaySwitchEffect();
  f32 Spin() const { return m_spin.spin; }
  // The special effects of the minigun mode read the spin.
  f32 GetFamilyValue() const override { return Spin(); }
  // The ballistic sight's queries of a gun with one: kind 0 is 2 while the barrels turn (spinning up,
  // ready or firing), else 0; kind 1 whether it has the sight (1 or 0); any other kind 0.
  i32 ModeQuery(i32 kind) const override;
  // A sighted gun (one with an artillery sight) keeps the AI's fire request, its first bit only, while
  // the AI holds an aim target that resolves, and drops it otherwise.
  void UpdateOwnFireRequest() override;
  bool Spinning() const;
  u8 SpinState() const { return m_spin.state; }
  u8 AltMode() const { return m_altMode; }
  bool HasSpinUp() const { return m_hasSpinUp; }
  f32 FireTimer() const { return m_fireTimer; }
  // The HUD's aim marker: "alt_ui_aim_type" in alternate mode 1 (with mode switching), else the gun's own.
  i32 GetHudAimType() const;
  i32 AltAimType() const { return m_altAimType; }
  // The "rotation_effect" made on each of the bones "rotation_fx_01" … "rotation_fx_04" the model has
  // (once its model is in); each follows the spin through its parameter 0.
  void MakeRotationEffects();
  u32 RotationEffectCount() const { return m_rotationEffects.Size(); }
  EntityHandle RotationEffect(u32 i) const { return i < m_rotationEffects.Size() ? m_rotationEffects[i] : kNoEntityHandle; }

 private:
  MiniGunSpin m_spin;
  bool m_hasSpinUp = false, m_hasShotLoop = false, m_barrelRotationAnim = true, m_animAcceleration = false;
  bool m_altModeSwitching = false, m_autoSwitchFireBone = true, m_modeSwitchFireBone = false;
  bool m_altShotOnceSound = true;
  u8 m_altMode = 0;
  i32 m_altAimType = 0;
  bool m_rotationEffectsMade = false;
  InlineVector<EntityHandle, 4> m_rotationEffects;
};

MiniGun* AsMiniGun(EngineEntity* entity);
