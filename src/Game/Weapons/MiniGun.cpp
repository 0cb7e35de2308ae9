/*
 * Drives the gun's firing, sounds, effects and animation from one small spin state. Where the gun
 * is not a replica, Think runs the spin step, the base think and then the fire step, so whether a
 * shot goes off depends on the spin reached in that same think. A replica skips both steps and
 * takes spin, state and mode from ReadNetState. The spin step writes the states stopped, up, ready
 * and down, and the fire step raises ready to one of the two firing states. Loops, effect
 * parameters and activities are derived again from that state as Think runs, so both sides share
 * the presentation code.
 */
#include "Game/Weapons/MiniGun.h"

#include <algorithm>
#include <cmath>

#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/LevelContentDeclarations.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS_RECYCLED(MiniGun, Weapon, "MiniGun");

MiniGun* AsMiniGun(EngineEntity* entity) {
  // Null or an entity of another class gives null, so a call target can be passed in without
  // checking it first.
  return entity && entity->IsA(MiniGun::s_class) ? static_cast<MiniGun*>(entity) : nullptr;
}

// The spin is a fraction from 0 to 1, and the two times are the seconds of a full sweep. With an
// upTime of 2 and a dt of 0.5 each step adds 0.25, so a gun at rest is at full spin on the fourth
// step.
void MiniGunSpin::Step(bool spinDown, bool hasSpinUp, f32 dt, f32 upTime, f32 downTime) {
  if (spinDown) {
    // A time of 0 or less skips the division and stops the barrels at once; the upTime test below
    // does the same towards full spin.
    if (downTime > 0.0f) {
      spin -= dt / downTime;
      // A spin of exactly 0 still counts as spinning down; the next step with time in it goes
      // below 0 and stops the gun.
      if (spin >= 0.0f) {
        state = kSpinDown;
        return;
      }
    }
    spin = 0.0f;
    state = kSpinStopped;
    return;
  }
  if (upTime > 0.0f) {
    spin += dt / upTime;
    if (spin < 1.0f) {
      // A gun with two different rates is ready from its first spin-up step and fires slowly at
      // first; one with a single rate has to wait for full spin.
      state = hasSpinUp ? kSpinReady : kSpinUp;
      return;
    }
  }
  spin = 1.0f;
  state = kSpinReady;
}

// With rates 600 and 200, a spin of 0 gives 200, 0.5 gives 400 and 1 gives 600.
f32 MiniGunFireRate(f32 rate, f32 secondRate, f32 spin) { return (rate - secondRate) * spin + secondRate; }

namespace {
}  // namespace

void MiniGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  // Equal rates mean there is nothing to speed up, so the gun counts as steady. Set before the
  // table is read, because the acceleration flag below depends on it.
  m_hasSpinUp = m_params.fireRate != m_params.slowFireRate;
  if (d && d->IsTable()) {
    const char* loop = nullptr;
    m_hasShotLoop = d->GetString("shot_loop_sound", loop);
    d->GetBool("barrel_rotation_anim", m_barrelRotationAnim);
    bool accelerate = false;
    m_animAcceleration = m_hasSpinUp && d->GetBool("anim_acceleration_on_fire_rate", accelerate) && accelerate;
    d->GetBool("alt_mode_switching", m_altModeSwitching);
    d->GetBool("auto_switch_fire_bone", m_autoSwitchFireBone);
    d->GetBool("mode_switch_fire_bone", m_modeSwitchFireBone);
    d->GetBool("alt_shot_once_sound", m_altShotOnceSound);
    bool heating = false;
    if (d->GetBool("control_animated_mock_on_heating", heating) && heating) SetEmissionIntensityMechanics(kEmissionHeat);
    // A name that matches no marker gives none (0), not the "no marker" value of the gun's own type.
    const char* aim = nullptr;
    if (d->GetString("alt_ui_aim_type", aim) && aim) {
      const i32 type = WeaponHudAimTypeFromName(aim);
      m_altAimType = type == 18 ? 0 : type;
    }
  }
  UpdateFireInterval();
  MakeRotationEffects();
}

