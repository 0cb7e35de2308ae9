/*
 * Runs a gun that aims and fires by itself. On the authority a think picks a candidate and turns
 * it into a lock, runs the base weapon think, checks the lock for range and sight, then lets a
 * countdown release the shots. m_candidate is the enemy the search or the AI picks now, m_locked
 * the one being shot at, and a running charge sits between them in m_locking and m_lockEnd. A
 * replica skips those steps and takes flags and references from the net state. Effects and sounds
 * come last on both, driven by changes in the flags.
 */
#include "Game/Weapons/SmartMachineGun.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(SmartMachineGun, Weapon, "SmartMachineGun");

namespace {
f32 Float(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d) d->GetFloat(key, v);
  return v;
}
bool Bool(const ScriptTable* d, const char* key, bool fallback) {
  bool v = fallback;
  if (d) d->GetBool(key, v);
  return v;
}
}  // namespace

SmartMachineGun::SmartMachineGun() { SetClass(&s_class); }

SmartMachineGun* AsSmartMachineGun(EngineEntity* entity) {
  return entity && entity->IsA(SmartMachineGun::s_class) ? static_cast<SmartMachineGun*>(entity) : nullptr;
}

void SmartMachineGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  const f32 r = Float(d, "lock_radius", 3.0f);
  // Kept squared because the search compares squared distances from the aim ray: 3 m gives 9.
  m_lockRadiusSquared = r * r * 1.0f;
  m_forgetTime = Float(d, "forget_target_time", 0.0f);
  m_lockingTime = std::max(Float(d, "charging_time", 0.0f), 0.0f);
  // A zero locking time also turns the hold charge off, so the timed path in ChooseTarget runs
  // only with a positive time.
  m_holdCharge = m_lockingTime != 0.0f && Bool(d, "charging_need_hold", false);
  m_shot2Time = std::max(Float(d, "shot2_effect_time", 0.0f), 0.0f);
  const char* shot2 = nullptr;
  m_hasShot2 = d && d->GetString("shot2_effect", shot2) && shot2 && *shot2;
  m_shot2Effects.Clear();
  for (u32 i = 0; i < m_fireBones.Size(); ++i) m_shot2Effects.PushBack(kNoEntityHandle);
  StartActivity(static_cast<EActivity>(1), true);
}

void SmartMachineGun::UpdateEffectsAndSounds() {
  const f64 now = g_FrameTimer.gameTime;
  // A burst opens a new window only once the last has run out: with a time of 2 s, a burst at 10 s
  // sets the end to 12, and another at 11 s leaves it there.
  if (!m_wasFiringEffects && m_firing && now >= m_shot2WindowEnd) m_shot2WindowEnd = now + m_shot2Time;
  m_wasFiringEffects = m_firing;
  if (m_firing && m_hasShot2) {
    for (u32 i = 0; i < m_shot2Effects.Size() && i < m_fireBones.Size(); ++i) {
      EffectEntity* e = EffectEntity::FromHandle(m_shot2Effects[i]);
      if (!e) {
        // A failed creation is tried again next frame.
        const FireBone& b = m_fireBones[i];
        e = CreateEffectFromDefKey("shot2_effect", false, b.effectBone >= 0 ? b.effectBone : std::max(b.bone, 0));
        if (e) e->Play();
        m_shot2Effects[i] = e ? e->Handle() : kNoEntityHandle;
      } else if (!e->IsPlaying()) {
        e->Play();
      }
    }
  } else if (!m_firing && now >= m_shot2WindowEnd) {
    // Firing that stops inside the window takes neither branch, so the effects play on until it
    // ends. Clearing the handles makes the next burst create new effects.
    for (EntityHandle& h : m_shot2Effects) {
      if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Stop();
      h = kNoEntityHandle;
    }
  }
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (car && m_wasFiringTail && !m_firing && s.playPartSound) s.playPartSound(*car, *this, "shot_tail_sound");
  m_wasFiringTail = m_firing;
  // The idle activity stays: started when nothing runs, restarted once another has ended.
  const EActivity idle = static_cast<EActivity>(1);
  if (CurrentActivity() == static_cast<EActivity>(0) || (IsActivityFinished() && CurrentActivity() != idle))
    StartActivity(idle, true);
  if (!car || IsRemoved()) return;
  const bool soundOff = s.sawSoundsSuppressed && s.sawSoundsSuppressed(*car);
  const bool shotLoop = m_firing && !soundOff;
  // Comparing with the remembered state starts or stops the loop once per change; a car whose
  // sounds become suppressed in mid-burst counts as a change too.
  if (shotLoop != m_shotLoopPlaying) {
    if (shotLoop && s.playPartLoop) s.playPartLoop(*car, *this, "shot_loop_sound");
    if (!shotLoop && s.stopPartLoop) s.stopPartLoop(*car, *this, "shot_loop_sound");
    m_shotLoopPlaying = shotLoop;
  }
  if (IsLocalPlayerCar(car)) {
    const bool chargeLoop = m_locking && !soundOff;
    if (chargeLoop != m_chargeLoopPlaying) {
      if (chargeLoop && s.playPartLoop) s.playPartLoop(*car, *this, "charge_loop_sound");
      if (!chargeLoop && s.stopPartLoop) s.stopPartLoop(*car, *this, "charge_loop_sound");
      m_chargeLoopPlaying = chargeLoop;
    }
    const EngineEntity* locked = GetLockedTarget();
    if (m_lockWasRunning && !m_locking && !m_relockedSame && locked && WeaponTargeting::SameRef(m_locked, m_candidate) &&
        !soundOff && s.playPartSound)
      s.playPartSound(*car, *this, "charge_end_sound");
  }
  // Updated after the sound test above, which needs last frame's value to see that a charge has
  // just ended.
  m_lockWasRunning = m_locking;
}

