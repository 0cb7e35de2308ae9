/*
 * Runs a continuous beam weapon that charges, fires, deals damage by elapsed time and shows its
 * effects. Think drives each frame: on the authority UpdateFiring steps the charge, traces the
 * beam and applies damage, while a replica takes the beam state from ReadNetState. Both then add
 * heat, redraw the beam and set sounds and activity from `m_charge.state`. TraceBeam refills
 * `m_beamHits`, which the damage, breakable and effect steps read right after it, so a new trace
 * must not slip in between.
 */
#include "Game/Weapons/LaserGun.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/MultiHitRays.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(LaserGun, Weapon, "LaserGun");

LaserGun* AsLaserGun(EngineEntity* entity) {
  return entity && entity->IsA(LaserGun::s_class) ? static_cast<LaserGun*>(entity) : nullptr;
}

// Moves the charge linearly and derives the state from it. It does not produce kBeamFiring:
// UpdateFiring raises kBeamCharged to that after this call, so firing has to be earned again each
// frame. With an upTime of 0.5 s and a dt of 0.1 s each step adds 0.2, about five frames to full.
void LaserCharge::Step(bool trigger, f32 dt, f32 upTime, f32 downTime) {
  if (!trigger) {
    // A time of zero or less means an instant change and also keeps the division below away from
    // zero.
    if (downTime > 0.0f) {
      charge = std::clamp(charge - dt / downTime, 0.0f, 1.0f);
      state = charge > 0.0f ? kBeamDischarging : kBeamIdle;
    } else {
      charge = 0.0f;
      state = kBeamIdle;
    }
    return;
  }
  if (upTime > 0.0f) {
    charge = std::clamp(charge + dt / upTime, 0.0f, 1.0f);
    state = charge >= 1.0f ? kBeamCharged : kBeamCharging;
  } else {
    charge = 1.0f;
    state = kBeamCharged;
  }
}

// Turns a signed bonus into a factor that stays positive: 0.5 gives 1.5, -0.5 gives 1 / 1.5 =
// 0.67, and -1 gives 0.5 rather than zero. A non-finite bonus counts as none.
f32 LaserPercent(f32 m) {
  if (!std::isfinite(m)) return 1.0f;
  return m > 0.0f ? 1.0f + m : m < 0.0f ? 1.0f / (1.0f - m) : 1.0f;
}