void MiniGun::MakeRotationEffects() {
  // Bones are known once the model is in; until then every think asks again.
  if (m_rotationEffectsMade || IsModelLoading() || !m_renderModel) return;
  // Set whether or not a bone is found, so a model without these bones is searched once and not on
  // every think.
  m_rotationEffectsMade = true;
  // The bone names count from 1, and four is also the inline capacity of m_rotationEffects. A name
  // takes 14 characters and its zero byte, which fits the buffer.
  for (u32 i = 1; i <= 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "rotation_fx_0%u", i);
    const i32 bone = m_renderModel->FindBone(NameTable::Intern(StringView(name)));
    if (bone < 0) continue;
    if (EffectEntity* e = CreateEffectFromDefKey("rotation_effect", false, bone)) m_rotationEffects.PushBack(e->Handle());
  }
}

f32 MiniGun::UpdateFireInterval() {
  const f32 rate = MiniGunFireRate(m_params.fireRate, m_params.slowFireRate, m_spin.spin) * GetFireRateMultiplier() *
                   CarFireRateFactor();
  // The rate is in shots a minute and the period in seconds: 600 gives 0.1. A rate that is zero,
  // negative or not finite keeps the last period, though it is still returned as computed.
  if (rate > 0.0f && std::isfinite(rate)) m_shotPeriod = 60.0f / rate;
  return rate;
}

void MiniGun::UpdateSpin(f32 dt) {
  const bool trigger = OwnerCar() && FireRequested();
  const bool blocked = IsOverheated() || IsFireRestricted();
  // What stops the barrels depends on the gun. Overheating or a fire restriction spins down a gun
  // with spin-up or one without the rotation animation; a steady gun with the animation keeps
  // turning and is only kept from firing in UpdateFiring. Lack of ammo spins down only a gun
  // without the animation.
  const bool spinDown = !trigger || IsPartBlocked() || (m_hasSpinUp && blocked) ||
                        (!m_barrelRotationAnim && (blocked || !HasAmmo()));
  m_spin.Step(spinDown, m_hasSpinUp, dt, m_params.speedupTime, m_params.slowdownTime);
}

void MiniGun::UpdateFiring(f32 dt) {
  const bool able = OwnerCar() && HasAmmo() && !IsFireRestricted() && !IsOverheated() && !IsPartBlocked();
  // The spin step has just rewritten the state, so a firing state lasts one think and has to be
  // earned again here. This is why UpdateSpin must run first.
  if (FireRequested() && able && m_spin.state == kSpinReady)
    m_spin.state = m_spin.spin < 1.0f ? kSpinFiringUp : kSpinFiringFull;
  m_firing = m_spin.state == kSpinFiringUp || m_spin.state == kSpinFiringFull;
  // The timer is stepped on every call, firing or not, and only a true result lets the shot go on.
  if (!AutomaticFireTimerStep(m_fireTimer, m_firing, dt, m_shotPeriod)) return;
  // The round is taken before the shot, so a failed Consume fires nothing and leaves the perk
  // counter and the barrel as they were.
  if (!m_ammo.Consume()) return;
  // GREAT_SPECIAL_SHOT fires the first mode, and the second once its counter reaches the perk's
  // threshold (the counter starts again); otherwise the current mode.
  i32 mode = -1;
  if (GetPerkMechanic() == PerkMechanic::GREAT_SPECIAL_SHOT) {
    mode = 0;
    if (ProjectileDescriptionCount() > 1 && perk.def && perk.stack >= perk.def->max_stack) {
      mode = 1;
      perk.stack = 0;
    }
  }
  Fire(0, 0, 1, mode);
  // The barrel moves on after Fire has run, so the new one counts from the next shot.
  if (m_autoSwitchFireBone && !m_fireBones.Empty())
    m_fireBone = static_cast<u8>(
        MiniGunNextBarrel(m_fireBone, m_fireBones.Size(), GetPerkMechanic() == PerkMechanic::STRONG_FINISH));
}

// With four barrels the order is 0, 1, 2, 3, 0, and with skipLast 0, 1, 2, 0. A count of 0 returns
// early because the remainder below would divide by zero.
u32 MiniGunNextBarrel(u32 current, u32 count, bool skipLast) {
  if (count == 0) return 0;
  const u32 next = (current + 1u) % count;
  // STRONG_FINISH keeps the last barrel for its finishing burst.
  return skipLast && count > 1 && next == count - 1u ? 0u : next;
}

i32 MiniGun::GetHudAimType() const {
  return m_altModeSwitching && m_altMode == 1 ? m_altAimType : GetAimType();
}