bool SmartMachineGun::Seen(EngineEntity& e) const {
  const Car* car = OwnerCar();
  return car && WeaponTargeting::IsSeen(*car, e);
}

EngineEntity* SmartMachineGun::SearchTarget(const Vec3& o, const Vec3& u) const {
  EngineEntity* best = nullptr;
  f32 w = m_lockRadiusSquared;
  const f32 range2 = m_params.maxRange * m_params.maxRange;
  const EngineEntity* candidate = GetCandidateTarget();
  for (u32 i = 0, n = WeaponTargeting::Count(*this); i < n; ++i) {
    EngineEntity* e = WeaponTargeting::At(*this, i);
    if (!WeaponTargeting::IsCandidate(e, m_layerMask) || !WeaponTargeting::IsEnemyOfGroup(RelationshipGroup(), e)) continue;
    const Vec3 d = e->GetTransform().position - o;
    const f32 D = d.LengthSq();
    // Skips an enemy exactly at the origin, where the division below would fail.
    if (!(D > 0.0f)) continue;
    const f32 c = Dot(u, d) / std::sqrt(D);
    if (c < 0.0f || D > range2) continue;
    // Squared distance from the aim ray, as sine squared times squared range. An enemy 50 m away
    // and 2 m off the ray gives 4, inside a limit of 9.
    const f32 K = (1.0f - c * c) * D;
    // 2.25 is 1.5 squared, so a limit of 9 lets the charging candidate stray to 20.25, or 4.5 m.
    // The limit is the current w, which nearer enemies met earlier in the list have already
    // lowered. The sight test stands last, so it runs only for an enemy that passes on distance.
    if (e == candidate && m_locking && K < 2.25f * w && Seen(*e)) return e;
    if (K < w && Seen(*e)) {
      best = e;
      w = K;
    }
  }
  return best;
}