// The first five factors multiply directly and only `modifier` goes through LaserPercent. Since dt
// is a factor, 100 damage per second over 0.02 s gives 2 with all factors at 1. A negative or
// non-finite product becomes 0, which the caller does not send as damage.
f32 LaserDamage(f32 damagePerSecond, f32 dt, f32 breakable, f32 car, f32 perk, f32 support, f32 part, f32 modifier) {
  const f32 v = breakable * car * perk * support * part * LaserPercent(modifier) * damagePerSecond * dt;
  return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

f32 LaserPerkFactor(const PerkDef* perk, f32 value, i32 stacks) {
  if (!perk) return 1.0f;
  f32 counter = 0.0f;
  if (perk->mechanics == PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF && value > 0.0f)
    counter = value;
  else if (perk->mechanics == PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF && stacks > 0)
    counter = static_cast<f32>(stacks);
  else
    return 1.0f;
  const f32 x = counter * perk->perk_damage_mul;
  if (!std::isfinite(x)) return 1.0f;
  return x >= 0.0f ? 1.0f + x : 1.0f / (1.0f - x);
}

namespace {
constexpr u32 kDebugHitColour = 0xffff0000u, kDebugMissColour = 0xffff7777u;
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
constexpr u32 kBeamQuery = 0x20008007u;
constexpr u32 kLaserDamageFlag = 0x400u;



// The third flags byte's bit 0x40: the entity takes damage from friends.
bool AllowsFriendlyFire(const EngineEntity* e) { return e && (e->m_setupFlags & kEntityFriendlyFireResist) != 0; }

// The car an entity belongs to: itself, or the nearest car up its parents.
Car* OwnerCarOf(EngineEntity* e) {
  for (EngineEntity* p = e; p; p = p->Parent())
    if (Car* c = AsCar(p)) return c;
  return nullptr;
}
// The class is read from the owning car, so a hit on an attached part counts like a hit on the car
// itself. An entity without a car gives false.
bool IsLeviathanTarget(EngineEntity* e) {
  const Car* c = OwnerCarOf(e);
  return c && c->m_carClass == 1;
}

// Null or anything that is not a BaseEntity has no relationship group and counts as no friend, so
// the beam does damage such targets.
bool AreFriendsOf(const EngineEntity* a, const EngineEntity* b) {
  if (!a || !b || !a->IsA(BaseEntity::s_class) || !b->IsA(BaseEntity::s_class)) return false;
  return RelationshipTable::Get()->AreGroupsFriends(static_cast<const BaseEntity*>(a)->RelationshipGroup(),
                                                    static_cast<const BaseEntity*>(b)->RelationshipGroup());
}
}  // namespace

void LaserGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  // A key that is absent leaves the member at the value it had before.
  if (d && d->IsTable()) {
    i32 level = m_breakableLevel;
    if (d->GetInt("breakable_damage_level", level)) m_breakableLevel = level;
    f32 rate = 0.0f;
    if (d->GetFloat("calcination_rate", rate) && std::isfinite(rate)) m_calcinationRate = rate;
    const char* impact = nullptr;
    // Without an impact type PlayHitEffects returns at once and no surface loop is chosen.
    if (d->GetString("impact_type", impact) && impact && *impact) {
      // strncpy writes no terminator when the source has 32 or more characters; the zeroed 33rd
      // byte supplies it.
      char kept[33] = {};
      std::strncpy(kept, impact, 32);  // the key is at most 32 characters
      m_impactType = NameTable::Intern(kept);
    }
  }
  // One mechanic at a time may control the emission intensity. When another has been set already
  // it stays in force and the heat request is merely logged as an error.
  if (m_emissionMechanics == kEmissionNone) {
    SetEmissionIntensityMechanics(4);
  } else {
    static const char* const kNames[] = {"UNKNOWN", "COOLDOWN", "REFILL", "FIRE", "HEAT", "CHARGE"};
    const i32 m = m_emissionMechanics;
    CORE_LOG(LOG_ERROR,
             "Weapon.SetEmissionIntensityMechanics(): Can't control animated mock '%s' and '%s', Only one of the "
             "parameters can be 'true'.",
             m >= 1 && m <= 5 ? kNames[m] : kNames[0], "HEAT");
  }
  StartActivity(kActivityIdle, true);
}

// Traces from the first fire bone (or the weapon's position when there is none) toward the aim
// point. `end` is first set to full range and then pulled back to the first hit: with a range of
// 50 and a wall 20 away, the beam ends at 20. Null can mean that nothing was hit or that the hit
// has no owner, so callers check `m_beamHits` to tell a miss.
EngineEntity* LaserGun::TraceBeam(Vec3& muzzle, Vec3& end) {
  muzzle = m_fireBones.Empty() ? GetTransform().position : BoneWorldMatrix(m_fireBones[0].bone).Translation();
  const Vec3 to = GetAimPoint() - muzzle;
  // An aim point on the muzzle has no direction; the zero vector collapses the beam to a point
  // instead of normalizing a zero length.
  const Vec3 dir = to.LengthSq() > 1e-12f ? to.Normalized() : Vec3(0, 0, 0);
  end = muzzle + dir * m_params.maxRange;
  // Cleared before the world is checked, so an early return cannot leave the previous trace's hits
  // behind.
  m_beamHits.Clear();
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return nullptr;
  WeaponTargeting::CarTreeTraceFilter filter(OwnerCar());
  Physics::TraceAll(m_beamHits, *queries, muzzle, end, &filter, kBeamQuery, m_layerMask);
  if (m_beamHits.Empty()) return nullptr;
  end = m_beamHits[0].point;
  return m_beamHits[0].owner;
}