bool MiniGun::OneShotSound() const {
  if (m_altMode == 1 && m_altModeSwitching && m_altShotOnceSound) return true;
  // Think runs the shot loop only while this function is false, so a shot does not get both
  // sounds. The mode 1 case above therefore silences the loop even at full spin.
  return !m_hasShotLoop || m_spin.spin < 1.0f;
}

bool MiniGun::ToggleAltMode() {
  const f64 now = g_FrameTimer.gameTime;
  // All refusals come before the first change, so a refused switch leaves mode, barrel and sound
  // alone.
  if (!m_altModeSwitching || m_altModes.Count() < 2 || m_altModes.IsSwitching(now)) return false;
  m_altMode = m_altMode ? 0 : 1;
  m_altModes.Select(m_altMode);
  // This step is a plain wrap-around and, unlike the one after a shot, does not pass over the last
  // barrel. The empty check keeps the remainder from dividing by zero.
  if (m_modeSwitchFireBone && !m_fireBones.Empty())
    m_fireBone = static_cast<u8>((m_fireBone + 1u) % m_fireBones.Size());
  // The sender plays it too; clients hear it from the server.
  PlaySwitchEffect();
  // Clients find the gun by its network id, so a gun without one has nothing to send.
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    WriteEmitSwitchEffect(message, NetworkId());
    NamedCallSend::ToClients(message, 32, false);
  }
  return true;
}

void MiniGun::PlaySwitchEffect() {
  if (Car* car = OwnerCar(); car && GetWeaponServices().playPartSound)
    GetWeaponServices().playPartSound(*car, *this, "fire_mode_sound");
}

void MiniGun::WriteEmitSwitchEffect(BitStream& message, u32 networkId) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitSwitchEffect")));
  message.WriteUInt32(networkId);
}

namespace {
void HandleEmitSwitchEffect(const RpcCall& call) {
  // A target that is missing and one that is not a MiniGun both end in the warning below.
  if (MiniGun* gun = AsMiniGun(call.target)) {
    gun->PlaySwitchEffect();
    return;
  }
  CORE_LOG(LOG_WARNING, "RPC error: No such entity with networkId=%d", call.u32s[0]);
}
}  // namespace

void MiniGun::RegisterSwitchEffectHandler() {
  LevelContentCallCell(LevelContentCall::EmitSwitchEffect).handler = &HandleEmitSwitchEffect;
}

void MiniGun::Think() {
  const f32 dt = g_FrameTimer.gameDelta;
  if (!IsReplica()) UpdateSpin(dt);
  Weapon::Think();
  if (!IsReplica()) UpdateFiring(dt);
  UpdateReloadSound();
  UpdateAnimation();
  MakeRotationEffects();
  for (EntityHandle h : m_rotationEffects)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->SetUserParam(0, m_spin.spin);
  Car* car = OwnerCar();
  WeaponServices& s = GetWeaponServices();
  // The loops and the sight need the car the gun sits on; animation and rotation effects above
  // also run without one.
  if (!car) return;
  const u8 st = m_spin.state;
  // Each loop is told its wanted state on every think, not only on a change, so a state that
  // arrives from the network needs no tracking of transitions.
  const auto loop = [&](const char* key, bool on) {
    if (on && s.playPartLoop) s.playPartLoop(*car, *this, key);
    if (!on && s.stopPartLoop) s.stopPartLoop(*car, *this, key);
  };
  loop("minigun_rotating_loop", st == kSpinUp || st == kSpinReady || st == kSpinFiringFull);
  if (m_hasShotLoop) loop("shot_loop_sound", st == kSpinFiringFull && !car->m_parkingBrakeForced && !OneShotSound());
  // The local player's ballistic sight shows while the barrels turn.
  if (IsLocalPlayerCar(car))
    if (ArtilleryComponent* sight = ArtilleryComponentType::Get(this)) sight->enabled = Spinning();
}

// Written by exclusion: a state added to the enum counts as spinning unless it is named here.
bool MiniGun::Spinning() const { return m_spin.state != kSpinStopped && m_spin.state != kSpinDown; }

i32 MiniGun::ModeQuery(i32 kind) const {
  const bool sight = ArtilleryComponentType::Get(this) != nullptr;
  if (kind == 0) return sight && Spinning() ? 2 : 0;
  if (kind == 1) return sight ? 1 : 0;
  return 0;
}