void SmartMachineGun::ChooseTarget() {
  Car* car = OwnerCar();
  if (!car) return;
  // The car presses the trigger; a press on a candidate asks for the lock.
  if (m_trigger && !m_triggerWas) OnTriggerPressed();
  // The press above is judged against the candidate of the previous choice, since m_candidate is
  // replaced further down.
  m_triggerWas = m_trigger;
  EngineEntity* p;
  if (IsAiDriven()) {
    // The weapon AI's choice, kept while it stays a valid enemy.
    p = Game::ResolveEntityReference(m_aiChoice);
    if (!p || !WeaponTargeting::IsCandidate(p, m_layerMask) || !WeaponTargeting::AreEnemies(this, p)) {
      p = FindAiTarget(*car);
      m_aiChoice = p ? Game::MakeEntityReference(p) : Game::kNoEntityReference;
    }
  } else {
    Vec3 o = GetEyePosition();
    const Vec3 a = car->GetAimPoint(false);
    const Vec3 ao = a - o;
    Vec3 u = ao.LengthSq() > 1e-12f ? ao.Normalized() : Vec3();
    ReplaceByViewRay(car, &o, &u);
    p = SearchTarget(o, u);
  }
  const Game::EntityReference next = p && !p->IsRemoved() ? Game::MakeEntityReference(p) : Game::kNoEntityReference;
  const bool changed = !WeaponTargeting::SameRef(next, m_candidate);
  m_candidate = next;
  bool held;
  // An AI counts as holding fire while it has a target. A player's request lasts from the press
  // until the lock is made, the charge fails or the trigger is released.
  if (IsAiDriven()) {
    held = p != nullptr;
  } else {
    if (!m_trigger) m_lockRequested = false;
    held = m_lockRequested;
  }
  const bool ok = held && p && WeaponTargeting::AreEnemies(this, p);
  // Without a hold charge the lock is immediate and uses up the request, so a player needs a new
  // press to move it to another enemy.
  if (!m_holdCharge) {
    if (ok) {
      m_lockRequested = false;
      m_locked = next;
      m_forgetDeadline = 0.0;
    }
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  const bool able = HasAmmo() && !IsOverheated();
  // A new candidate restarts the charge in full. One that is already locked starts none, but if
  // the aim returns to it during a charge for another enemy, the running time is kept.
  if (ok && able && GetLockedTarget() != p && (!m_locking || changed)) {
    m_locking = true;
    m_lockEnd = now + m_lockingTime;
  }
  // Losing the candidate, the trigger, the ammo or the cooling ends the charge and its request.
  // m_locked is left alone, so an earlier lock survives a failed charge.
  if (!m_locking || !ok || !able) {
    m_locking = false;
    m_lockRequested = false;
    return;
  }
  if (now < m_lockEnd) return;
  m_locking = false;
  m_lockRequested = false;
  // Must be read before m_locked is overwritten. It is true when the aim came back to the locked
  // enemy during a charge, and it mutes the end sound.
  m_relockedSame = GetLockedTarget() == p;
  m_locked = next;
  m_forgetDeadline = 0.0;
}

bool SmartMachineGun::CanShoot() const {
  return m_onTarget && HasAmmo() && !IsOverheated() && GetLockedTarget() && !m_locking;
}

void SmartMachineGun::ShootStep(f32 dt) {
  if (!CanShoot() || IsFireRestricted()) {
    m_firing = false;
  } else {
    m_firing = true;
    // Adding the period instead of setting it keeps the average rate: with a period of 0.1 and a
    // dt of 0.04, a countdown of 0.02 fires and ends at 0.08. At most one call to Fire is made per
    // think, and the clamp below drops whatever a long frame leaves over.
    if (m_shotCountdown - dt <= 0.0f) {
      Fire(0, 0, GetBurstSize(0));
      m_shotCountdown += m_shotPeriod;
      if (!m_fireBones.Empty()) m_fireBone = static_cast<u8>((m_fireBone + 1u) % m_fireBones.Size());
      const ScriptTable* d = m_def ? m_def->scriptTable : nullptr;
      if (Bool(d, "detach_after_activation", false) && GetWeaponServices().detachFromCar)
        GetWeaponServices().detachFromCar(*this);
    }
  }
  m_shotCountdown = std::max(m_shotCountdown - dt, 0.0f);
}

// Leaves the candidate and a running charge untouched; only the finished lock and its sight state
// go.
void SmartMachineGun::DropLock() {
  m_onTarget = false;
  m_locked = Game::kNoEntityReference;
  m_forgetDeadline = 0.0;
}

void SmartMachineGun::AiFireStep() {
  const Car* car = OwnerCar();
  EngineEntity* t = GetLockedTarget();
  if (!car || !t) {
    DropLock();
    return;
  }
  // A target out of range or no longer a valid enemy is dropped at once; the forget time covers
  // only lost sight.
  const f32 range2 = m_params.maxRange * m_params.maxRange;
  if (WeaponTargeting::IsCandidate(t, m_layerMask) && WeaponTargeting::AreEnemies(this, t) &&
      (t->GetTransform().position - GetEyePosition()).LengthSq() <= range2) {
    if (Seen(*t)) {
      // The AI aim solution turns the turret to it (the car AI's aim completes the on-target test).
      SetAiAimPoint(t->GetTransform().position);
      m_onTarget = true;
      m_forgetDeadline = 0.0;
      return;
    }
    const f64 now = g_FrameTimer.gameTime;
    // Zero means no deadline is running, so the time is set once per loss of sight. With a forget
    // time of 2 s, sight lost at 30 s drops the lock at 32 unless the target is seen before. Until
    // then m_onTarget keeps its last value, so the gun may go on firing.
    if (m_forgetDeadline == 0.0) m_forgetDeadline = now + m_forgetTime;
    if (now < m_forgetDeadline) return;
  }
  DropLock();
}

bool SmartMachineGun::OnTriggerPressed() {
  if (IsAiDriven() || !GetCandidateTarget()) return false;
  m_lockRequested = true;
  return true;
}

f32 SmartMachineGun::GetRemainingChargeFraction() const {
  if (m_lockingTime == 0.0f) return 1.0f;
  // Falls from 1 to 0 over the charge: with a time of 1.5 s and 0.5 s left it is a third. The
  // early return above keeps a zero time out of the division.
  return static_cast<f32>(std::max(m_lockEnd - g_FrameTimer.gameTime, 0.0)) / m_lockingTime;
}

void SmartMachineGun::UpdateAimPoint() {
  if (m_holdCharge)
    if (EngineEntity* t = GetLockedTarget()) {
      SetAiAimPoint(t->GetTransform().position);
      m_acceptedAimPoint = t->GetTransform().position;
      return;
    }
  Weapon::UpdateAimPoint();
}

void SmartMachineGun::Think() {
  // Choosing comes before the base think, so that the base already works with this frame's lock.
  if (!IsReplica()) ChooseTarget();
  Weapon::Think();
  if (!IsReplica()) {
    // The weapon's think ran the lock's AI step when the AI drives the gun or the lock resolves.
    if (!(IsAiDriven() || UsesAiAim())) AiFireStep();
    // Shooting follows the sight check, because CanShoot relies on the m_onTarget it has just set
    // or cleared.
    ShootStep(g_FrameTimer.gameDelta);
  }
  UpdateEffectsAndSounds();
}

void SmartMachineGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  // ReadNetState must take these five values in the same order and types.
  s.WriteBool(m_firing);
  s.WriteBool(m_locking);
  s.WriteFloat(static_cast<f32>(m_lockEnd));
  s.WriteVarUInt32(WeaponTargeting::WireId(m_locked));
  s.WriteVarUInt32(WeaponTargeting::WireId(m_candidate));
}