void LaserGun::PlayHitEffects(const TraceHit& hit, const Vec3& dir, bool impactDue) {
  EngineEntity* entity = hit.owner;
  if (!m_impactType || !entity) return;
  HitPresentationServices& present = HitPresentationServices::Get();
  // A struck local player feels the beam, unless it is a friend's.
  if (EngineEntity* local = present.LocalPlayerEntity(); local && !AreFriendsOf(this, entity)) {
    bool mine = false;
    // Walks up the parents, so a hit on something attached to the local player's entity is felt
    // too.
    for (const EngineEntity* p = entity; p && !mine; p = p->Parent()) mine = p == local;
    if (mine) {
      present.Rumble(entity->m_layerMask, 0.2f);
      HapticRequest haptic;
      haptic.kind = 11;
      haptic.layer = m_layerMask;
      haptic.position = hit.point;
      haptic.strength = 1.0f;
      haptic.entity = entity;
      const ScriptTable* d = m_def ? m_def->scriptTable : nullptr;
      const char* vib = nullptr;
      haptic.soundName = d && d->GetString("being_damaged_by_vib", vib) && vib && *vib ? NameTable::Intern(vib) : 0;
      present.Haptic(haptic);
    }
  }
  // Rumble and haptics above run on every call, while the material impact waits for the interval
  // kept by UpdateBeam. A negative index means there is no surface to choose an effect for.
  if (!impactDue || hit.materialIndex < 0) return;
  MaterialImpactRequest impact;
  impact.layer = m_layerMask;
  impact.surfaceIndex = hit.materialIndex;
  impact.position = hit.point;
  impact.normal = hit.normal;
  impact.direction = dir;
  impact.impactType = m_impactType;
  impact.hitEntity = entity;
  present.SpawnMaterialImpactEffect(impact);
}

void LaserGun::KillSurfaceLoop() {
  if (EffectEntity* e = EffectEntity::FromHandle(m_surfaceLoop)) e->Remove();
  m_surfaceLoop = kNoEntityHandle;
  m_surfaceIndex = -1;
  m_surfaceEffect = 0;
}

// Keeps a single looping effect standing at the beam's first hit, moving it while the surface
// stays alike and replacing it when it changes. A null hit is allowed and ends the loop.
void LaserGun::UpdateSurfaceLoop(const TraceHit* hit, const Vec3& dir) {
  WeaponServices& s = GetWeaponServices();
  bool ricochet = false;
  // A non-zero effect implies a non-null hit, which the later dereferences rely on. The normal
  // test that follows is written as a negated comparison so that a NaN length is refused as well.
  const u32 effect = hit && hit->owner && hit->materialIndex >= 0 && m_impactType && s.impactLoopEffect
                         ? s.impactLoopEffect(hit->materialIndex, m_impactType, &ricochet)
                         : 0;
  // A normal that is not of unit length gives no frame to stand the effect on.
  if (!effect || !World() || !(std::fabs(hit->normal.LengthSq() - 1.0f) <= 0.02f) ||
      !MaterialEffects::HitInSight(*World(), hit->point)) {
    KillSurfaceLoop();
    return;
  }
  Transform at = Transform::Identity();
  at.position = hit->point;
  at.rotation = ricochet && dir.LengthSq() > 0.0f ? HitFrameFromReflection(hit->normal, dir)
                                                  : HitFrameFromNormal(hit->normal);
  EffectEntity* loop = EffectEntity::FromHandle(m_surfaceLoop);
  // Either match is enough: two materials sharing one effect keep the same loop, so the beam can
  // cross from one to the other without a restart.
  if (loop && (m_surfaceIndex == hit->materialIndex || m_surfaceEffect == effect)) {
    if (!loop->IsPlaying()) {
      loop->Play();
      loop->SetEmitting(false, 0.0f);
    }
    loop->SetTransform(at);
  } else {
    KillSurfaceLoop();
    if (EffectEntity* e = EffectEntity::Create(*World(), m_layerMask, at)) {
      e->SetEffect(effect);
      e->Play();
      e->SetEmitting(false, 0.0f);
      m_surfaceLoop = e->Handle();
      m_surfaceEffect = effect;
    }
  }
  // Stored even if the creation failed; the handle is then still empty, so the next call tries to
  // create the loop again.
  m_surfaceIndex = hit->materialIndex;
}

// Sums the frames' small amounts into one record per target. A new record is due at time 0, so the
// UpdateCalcination call at the end of the same UpdateFiring handles it at once.
void LaserGun::AddCalcination(EngineEntity* target, f32 amount) {
  if (!target || !std::isfinite(amount)) return;
  for (CalcinationRecord& r : m_calcination)
    if (r.target == target->Handle()) {
      r.amount += amount;
      return;
    }
  m_calcination.PushBack(CalcinationRecord{target->Handle(), 0.0, amount});
}