void MiniGun::UpdateOwnFireRequest() {
  if (!ArtilleryComponentType::Get(this)) return;
  // An explicit 0 is written when the target does not resolve, so an earlier request cannot keep
  // the gun firing.
  SetOwnFireRequest(AiTargetResolves() ? static_cast<u8>(AiAim().firing & 1u) : u8(0));
}

// With rates 600 and 200, k is 3, so the speed goes from 1 at rest through 2.5 at half spin to 4
// at full spin.
f32 MiniGunAnimationSpeed(f32 rate, f32 secondRate, f32 spin) {
  const f32 k = secondRate > 0.0f ? rate / secondRate : 1.0f;
  const f32 speed = k * std::clamp(spin, 0.0f, 1.0f) + 1.0f;
  return std::isfinite(speed) && speed >= 0.0f ? speed : 1.0f;
}

f32 MiniGunCooldownPlaybackRate(f32 sequenceSeconds, f32 heat, f32 coolRate) {
  // The negated comparisons also catch NaN, which a plain "<= 0" would let through.
  if (!(sequenceSeconds > 0.0f) || !(heat > 0.0f) || !(coolRate > 0.0f)) return 1.0f;
  // Heat 60 cooling at 20 a second clears in 3 seconds, so a 2-second sequence plays at about
  // 0.67.
  const f32 rate = sequenceSeconds / (heat / coolRate);
  return std::isfinite(rate) && rate >= 0.0f ? rate : 1.0f;
}

f32 MiniGunShotPlaybackRate(f32 sequenceSeconds, f32 interval, f32 currentRate) {
  if (!(sequenceSeconds > 0.0f)) return 0.0f;
  if (!(interval > 0.0f)) return 1.0f;
  // A 0.5-second sequence over a 0.1-second interval gives 5 at a current rate of 1, and 2.5 at a
  // current rate of 2.
  const f32 rate = sequenceSeconds / (interval * (currentRate > 0.0f ? currentRate : 1.0f));
  return std::isfinite(rate) && rate >= 0.0f ? rate : 1.0f;
}

namespace {
const EActivity& FireActivity() {
  static const EActivity kFire = FindActivity(StringView("FIRE"));
  return kFire;
}
}  // namespace

bool MiniGun::BaseActivity() const {
  // False only for a gun without acceleration that has the rotation animation on and a FIRE
  // sequence in its model. UpdateAnimation holds FIRE for such a gun, so PlayShotAnimation must
  // not start the base shot over it.
  return m_animAcceleration || !m_barrelRotationAnim || !HasSequenceForActivity(FireActivity());
}

EActivity MiniGun::AltModeActivity() const {
  static const EActivity kFire1 = FindActivity(StringView("ACT_FIRE1"));
  if (m_altMode == 1 && m_altModeSwitching && kFire1 != kActivityNone && HasSequenceForActivity(kFire1)) return kFire1;
  return FireActivity();
}

void MiniGun::UpdateAnimation() {
  const EActivity kFire = FireActivity();
  static const EActivity kCooldown = FindActivity(StringView("COOLDOWN"));
  // This block sets speeds and does not return; the activity itself is still chosen by the first
  // matching branch below.
  if (m_animAcceleration) {
    // The barrels speed up with the spin: the gun's own steps and its sub-entities' sequences; a
    // frame-controlled sequence stands at the spin.
    if (IsCurrentSequenceFrameControlled()) SetCurrentSequencePosition(m_spin.spin);
    const f32 speed = MiniGunAnimationSpeed(m_params.fireRate, m_params.slowFireRate, m_spin.spin);
    SetAnimationSpeed(speed);
    // The sub-entities are looked up by id each time, so one that no longer exists is skipped. The
    // second bound keeps the index inside the slot array whatever the count says.
    if (SubEntitiesComponent* sub = SubEntitiesComponentType::Get(this))
      for (u32 i = 0; i < sub->partEntityCount && i < SubEntitiesComponent::kSlots; ++i)
        if (EngineEntity* e = EntityIdTable::Get(sub->partEntities[i]); e && e->IsA(AnimatedEntity::s_class))
          static_cast<AnimatedEntity*>(e)->SetPlaybackRate(speed);
  }
  // A gun that switches modes with one-shot sounds turns its barrels with the mode's activity in mode
  // 0 (mode 1 plays it once per shot).
  if (m_altModeSwitching && m_altMode == 0 && m_altShotOnceSound) {
    const bool resting = m_spin.state == kSpinStopped || m_spin.state == kSpinUp || m_spin.state == kSpinDown;
    SetActivityIfChanged(resting ? kActivityIdle : AltModeActivity(), true);
    return;
  }
  // The weapon's usual choice: its cool-down sequence while overheated, timed to end as the heat
  // clears, else idle (at rate 1) once nothing else runs.
  if (BaseActivity()) {
    if (IsOverheated() && HasSequenceForActivity(kCooldown)) {
      SetActivityIfChanged(kCooldown, true);
      // Worked out again on each think from the heat that is left, so the rate follows the
      // cooling.
      SetPlaybackRate(MiniGunCooldownPlaybackRate(GetActivityDuration(kCooldown) * PlaybackRate(), Heat().heat,
                                                  Heat().CoolRate()));
      return;
    }
    // A running activity is left to finish, so idle does not cut a shot short. The rate goes back
    // to 1 because a cool-down or an accelerated shot may have left another.
    if (CurrentActivity() == kActivityNone || IsActivityFinished()) {
      SetPlaybackRate(1.0f);
      SetActivityIfChanged(kActivityIdle, true);
    }
    return;
  }
  // Otherwise the barrels turn with the gun's own FIRE while it spins.
  SetActivityIfChanged(m_spin.state != kSpinStopped ? kFire : kActivityIdle, true);
}

