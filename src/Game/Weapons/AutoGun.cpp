/*
 * Drives an automatic gun or flamethrower one think at a time, from trigger to shots, stream
 * effects, sounds and animation. The authority's firing step sets the firing flag and spends
 * ammunition; a replica takes that flag and the refill progress from the snapshot instead. The
 * remaining steps run on both sides and read the flag, so effects and sounds follow it without
 * being sent. Within a think the order matters: firing first, then the perk variant, the stream's
 * timing, the ray, and the effects that use all of these. The free functions at the top hold the
 * arithmetic and keep no state.
 */
#include "Game/Weapons/AutoGun.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/Activities.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(AutoGun, Weapon, "AutoGun");

AutoGun* AsAutoGun(EngineEntity* entity) {
  return entity && entity->IsA(AutoGun::s_class) ? static_cast<AutoGun*>(entity) : nullptr;
}

f32 AutoGunFireRate(f32 rate, f32 secondRate, f32 heatRatio, f32 lower, f32 upper) {
  // The negated comparisons also turn away a NaN, and the second one keeps the division below from
  // a zero span. With a rate of 600, a second rate of 300 and bounds 0.5 and 1.0, a ratio of 0.75
  // gives f = 0.5 and a rate of 450.
  if (!(heatRatio >= lower) || !(lower < upper)) return rate;
  const f32 f = std::clamp((heatRatio - lower) / (upper - lower), 0.0f, 1.0f);
  return f * (secondRate - rate) + rate;
}

i32 AutoGunIdleFrame(bool refilling, u32 clipCapacity, u32 shotsLeft) {
  if (refilling) return 0;
  if (clipCapacity == 0) return -1;
  // A clip of 30 with 12 shots left stands at frame 18. A count above the capacity falls back to
  // frame 0, so the unsigned subtraction cannot wrap.
  return shotsLeft > 0 && shotsLeft <= clipCapacity ? static_cast<i32>(clipCapacity - shotsLeft) : 0;
}

f32 AutoGunLoopHeat(f32 heatRatio, f32 lower, f32 upper, bool overheated) {
  if (overheated || !(heatRatio >= lower) || !(lower < upper)) return 0.0f;
  return std::clamp((heatRatio - lower) / (upper - lower), 0.0f, 1.0f);
}

bool AutoGunPerkVariant(bool flamethrower, const Weapon& gun, const Car* car, f64 now) {
  const PerkDef* own = gun.Perk();
  // The gun's own perk is tested first and needs neither a car nor a flamethrower.
  if (own && own->mechanics == PerkMechanic::N_IN_A_ROW && now < gun.PerkUntil()) return true;
  if (!flamethrower || !car || !car->perk.def) return false;
  const PerkMechanic m = car->perk.def->mechanics;
  return (m == PerkMechanic::FIRE_GOD && now < car->perk.timer) || (m == PerkMechanic::LONG_RANGE && car->perk.active);
}

f32 AutoGunStreamLength(bool hit, f32 distance, f32 rayLength) {
  return hit && rayLength > 0.0f ? distance / rayLength : 1.0f;
}

namespace {
f32 KeyFloat(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d && d->IsTable()) d->GetFloat(key, v);
  // A NaN or infinite table value gives way to the fallback, so it does not reach the timers and
  // ratios.
  return std::isfinite(v) ? v : fallback;
}
u32 KeyName(const ScriptTable* d, const char* key, const char* fallback) {
  String text;
  const char* t = fallback;
  // A key that is present but empty replaces the fallback and yields 0, which means no effect. The
  // pointer looks into the local string, so the name is interned before returning.
  if (d && d->IsTable() && d->GetString(key, text)) t = text.c_str();
  return t && *t ? NameTable::Intern(StringView(t)) : 0;
}
constexpr u32 kStreamRayQuery = 0x1010fu;

}  // namespace

void AutoGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  String plain;
  const bool hasPlain = d && d->IsTable() && d->GetString("shot2_effect", plain);
  m_shot2Effect = KeyName(d, "shot2_effect", "");
  // Without its own key the perk variant takes the plain effect's name, and below the plain hold
  // time, which is why the plain values are read first.
  m_perkShot2Effect = KeyName(d, "perk_shot2_effect", hasPlain ? plain.c_str() : "");
  m_shot2Time = KeyFloat(d, "shot2_effect_time", 0.0f);
  m_perkShot2Time = KeyFloat(d, "perk_shot2_effect_time", m_shot2Time);
  m_rayLength = KeyFloat(d, "raycast_length", 10.0f);
  m_heatLower = KeyFloat(d, "fire_rate_heat_min", 0.0f);
  m_heatUpper = KeyFloat(d, "fire_rate_heat_max", 0.0f);
  if (d && d->IsTable()) {
    d->GetBool("lock_control_on_overheat", m_lockControlOnOverheat);
    d->GetBool("is_flamethrower", m_flamethrower);
  }
  // Reads the heat bounds, so it has to follow them.
  UpdateFireInterval();
}

void AutoGun::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Weapon::Precache(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  for (const char* key : {"shot2_effect", "perk_shot2_effect"}) {
    const char* name = nullptr;
    if (t->GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
  }
}

f32 AutoGun::UpdateFireInterval() {
  const f32 maxHeat = GetMaxHeat();
  const f32 ratio = maxHeat > 0.0f ? GetHeat() / maxHeat : 0.0f;
  const f32 rate = AutoGunFireRate(m_params.fireRate, m_params.slowFireRate, ratio, m_heatLower, m_heatUpper);
  const f32 effective = CarFireRateFactor() * GetFireRateMultiplier() * rate;
  // 600 shots a minute give 0.1 s between shots. A zero or non-finite rate leaves the previous
  // period in place, although that rate is still returned.
  if (effective > 0.0f && std::isfinite(effective)) m_shotPeriod = 60.0f / effective;
  return effective;
}

bool AutoGun::Able() {
  return OwnerCar() && HasAmmo() && !IsOverheated() && !IsPartBlocked() && !IsFireRestricted();
}

void AutoGun::UpdateFiring(f32 dt) {
  const bool trigger = OwnerCar() && FireRequested();
  m_firing = trigger && Able();
  // The timer is stepped on idle thinks too, with the flag false, so this call must not be skipped
  // when the trigger is up.
  if (!AutomaticFireTimerStep(m_fireTimer, m_firing, dt, m_shotPeriod)) return;
  if (!m_ammo.Consume()) return;
  // All barrels at once, or the current one and then the next.
  if (m_params.launchFromAllBarrels) m_fireBone = WeaponShotEffects::kAllBarrels;
  // The barrel index moves on only after the shot: two barrels go 0, 1, 0. The empty test guards
  // the modulo against a zero divisor.
  Fire(0, 0, 1);
  if (!m_params.launchFromAllBarrels && !m_fireBones.Empty())
    m_fireBone = static_cast<u8>((m_fireBone + 1u) % m_fireBones.Size());
}

void AutoGun::UpdateStreamTiming(f64 now) {
  const f32 hold = m_lastVariant ? m_perkShot2Time : m_shot2Time;
  // Only the think in which firing starts sets the hold, and only once the previous one has run
  // out. With a hold of 0.5 s, a start at 10.0 holds until 10.5, and a second start at 10.2 leaves
  // that unchanged.
  if (m_firing && !m_wasFiring && now >= m_effectHoldTime) m_effectHoldTime = now + hold;
  if (m_flamethrower && !m_firing && m_wasFiring) m_lingerEnd = now + kLinger;
  if (m_firing) m_shotTailPending = true;
  // Must stay last: the tests above find starts and stops by comparing with the previous think's
  // flag.
  m_wasFiring = m_firing;
}

f32 AutoGun::CastStreamRay(f64 now) {
  // A result of -1 tells UpdateStreamEffects to leave the length parameter as it was.
  if (!m_flamethrower || (!m_firing && now >= m_lingerEnd) || now < m_nextRayTime) return -1.0f;
  const u32 effect = m_lastVariant ? m_perkShot2Effect : m_shot2Effect;
  if (effect == 0) return -1.0f;
  m_nextRayTime = now + kRayPeriod;
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  // With no physics world or no barrel to cast from, the stream is shown at full length.
  if (!queries || m_fireBones.Empty()) return 1.0f;
  const Matrix4 m = BoneWorldMatrix(m_fireBones[0].bone);
  const Vec3 from = m.Translation();
  // The muzzle bone points along its negative Z axis.
  const Vec3 ahead = m.TransformVector(Vec3(0, 0, -1)).Normalized();
  WeaponTargeting::CarTreeTraceFilter filter(OwnerCar());
  TraceHit hit;
  Physics::TraceLine(hit, *queries, from, from + ahead * m_rayLength, &filter, kStreamRayQuery, m_layerMask);
  return AutoGunStreamLength(hit.owner != nullptr || hit.fraction < 1.0f, hit.distance, m_rayLength);
}

void AutoGun::UpdateStreamEffects(f64 now, f32 rayParam) {
  if (m_streamEffects.Size() != m_fireBones.Size()) m_streamEffects.Resize(m_fireBones.Size(), kNoEntityHandle);
  const bool variant = m_lastVariant;
  const u32 effectId = variant ? m_perkShot2Effect : m_shot2Effect;
  for (u32 i = 0; i < m_streamEffects.Size(); ++i) {
    EntityHandle& h = m_streamEffects[i];
    EffectEntity* e = EffectEntity::FromHandle(h);
    if (m_firing && effectId != 0) {
      // A running effect belongs to the other variant, so it is stopped and its handle is
      // overwritten by the new one below.
      if (e && m_effectVariant != variant) {
        e->Restart(false);
        e->Stop();
        e = nullptr;
      }
      if (!e) {
        const i32 bone = m_fireBones[i].effectBone >= 0 ? m_fireBones[i].effectBone : m_fireBones[i].bone;
        e = CreateEffectFromDefKey(variant ? "perk_shot2_effect" : "shot2_effect", false, bone < 0 ? 0 : bone);
        // The perk name may have been borrowed from the plain key at spawn. The perk key is then
        // absent from the definition, and the effect is made from the plain key.
        if (!e && variant) e = CreateEffectFromDefKey("shot2_effect", false, bone < 0 ? 0 : bone);
        h = e ? e->Handle() : kNoEntityHandle;
      } else if (!e->IsPlaying()) {
        e->Restart(false);
        if (m_flamethrower) e->SetUserParam(1, 1.0f);
      }
      if (e && rayParam >= 0.0f) e->SetUserParam(2, rayParam);
      continue;
    }
    if (!e) continue;
    const f64 linger = m_lingerEnd - now;
    if (linger > 0.0) {
      // Scales the 0.2 s linger to 1..0: with 0.1 s left the parameter is 0.5. This branch comes
      // before the hold test, so an effect ends only when both times are over.
      e->SetUserParam(1, static_cast<f32>(linger * 5.0));
      if (rayParam >= 0.0f) e->SetUserParam(2, rayParam);
    } else if (now >= m_effectHoldTime) {
      e->Stop();
      h = kNoEntityHandle;
    }
  }
  // Updated after the loop so that each barrel is compared with the same earlier variant.
  m_effectVariant = variant;
}

void AutoGun::Think() {
  Weapon::Think();
  const f64 now = g_FrameTimer.gameTime;
  // A replica skips this and keeps the flag ReadNetState gave it.
  if (!IsReplica()) UpdateFiring(g_FrameTimer.gameDelta);
  UpdateReloadSound();
  UpdateAnimation();
  const bool previousVariant = m_lastVariant;
  m_lastVariant = AutoGunPerkVariant(m_flamethrower, *this, OwnerCar(), now);
  // Sets the linger end that the ray and the fade on the next line depend on.
  UpdateStreamTiming(now);
  UpdateStreamEffects(now, CastStreamRay(now));
  // The firing loop follows the firing flag on every side (not while the car's parking brake is forced
  // or the gun is wrecked), started again for a new variant; the tail plays once firing stops.
  Car* car = OwnerCar();
  WeaponServices& s = GetWeaponServices();
  if (car && m_firing && !car->m_parkingBrakeForced && !(m_stateFlags & ENTITY_DEAD)) {
    // The old loop is stopped before the new variant's is started below.
    if (m_lastVariant != previousVariant && s.stopPartLoop) s.stopPartLoop(*car, *this, "shot_grain_sound");
    // The loop carries the variant and the heat share between the fire rate's bounds.
    const f32 maxHeat = GetMaxHeat();
    const f32 heat = AutoGunLoopHeat(maxHeat > 0.0f ? GetHeat() / maxHeat : 0.0f, m_heatLower, m_heatUpper, IsOverheated());
    if (s.playVariantLoop)
      s.playVariantLoop(*car, *this, "shot_grain_sound", m_lastVariant, heat);
    else if (s.playPartLoop)
      s.playPartLoop(*car, *this, "shot_grain_sound");
  } else if (car && s.stopPartLoop) {
    s.stopPartLoop(*car, *this, "shot_grain_sound");
  }
  if (!m_firing && m_shotTailPending) {
    if (car && s.playPartSound) s.playPartSound(*car, *this, "shot_tail_sound");
    // Cleared even when nothing could be played, so a stop does not leave a late tail behind.
    m_shotTailPending = false;
  }
}

f32 AutoGun::RefillRemaining() const {
  if (!IsRefilling()) return 0.0f;
  // The progress is used as the share still to go: 0.25 of a 4 s refill leaves 1 s.
  const f32 left = GetRefillProgress() * Ammo().currentRefillDuration;
  return std::isfinite(left) && left > 0.0f ? left : 0.0f;
}

void AutoGun::UpdateAnimation() {
  static const EActivity kReload = FindActivity(StringView("RELOAD"));
  static const EActivity kFireLast = FindActivity(StringView("FIRE_LAST"));
  constexpr EActivity kForceRefillActivity = 38;
  const EActivity current = CurrentActivity();
  const bool done = current == kActivityNone || IsActivityFinished();
  if (HasSequenceForActivity(kReload) && HasSequenceForActivity(kActivityClose)) {
    Car* car = OwnerCar();
    WeaponServices& s = GetWeaponServices();
    const bool emptied = current == kFireLast || current == kForceRefillActivity;
    if (emptied && car && s.playPartLoop) s.playPartLoop(*car, *this, "autogun_reload_clip_rotating_loop");
    // The clip closes so that CLOSE ends with the refill, at the rate it plays now.
    if (current == kReload && RefillRemaining() <= GetActivityDuration(kActivityClose)) {
      StartActivity(kActivityClose, false);
      if (car && s.stopPartLoop) s.stopPartLoop(*car, *this, "autogun_reload_clip_rotating_loop");
      return;
    }
    if (done) {
      if (emptied) EjectAllShells();
      // A CLOSE that finishes slightly before the refill goes to IDLE instead of starting RELOAD
      // again.
      if (IsRefilling() && current != kActivityClose)
        StartActivity(kReload, false);
      else
        SetActivityIfChanged(kActivityIdle, true);
    }
    // A frame-controlled IDLE shows the clip: how many of it are spent (none while it refills; a gun
    // without a clip lets the sequence run).
    if (CurrentActivity() == kActivityIdle && IsCurrentSequenceFrameControlled())
      SetCurrentSequenceFrame(static_cast<f32>(AutoGunIdleFrame(IsRefilling(), Ammo().clipCapacity, Ammo().clip)));
    return;
  }
  if (m_lockControlOnOverheat) {
    const EActivity wanted = IsOverheated() ? kActivityClose : kActivityIdle;
    // Started only on a change, so the pose is not restarted each think.
    if (current != wanted) StartActivity(wanted, false);
    return;
  }
  if (done) SetActivityIfChanged(kActivityIdle, true);
}

void AutoGun::OnDestroyed(const DamageInfo& killingDamage) {
  m_firing = m_wasFiring = false;
  m_fireTimer = 0.0f;
  if (Car* car = OwnerCar(); car && GetWeaponServices().stopPartLoop) {
    GetWeaponServices().stopPartLoop(*car, *this, "shot_grain_sound");
    GetWeaponServices().stopPartLoop(*car, *this, "autogun_reload_clip_rotating_loop");
  }
  for (EntityHandle& h : m_streamEffects) {
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Remove();
    // Clearing the handle means a second call finds no effect to remove.
    h = kNoEntityHandle;
  }
  Weapon::OnDestroyed(killingDamage);
}

void AutoGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  s.WriteBool(m_firing);
  const f32 p = std::clamp(GetRefillProgress(), 0.0f, 1.0f);
  // Half progress is sent as 128 and read back as about 0.502. The clamp keeps the value within
  // the byte, and the field order must match ReadNetState.
  s.WriteU8(static_cast<u8>(std::lround(p * 255.0f)));
}

bool AutoGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  // Both fields go into locals first, so a failed read leaves the flag and the progress unchanged.
  const bool firing = s.ReadBool();
  const u8 progress = s.ReadU8();
  if (s.failed) return false;
  m_firing = firing;
  m_ammo.refillProgress = static_cast<f32>(progress) * (1.0f / 255.0f);
  return true;
}