bool SmartMachineGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  const bool firing = s.ReadBool(), locking = s.ReadBool();
  const f32 end = s.ReadFloat();
  const u32 locked = s.ReadVarUInt32(), candidate = s.ReadVarUInt32();
  if (s.failed) return false;
  if (!std::isfinite(end) || locked >= 0x80000000u || candidate >= 0x80000000u) {
    CORE_LOG(LOG_WARNING, "SmartMachineGun: net state with a non-finite lock end or a bad id refused.");
    s.failed = true;
    return false;
  }
  // Assigned only after the whole record has passed its checks, so a refused one leaves these
  // fields as they were.
  m_firing = firing;
  m_locking = locking;
  m_lockEnd = CarNet::LocalTime(end, context.serverTime, g_FrameTimer.gameTime);
  const u32 serial = GameRpcManager::LevelSerial();
  // Wire ids are one higher than the local number: 5 becomes 4, and 0 becomes -1.
  m_locked = {0, serial, static_cast<i32>(locked - 1u)};
  m_candidate = {0, serial, static_cast<i32>(candidate - 1u)};
  return true;
}

void SmartMachineGun::OnDestroyed(const DamageInfo& killingDamage) {
  ResetAi();
  m_onTarget = false;
  m_locking = false;
  m_locked = Game::kNoEntityReference;
  m_forgetDeadline = 0.0;
  m_shotLoopPlaying = m_chargeLoopPlaying = false;
  // Both loops are stopped whether or not they were playing, before the base class handles the
  // destruction.
  if (Car* car = OwnerCar())
    if (GetWeaponServices().stopPartLoop) {
      GetWeaponServices().stopPartLoop(*car, *this, "shot_loop_sound");
      GetWeaponServices().stopPartLoop(*car, *this, "charge_loop_sound");
    }
  Weapon::OnDestroyed(killingDamage);
}