void MiniGun::PlayShotAnimation(const WeaponShotEffects& d) {
  if (BaseActivity()) Weapon::PlayShotAnimation(d);
  // Mode 1 with one-shot sounds: each shot plays the mode's activity once.
  if (m_altMode == 1 && m_altModeSwitching && m_altShotOnceSound) StartActivity(AltModeActivity(), false);
  // Tested after the starts above, since they can change the current activity; when ACT_FIRE1 is
  // playing its rate is left alone.
  if (!m_animAcceleration || CurrentActivity() != FireActivity()) return;
  // One FIRE per shot: its length (at the rate it started with) over the interval.
  SetPlaybackRate(MiniGunShotPlaybackRate(GetActivityDuration(FireActivity()), m_shotPeriod, PlaybackRate()));
}

void MiniGun::OnDestroyed(const DamageInfo& killingDamage) {
  m_fireTimer = 0.0f;
  m_spin = MiniGunSpin{};
  m_firing = false;
  // The loops are stopped here directly because they are otherwise only stopped by Think, and only
  // while the gun has a car.
  if (Car* car = OwnerCar(); car && GetWeaponServices().stopPartLoop) {
    GetWeaponServices().stopPartLoop(*car, *this, "minigun_rotating_loop");
    GetWeaponServices().stopPartLoop(*car, *this, "shot_loop_sound");
    GetWeaponServices().stopPartLoop(*car, *this, "fire_mode_sound");
  }
  for (EntityHandle h : m_rotationEffects)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Stop();
  Weapon::OnDestroyed(killingDamage);
}

void MiniGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  // The spin is rounded to the nearest of 256 steps: 0.5 becomes 127.5 and is sent as 128.
  // ReadNetState must take the fields in this same order and width.
  s.WriteU8(static_cast<u8>(std::lround(std::clamp(m_spin.spin, 0.0f, 1.0f) * 255.0f)));
  s.WriteBits(m_spin.state, 3);
  s.WriteBits(m_altMode, 1);
}

bool MiniGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  const u8 spin = s.ReadU8();
  const u32 state = s.ReadBits(3), alt = s.ReadBits(1);
  // The gun's own fields are read into locals and assigned only after both checks, so a bad
  // snapshot leaves spin, state and mode as they were.
  if (s.failed) return false;
  // Three bits can also carry 6 and 7, which are no spin states.
  if (state > kSpinDown) {
    CORE_LOG(LOG_WARNING, "MiniGun: net state with spin state %u refused.", state);
    s.failed = true;
    return false;
  }
  // 255 comes back as exactly 1.0, which the full-spin test in OneShotSound needs on a replica.
  m_spin.spin = static_cast<f32>(spin) * (1.0f / 255.0f);
  m_spin.state = static_cast<u8>(state);
  m_altMode = static_cast<u8>(alt);
  // The firing flag is not sent; a replica derives it from the state because UpdateFiring does not
  // run there.
  m_firing = state == kSpinFiringUp || state == kSpinFiringFull;
  return true;
}