void LaserGun::UpdateCalcination(f64 now) {
  // The index advances only past records that stay. After a removal the former last record sits at
  // `i` and still has to be looked at.
  for (u32 i = 0; i < m_calcination.Size();) {
    CalcinationRecord& r = m_calcination[i];
    if (now < r.next) {
      ++i;
      continue;
    }
    EngineEntity* target = EntityIdTable::Get(r.target);
    CalcinationComponent* c = target && !target->IsRemoved() ? CalcinationComponentType::Get(target) : nullptr;
    if (r.amount != 0.0f && c) {
      c->Add(r.amount, 5.0f, now);
      // The emptied record is kept for one more period. It enforces the spacing if the beam stays
      // on the target, and is dropped at its next due time if nothing was added.
      r.amount = 0.0f;
      r.next = now + kCalcinationPeriod;
      ++i;
      continue;
    }
    // Nothing to apply, or the target is gone: the record goes (the last takes its place).
    r = m_calcination[m_calcination.Size() - 1];
    m_calcination.PopBack();
  }
}

void LaserGun::UpdateFiring(f32 dt) {
  Car* car = OwnerCar();
  const bool trigger = car && FireRequested();
  const bool blocked = IsPartBlocked();
  // A blocked part discharges just as if the trigger had been released.
  m_charge.Step(trigger && !blocked, dt, m_params.speedupTime, m_params.slowdownTime);
  // Missing ammo, overheating or a fire restriction withhold the beam but leave the charge full,
  // so firing resumes without a new charge-up.
  if (trigger && car && HasAmmo() && !IsOverheated() && !blocked && m_charge.state == kBeamCharged &&
      !IsFireRestricted())
    m_charge.state = kBeamFiring;
  m_firing = m_charge.state == kBeamFiring;
  // Paces the shot count, not the damage, which is applied every firing frame. With a period of
  // 0.1 and a dt of 0.03 the timer goes from 0 to -0.03, counts a shot and becomes 0.07; the next
  // shot comes three frames later at -0.02, with the overrun carried on.
  m_damageTimer -= dt;
  if (m_firing && dt > 0.0f) {
    if (m_damageTimer <= 0.0f) {
      // One shot an interval: counted by the weapon and in the shooter's battle statistics.
      ++m_shotsFired;
      m_damageTimer += m_shotPeriod;
      // The id is kept until the next interval, so the damage requests of the frames between share
      // it.
      m_shotId = WeaponShotTracker::RegisterShot(this, m_shotPeriod);
    }
    Vec3 muzzle;
    EngineEntity* target = TraceBeam(muzzle, m_beamEnd);
    // A friend is not damaged by the beam unless it takes friendly fire.
    WeaponServices& services = GetWeaponServices();
    if (target && (AllowsFriendlyFire(target) || !AreFriendsOf(this, target))) {
      const u32 kind = m_params.directDamageType;
      // `car` is not null here, because the firing state requires the trigger, which requires a
      // car.
      const f32 carFactor = services.sawDamageFactor ? services.sawDamageFactor(*car, kind, false, IsLeviathanTarget(target)) : 1.0f;
      const f32 amount =
          LaserDamage(m_params.damage, dt, 1.0f, std::isfinite(carFactor) ? carFactor : 1.0f,
                      LaserPerkFactor(Perk(), PerkValue(), PerkStacks()), 1.0f, 1.0f + PartDamageBonus(), 0.0f) *
          PerkDamageMultiplier();
      u32 flags = m_params.directDamageType | kLaserDamageFlag;
      // Reads the first hit of the trace just made. kLaserDamageFlag is already contained in
      // 0x40400, so that case newly adds just 0x40000.
      const u32 surface = m_beamHits.Empty() ? 0u : m_beamHits[0].objectFlags;
      if (surface & 0x40u) flags |= 0x40400u;
      if (surface & 0x1000u) flags |= 0x800000u;
      DamageInfo request(this, car, amount, flags);
      request.position = m_beamEnd;
      request.direction = (m_beamEnd - muzzle).Normalized();
      request.shotId = m_shotId;
      if (amount > 0.0f) HealthComponent::ApplyDamageToEntity(target, request);
      // Builds up by time on target, independent of the damage amount.
      if (CalcinationComponentType::Get(target)) AddCalcination(target, dt * m_calcinationRate);
    }
    // The hit report: an enemy's car at the distance between the two cars, else the beam's length.
    if (target && IsEnemyHit(target)) {
      Car* hitCar = OwnerCarOf(target);
      const f32 distance = hitCar ? Distance(car->GetTransform().position, hitCar->GetTransform().position)
                                  : Distance(muzzle, m_beamEnd);
      UpdateCarHitCombo(true, hitCar, distance, 0);
    }
    // Every breakable on the line that the beam's level breaks goes, not only the first.
    for (const TraceHit& h : m_beamHits) {
      EngineEntity* e = h.owner;
      Breakable* b = e && e->IsA(Breakable::s_class) ? static_cast<Breakable*>(e) : nullptr;
      // A breakable of resistance 3 survives a beam of level 2 and goes at level 3 or above.
      if (!b || b->IsRemoved() || b->IsDestroyed() || static_cast<i32>(b->m_resistanceLevel) > m_breakableLevel)
        continue;
      b->ApplyBlast(Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1, h.point, 0.0f,
                    (m_beamEnd - muzzle).Normalized());
    }
    if (services.carWeaponUsed) services.carWeaponUsed(*car);
  }
  // Lets the first frame of a new burst count a shot at once. It also drops any backlog: a frame
  // of 0.25 s with a period of 0.1 counts one shot, and the remaining -0.15 becomes 0.
  if (m_damageTimer < 0.0f) m_damageTimer = 0.0f;
  // Runs without the beam too, so amounts gathered before it stopped are still delivered.
  UpdateCalcination(g_FrameTimer.gameTime);
}

void LaserGun::Think() {
  Weapon::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  if (!IsReplica()) UpdateFiring(dt);
  if (m_charge.state == kBeamFiring && m_heat.enabled) {
    // Heat is added in fractions of a shot: a dt of 0.02 with a period of 0.1 counts as 0.2 shots.
    const f32 shots = m_shotPeriod > 0.0f ? dt / m_shotPeriod : 0.0f;
    if (m_heat.AddHeat(m_shotPeriod + 0.1f, shots, g_FrameTimer.gameTime)) OnOverheated();
  }
  UpdateBeam();
  UpdateShot2Effects();
  static const EActivity kFire = FindActivity(StringView("FIRE"));
  // Charging and discharging show the fire activity as well, not just the beam itself.
  const EActivity wanted = m_charge.state != kBeamIdle ? kFire : kActivityIdle;
  if (CurrentActivity() != wanted) StartActivity(wanted, true);
  if (Car* car = OwnerCar()) {
    WeaponServices& s = GetWeaponServices();
    const u8 st = m_charge.state;
    // The driver feels the beam while it fires.
    if (st == kBeamFiring && s.rumble && car->IsLocalCarOrChild()) s.rumble(*this);
    // The rotating loop ends when discharging begins, although the fire activity goes on until the
    // charge is empty.
    const bool rotating = st == kBeamCharging || st == kBeamCharged || st == kBeamFiring;
    if (rotating && s.playPartLoop) s.playPartLoop(*car, *this, "minigun_rotating_loop");
    if (!rotating && s.stopPartLoop) s.stopPartLoop(*car, *this, "minigun_rotating_loop");
    const bool shotLoop = st == kBeamFiring && !car->m_parkingBrakeForced;
    if (shotLoop && s.playPartLoop) s.playPartLoop(*car, *this, "shot_loop_sound");
    if (!shotLoop && s.stopPartLoop) s.stopPartLoop(*car, *this, "shot_loop_sound");
  }
}

void LaserGun::UpdateBeam() {
  // OnDestroyed removes the beam and the surface loop itself, so a dead gun has nothing to update
  // here.
  if (m_stateFlags & ENTITY_DEAD) return;
  if (m_charge.state != kBeamFiring || (m_sceneFlags & ENTITY_SCENE_HIDDEN)) {
    DestroyWeaponBeam(m_beamEffect);
    KillSurfaceLoop();
    return;
  }
  Vec3 muzzle;
  // A replica does not run UpdateFiring, so it gets its beam end and hits from this trace. On the
  // authority it replaces those of the damage pass.
  TraceBeam(muzzle, m_beamEnd);
  PlaceWeaponBeam(*this, m_beamEffect, "beam_loop_effect", muzzle, m_beamEnd);
  const Vec3 to = m_beamEnd - muzzle;
  const Vec3 dir = to.LengthSq() > 1e-12f ? to.Normalized() : Vec3(0, 0, 0);
  const f64 now = g_FrameTimer.gameTime;
  // Decided once before the loop, so all hits along the beam play their impact in the same frame.
  const bool impactDue = now >= m_nextImpact;
  UpdateSurfaceLoop(m_beamHits.Empty() ? nullptr : &m_beamHits[0], dir);
  for (const TraceHit& h : m_beamHits) PlayHitEffects(h, dir, impactDue);
  if (impactDue) m_nextImpact = now + m_shotPeriod;
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Line(muzzle, m_beamEnd, m_beamHits.Empty() ? kDebugMissColour : kDebugHitColour), now);
}

// Keeps one effect per fire bone, with handles in the same order as `m_fireBones`.
void LaserGun::UpdateShot2Effects() {
  if (m_shot2Effects.Size() != m_fireBones.Size()) m_shot2Effects.Resize(m_fireBones.Size(), kNoEntityHandle);
  const bool keep = m_charge.state == kBeamFiring && !(m_stateFlags & ENTITY_DEAD);
  for (u32 i = 0; i < m_shot2Effects.Size(); ++i) {
    EntityHandle& h = m_shot2Effects[i];
    EffectEntity* e = EffectEntity::FromHandle(h);
    if (keep) {
      if (!e) {
        // Falls back from the effect bone to the fire bone, and to bone 0 when both are negative.
        const i32 bone = m_fireBones[i].effectBone >= 0 ? m_fireBones[i].effectBone : m_fireBones[i].bone;
        e = CreateEffectFromDefKey("shot2_effect", false, bone < 0 ? 0 : bone);
        h = e ? e->Handle() : kNoEntityHandle;
      } else if (!e->IsPlaying()) {
        e->Play();
        e->SetEmitting(false, 0.0f);
      }
      continue;
    }
    if (!e) continue;
    e->Stop();
    e->SetEmitting(true, 0.0f);
    // The effect is stopped, not removed, and its handle forgotten, so the next burst creates a
    // new one.
    h = kNoEntityHandle;
  }
}

// The names must match those Think starts, or a loop would play on.
void LaserGun::StopLoops() {
  Car* car = OwnerCar();
  WeaponServices& s = GetWeaponServices();
  if (!car || !s.stopPartLoop) return;
  s.stopPartLoop(*car, *this, "shot_loop_sound");
  s.stopPartLoop(*car, *this, "minigun_rotating_loop");
}

void LaserGun::OnDestroyed(const DamageInfo& killingDamage) {
  m_charge = LaserCharge{};
  m_damageTimer = 0.0f;
  m_firing = false;
  DestroyWeaponBeam(m_beamEffect);
  KillSurfaceLoop();
  for (EntityHandle& h : m_shot2Effects) {
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Remove();
    h = kNoEntityHandle;
  }
  StopLoops();
  Weapon::OnDestroyed(killingDamage);
}

void LaserGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  // Only the state is sent, not the charge fraction. ReadNetState must read the same three bits,
  // after the base class's data.
  s.WriteBits(m_charge.state, 3);
}

bool LaserGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  const u32 state = s.ReadBits(3);
  if (s.failed) return false;
  // Three bits can hold values beyond the last state. Such a record is refused before anything is
  // stored, so the gun's previous beam state stays.
  if (state > kBeamDischarging) {
    CORE_LOG(LOG_WARNING, "LaserGun: net state with beam state %u refused.", state);
    s.failed = true;
    return false;
  }
  m_charge.state = static_cast<u8>(state);
  // Set here because UpdateFiring, which otherwise derives it, does not run on a replica.
  m_firing = state == kBeamFiring;
  return true;
}
