// The weapon's hits, perk stacks and deployed entities: what the projectiles report back to the weapon
// that fired them (hits, blasts, misses), the car hero's hit combo, the deployed-entity list with its
// reload-on-destruction timer, and the per-frame perk rules. Server side unless said; main thread only.
//
// [SECTION] perk state
// [SECTION] hit test and hits
// [SECTION] misses and blasts
// [SECTION] car hero
// [SECTION] deployed entities
// [SECTION] per-frame perk rules
#include <algorithm>
#include <climits>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponTally.h"

namespace {
using PM = PerkMechanic;
constexpr u32 kNotifyPerkStack = 2;
// Damage flags of the record that destroys a deployed entity past the limit.
constexpr u32 kDeployedOverflowDamage = 0x20a01;

f64 Now() { return g_FrameTimer.gameTime; }
// No entity gives -1, the same value the last-target and last-car fields are reset to, so
// "nothing" compares equal to "none yet".
i32 IdOf(const EngineEntity* e) { return e ? static_cast<i32>(e->Handle()) : -1; }
// Folds a car part into the car that owns it, so rules that count per car treat a hit on a part
// and a hit on the body alike.
Car* CarOf(EngineEntity* e) {
  if (!e) return nullptr;
  if (e->IsA(Car::s_class)) return static_cast<Car*>(e);
  return GetOwnerCar(e);
}
// A count already at or above the limit is left as it is, not cut down to it: with a limit of 3, 2
// becomes 3, 3 stays 3 and 5 stays 5. A negative count comes out as 0.
i32 StackUp(i32 stacks, i32 limit) { return stacks >= limit ? std::max(stacks, 0) : std::max(stacks + 1, 0); }
// For counts with no upper limit at the point of adding: it stops at INT_MAX because signed
// overflow is undefined.
i32 Saturated(i32 stacks) { return stacks == INT_MAX ? stacks : stacks + 1; }
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
}  // namespace

// [SECTION] perk state

PerkMechanic Weapon::GetPerkMechanic() const {
  // The definition wins when there is one. The fallback number is range-checked before the cast,
  // so an unknown value reads as NONE and never reaches a switch as a bad enumerator.
  if (perk.def) return perk.def->mechanics;
  // A client copy knows the mechanics from the part's record.
  return m_perkMechanics < static_cast<u32>(PM::Count) ? static_cast<PM>(m_perkMechanics) : PM::NONE;
}

// Never negative: a timer that has run out, or m_reloadEnd set to 0 by RestartCooldownWhenAllGone,
// reads as 0.
f32 Weapon::GetTimerRemaining() const { return static_cast<f32>(std::max(0.0, m_reloadEnd - Now())); }

// The local hook runs on either side when it is set. The notification leaves only from a
// non-replica weapon that has a network id.
void Weapon::OnPerkStackEvent() {
  if (GetWeaponServices().perkStackEvent) GetWeaponServices().perkStackEvent(*this, GetPerkMechanic());
  if (!IsReplica() && NetworkId() != kNoNetworkId) SendNotification(kNotifyPerkStack, nullptr);
}

// [SECTION] hit test and hits

bool Weapon::IsEnemyHit(EngineEntity* hit) const {
  // Only cars and car parts can count as enemy hits. Anything else takes the "not an enemy" branch
  // of the perk rules, which for several perks costs stacks.
  if (!hit || !(hit->IsA(Car::s_class) || hit->IsA(CarPart::s_class))) return false;
  Car* car = CarOf(hit);
  if (!car || car->IsKilled()) return false;
  // One damageable flag is enough, on the hit part or on its car.
  if (!((hit->m_setupFlags | car->m_setupFlags) & kEntityDamageable)) return false;
  if (car->m_damage.immune || (hit->m_stateFlags & ENTITY_DEAD)) return false;
  const RelationshipTable* rel = RelationshipTable::Get();
  // The group compared is that of the entity hit, not of its car. With no relationship table, or a
  // hit that is not a BaseEntity, the hit falls through and counts as an enemy.
  if (rel && hit->IsA(BaseEntity::s_class))
    return !rel->AreGroupsFriends(RelationshipGroup(), static_cast<const BaseEntity*>(hit)->RelationshipGroup());
  return true;
}

namespace {
// The accurate shooter's decay: once the car has gone "perk_param" seconds without damage (never
// damaged counts as forever), "stack_dec" stacks go.
void DecayAccurateShooter(CarPerkState& perk, const Car* car) {
  const PerkDef& d = *perk.def;
  const f64 last = car ? car->m_damage.lastDamageTime : 0.0;
  // The wait is inclusive: at exactly "perk_param" seconds the stacks still hold. A missing car
  // leaves last at 0 and so decays as well.
  if (last > 0.0 && Now() - last <= static_cast<f64>(d.perk_param)) return;
  // A negative "stack_dec" is taken as 0, so decay can't add stacks, and the result stops at 0.
  perk.stack = std::max(perk.stack - std::max(d.stack_dec, 0), 0);
}
}  // namespace

// Judges the hit once and hands that verdict to each rule in turn: the weapon's perk, the perk
// component, the cooldown bonuses, then the car's own perk component and hero combo. The weapon's
// part also runs without an owner car; the car's part needs one.
void Weapon::HandleProjectileHit(EngineEntity* hit, EngineEntity* projectile, f32 hitDistance, u8 projectileFlag,
                                 i32 entityId, f32 altHitDistance, i32 heroHitLimit) {
  const bool e = IsEnemyHit(hit);
  if (perk.def) ApplyHitToPerk(e, hit, projectile, hitDistance, projectileFlag);
  WeaponServices& s = GetWeaponServices();
  if (s.perkComponentHit) s.perkComponentHit(*this, e, hitDistance, projectileFlag);
  if (projectile) ReduceCooldownForUnmergedBall(*projectile);
  if (e && m_params.cooldownBonusFromRangeDistance > 0.0f && m_params.cooldownBonusFromRangeMul != 0.0f) {
    // The bonus grows with distance: a multiplier of 0.5 over a reference distance of 60 gives
    // 0.25 for a hit at 30.
    const f32 gain = m_params.cooldownBonusFromRangeMul * hitDistance / m_params.cooldownBonusFromRangeDistance;
    const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
    // Bonuses don't add up; the largest waits for the next cooldown. While the power component is
    // off the stored bonus is compared as 0, so even a smaller positive gain replaces it.
    const f32 pending = power && !power->on ? 0.0f : m_cooldown.pendingBonus;
    if (std::isfinite(gain) && gain > pending) m_cooldown.pendingBonus = gain;
  }
  Car* car = OwnerCar();
  if (!car) return;
  if (e) car->m_damage.lastHitTime = Now();
  if (s.perkComponentHit) s.perkComponentHit(*car, e, hitDistance, 0);
  Car* target = CarOf(hit);
  // The alternative distance applies only when the reported entity id is the target car itself;
  // without a target the plain hit distance stands.
  const f32 x = target && entityId == IdOf(target) ? altHitDistance : hitDistance;
  UpdateCarHitCombo(e, target, x, heroHitLimit);
}

// Shared by hits and misses. It has an effect only while the weapon is cooling down and the hook
// reports the projectile as unmerged.
void Weapon::ReduceCooldownForUnmergedBall(EngineEntity& projectile) {
  const WeaponServices& s = GetWeaponServices();
  if (s.ballLightningUnmerged && s.ballLightningUnmerged(projectile) && IsCoolingDown())
    ReduceCooldown(m_params.cooldownBonusUnmergedMul);
}

// Wraps the mechanic so the tallies see the stack count before and after it. perk.def must be set:
// the caller checks it, and neither this method nor the mechanic does so again.
void Weapon::ApplyHitToPerk(bool e, EngineEntity* hit, EngineEntity* projectile, f32 dist, u8 flag) {
  if (!IsReplica() && perk.def->mechanics != PM::NONE) ++WeaponActionTally().perkHits;
  const i32 before = perk.stack;
  ApplyHitToPerkMechanic(e, hit, projectile, dist, flag);
  // A run of enemy hits is what stacks a perk: the tally counts the enemy hits that moved the stacks
  // (raised them, or filled them and started them over).
  if (!IsReplica() && e && perk.stack != before) ++WeaponActionTally().perkStacks;
}

// st refers straight to perk.stack, so each case edits the live count. A false e means something
// was hit that is not an enemy; a projectile that hit nothing goes through HandleProjectileMiss,
// which has its own table of rules.
void Weapon::ApplyHitToPerkMechanic(bool e, EngineEntity* hit, EngineEntity* projectile, f32 dist, u8 flag) {
  const PerkDef& d = *perk.def;
  i32& st = perk.stack;
  const i32 maxStack = d.max_stack;
  const f64 now = Now();
  switch (d.mechanics) {
    case PM::AMMO_REFUND:
      if (!e) {
        st = 0;
        break;
      }
      // Not held at max_stack: while GetAmmo() is negative the refund below never resets the
      // count, so it can go on growing. With max_stack 3 and counted ammo, the third enemy hit in
      // a run sets it back to 0.
      st = Saturated(st);
      // "-1 means unlimited": only a counted store gets its unit back.
      if (st >= maxStack && GetAmmo() >= 0) {
        st = 0;
        // The stacks are spent and the event is raised even when nothing can be returned, for
        // example when the store is already full.
        if (m_ammo.kind == kCarAmmoOwn && !m_ammo.IsUnlimited() && m_ammo.maximum >= 0 && m_ammo.count < m_ammo.maximum)
          m_ammo.Add(1);
        OnPerkStackEvent();
      }
      break;
    case PM::ACCURATE_SHOOTER:
      if (e) {
        // A hit at or inside "perk_range" neither adds a stack nor costs one.
        if (dist > d.perk_range) {
          st = StackUp(st, maxStack);
          // Each far hit pushes the expiry on, even at full stacks; UpdatePerkState clears the
          // stacks once it passes.
          if (d.perk_time > 0.0f) m_perkTimer = now + d.perk_time;
        }
      } else {
        DecayAccurateShooter(perk, OwnerCar());
      }
      break;
    case PM::SPEEDUP_SHOOTER:
      // Takes a fixed part off the remaining cooldown: 0.4 with a "perk_param" of 0.1 leaves 0.3.
      // The clamp keeps the fraction in 0 to 1.
      if (e && IsCoolingDown()) m_cooldown.fraction = std::clamp(m_cooldown.fraction - d.perk_param, 0.0f, 1.0f);
      break;
    case PM::PERSISTANT_SHOOTER:
      if (e) {
        // The id is that of the entity hit, not of its car, so moving from one part of a car to
        // another starts over. The first hit on a new target gives 0 stacks and the second gives
        // 1.
        const i32 id = IdOf(hit);
        st = id == m_lastTargetId ? StackUp(st, maxStack) : 0;
        m_lastTargetId = id;
      } else {
        st = 0;
        m_lastTargetId = -1;
      }
      break;
    case PM::BURST_SHOOTER:
      if (e) {
        BurstShooterHit(hit, projectile);
      } else {
        st = 0;
        m_lastHitCarId = -1;
      }
      break;
    case PM::ACCURATE_HEAT:
    case PM::CLEAN_IT_FIRST:
    case PM::PIERCING_SHOOTING:
      // Hits on anything else cost nothing here, and HandleProjectileMiss has no case for these
      // mechanics, so a miss costs nothing either.
      if (e) st = StackUp(st, maxStack);
      break;
    case PM::RESIST_SHOOTER:
      if (e) {
        st = StackUp(st, maxStack);
        m_perkTimer = now + d.perk_time;
      }
      break;
    case PM::NAILED_IT:
      if (e) {
        if (projectile) m_perkProgress = 1.0f;
        st = StackUp(st, maxStack);
      }
      break;
    case PM::BLAST_RADIUS: {
      const i32 burst = GetBurstSize(0);
      if (e) {
        st = StackUp(st, burst);
        // With a burst size of 4 the fourth enemy hit completes the set: the value holds
        // "perk_param" for "perk_time" seconds, until UpdatePerkState sets it to 0, and counting
        // starts again. Other hits in between don't break the set.
        if (st >= burst) {
          m_perkTimer = now + d.perk_time;
          perk.value = d.perk_param;
          st = 0;
        }
      }
      break;
    }
    case PM::ACCURATE_HIT_IMPULSE:
      // Counts without a limit, but falls to 0 on a hit that is not an enemy, and also when the
      // weapon itself is removed or dead.
      st = e && !IsRemoved() && !(m_stateFlags & ENTITY_DEAD) ? Saturated(st) : 0;
      break;
    case PM::N_IN_A_ROW:
      if (e) {
        // While the window from the last full row is open, enemy hits add nothing; hits on
        // anything else still take a stack away below.
        if (now > m_perkTimer) {
          st = Saturated(st);
          if (st >= maxStack) {
            st = 0;
            m_perkTimer = now + d.perk_time;
          }
        }
      } else {
        st = std::max(st - 1, 0);
      }
      break;
    case PM::ACCURATE_BLOWER:
    case PM::GREAT_SPECIAL_SHOT:
      // Reports with a nonzero flag leave the count alone. The inner max keeps the upper bound
      // from dropping below 0, since std::clamp is undefined when its bounds are reversed.
      if (!flag) st = std::clamp(st + (e ? 1 : -1), 0, std::max(maxStack, 0));
      break;
    case PM::CRUISE_CONTROL:
      // A running window is not extended: a hit during it is ignored, and only the first enemy hit
      // after it ends opens a new one.
      if (e && now > m_perkTimer) m_perkTimer = now + d.perk_time;
      break;
    case PM::ACCURATE_BURST:
      if (e) st = StackUp(st, GetBurstSize(0));
      break;
    case PM::OMEGA_OF_BURST: {
      // The completed burst's bonus is what the shot's damage factor and heat bonus read (the perk value):
      // kept in the progress too, which the presentation shows.
      const i32 burst = GetBurstSize(0);
      if (e) {
        st = StackUp(st, burst);
        // The size of the bonus depends on what completed the burst: "perk_param" for a hit on the
        // car itself, "perk_damage_mul" for a part. At full stacks each further enemy hit chooses
        // again.
        if (st == burst) m_perkProgress = hit && hit->IsA(Car::s_class) ? d.perk_param : d.perk_damage_mul;
      } else if (st != burst) {
        // Only an unfinished burst loses its bonus to a hit on something else; a completed one
        // keeps it.
        m_perkProgress = 0.0f;
      }
      perk.value = m_perkProgress;
      break;
    }
    case PM::BURST_SPECIAL_PROJECTILE_TYPE:
      if (e && !m_perkActive && m_perkProgress != 2.0f) st = StackUp(st, maxStack);
      break;
    case PM::STRONG_FINISH:
      if (flag) break;
      st = std::clamp(st + (e ? 1 : -1), 0, std::max(maxStack, 0));
      // A limit of 0 would finish on every report: it never does.
      if (maxStack > 0 && st >= maxStack) {
        st = 0;
        // hit may be null or belong to no car, in which case -1 is stored.
        m_lastHitCarId = IdOf(CarOf(hit));
        FireFinishingBurst();
      }
      break;
    case PM::INCREASED_DAMAGE_FOR_PARTS_HIT:
      // No limit from the definition applies; only the integer ceiling stops the count.
      if (e) st = Saturated(st);
      break;
    case PM::SWARM_HARASS:
      // This mechanic counts in perk.value, not in the stacks. The target must still be alive,
      // targetable and share a layer with the weapon.
      if (e && !hit->IsRemoved() && !(hit->m_stateFlags & ENTITY_DEAD) &&
          !(hit->m_stateFlags & kEntityStateNotTargetable) && (hit->m_layerMask & m_layerMask) != 0) {
        const RelationshipTable* rel = RelationshipTable::Get();
        const bool friends = rel && hit->IsA(BaseEntity::s_class) &&
                             rel->AreGroupsFriends(RelationshipGroup(), static_cast<BaseEntity*>(hit)->RelationshipGroup());
        if (!friends) perk.value = std::min(perk.value + 1.0f, static_cast<f32>(maxStack));
      }
      break;
    case PM::ACCURATE_DIRECT_FIRE:
      // Reaching max_stack freezes the count: from then on neither hits nor misses change it here,
      // and HandleProjectileMiss keeps the same rule.
      if (!flag && st < maxStack) st = std::clamp(st + (e ? 1 : -1), 0, std::max(maxStack, 0));
      break;
    default: break;
  }
}

// Counts hits per car, so parts of one car add up. With a burst size of 3, the third hit in a row
// on the same car deals the extra damage and resets the count; a hit on another car starts again
// at 1.
void Weapon::BurstShooterHit(EngineEntity* hit, EngineEntity* projectile) {
  i32& st = perk.stack;
  Car* target = CarOf(hit);
  const i32 tid = IdOf(target);
  if (tid != m_lastHitCarId) st = 0;
  // Without an owner car or a target car the branch below can't reset the count, so it has to be
  // guarded against overflow.
  st = Saturated(st);
  Car* car = OwnerCar();
  if (st >= GetBurstSize(0) && car && target) {
    const WeaponServices& s = GetWeaponServices();
    const f32 factor = s.carDamageFactor ? s.carDamageFactor(*car, m_params.directDamageType) : 1.0f;
    const f32 p = perk.def->perk_param + m_partDamageBonus;
    DamageInfo request(this, car, WeaponPercent(factor * m_params.damage, p), m_params.directDamageType);
    // The projectile gives the exact point of impact; without one the hit entity's own position
    // stands in.
    const Vec3 at = projectile ? projectile->GetTransform().position : hit->GetTransform().position;
    // The request carries the point in the target car's local space, not in world space.
    request.position = target->GetTransform().InverseTransformPoint(at);
    request.hitPart = hit;
    HealthComponent::ApplyDamageToEntity(target, request);
    // Comes last because the projectile's position is needed for the request above.
    if (projectile && s.stopProjectile) s.stopProjectile(*projectile);
    st = 0;
  }
  // Stored after a completed burst too, so the next hit on the same car carries on from 0 as its
  // first.
  m_lastHitCarId = tid;
}

// With 4 fire bones the index becomes 3. It is capped at 255 because it is stored in a byte.
void Weapon::FireFinishingBurst() {
  // One extra burst from the last barrel.
  if (!m_fireBones.Empty()) m_fireBone = static_cast<u8>(std::min<u32>(m_fireBones.Size() - 1, 255u));
  const i32 burst = GetBurstSize(0);
  Fire(0, burst, burst);
}

// [SECTION] misses and blasts

void Weapon::HandleProjectileMiss(u8 projectileFlag, EngineEntity* projectile) {
  // Perks without a case here don't react to a miss. The rest of the method runs with or without a
  // perk.
  if (const PerkDef* d = perk.def) {
    i32& st = perk.stack;
    switch (d->mechanics) {
      case PM::AMMO_REFUND:
      case PM::ACCURATE_HIT_IMPULSE: st = 0; break;
      case PM::ACCURATE_SHOOTER: DecayAccurateShooter(perk, OwnerCar()); break;
      case PM::PERSISTANT_SHOOTER:
        st = 0;
        m_lastTargetId = -1;
        break;
      case PM::BURST_SHOOTER:
        st = 0;
        m_lastHitCarId = -1;
        break;
      case PM::ACCURATE_BLOWER:
      case PM::GREAT_SPECIAL_SHOT:
        if (!projectileFlag) st = std::max(st - 1, 0);
        break;
      case PM::N_IN_A_ROW: st = std::max(st - 1, 0); break;
      case PM::ACCURATE_DIRECT_FIRE:
        // Same freeze as for hits: a full count survives misses.
        if (!projectileFlag && st < d->max_stack) st = std::clamp(st - 1, 0, std::max(d->max_stack, 0));
        break;
      default: break;
    }
  }
  WeaponServices& s = GetWeaponServices();
  // A missing hook and a weapon without a stage are handled alike: the whole block is skipped.
  if (WeaponPerkStage* stage = s.perkComponentStage ? s.perkComponentStage(*this) : nullptr) {
    if (stage->kind == 3 && s.perkStageLeave) s.perkStageLeave(*this);
    if (stage->kind == 4 && s.perkStageAddProgress) s.perkStageAddProgress(*this, -stage->decrement, stage->flag);
    if (stage->kind == 12 && s.perkStageCountShot) s.perkStageCountShot(*this);
  }
  if (projectile) ReduceCooldownForUnmergedBall(*projectile);
  // Runs on every miss, because a projectile that should have deployed something may have ended
  // without doing so; the pending count has to drop or the cooldown would wait for it.
  OnDeployedProjectileGone();
  Car* car = OwnerCar();
  if (car && car->m_hero.def && car->m_hero.def->mechanics == CarHeroMechanics::Sniper) {
    CarHeroState& h = car->m_hero;
    // missedMark makes a run of misses cost one cooldown only. Once set, later misses skip this
    // until UpdateCarHitCombo clears it on a long-range enemy hit.
    if (!h.missedMark && h.IsTargetReady(car->Handle(), Now())) {
      h.SetTargetCooldown(car->Handle(), h.def->param, 0, 0);
      h.missedMark = 1;
    }
  }
}

// A hit adds the stage's step only when value reaches the threshold; below it nothing changes. A
// blast that hit nothing takes the stage's decrement away.
void Weapon::HandleBlastHit(bool hit, f32 value, bool ignoreMarked, bool skip) {
  WeaponServices& s = GetWeaponServices();
  WeaponPerkStage* stage = s.perkComponentStage ? s.perkComponentStage(*this) : nullptr;
  if (!stage || (ignoreMarked && stage->ignoresFlaggedBlasts) || skip || stage->closed || stage->kind != 4) return;
  if (!s.perkStageAddProgress) return;
  if (hit) {
    if (value >= stage->threshold) s.perkStageAddProgress(*this, static_cast<f32>(stage->step), 1);
  } else {
    s.perkStageAddProgress(*this, -stage->decrement, stage->flag);
  }
}

// [SECTION] car hero

void Weapon::UpdateCarHitCombo(bool e, Car* t, f32 x, i32 n) {
  Car* car = OwnerCar();
  if (!car || !car->m_hero.def) return;
  // An untargetable car is treated as no target, and both mechanics below ignore an enemy hit
  // without one.
  if (t && (t->m_stateFlags & kEntityStateNotTargetable)) t = nullptr;
  CarHeroState& h = car->m_hero;
  const CarHeroDef& d = *h.def;
  const f64 now = Now();
  // The empty handle counts as ready, so a hero that has not remembered any weapon yet is not held
  // back.
  const auto ready = [&](EntityHandle id) { return id == kNoEntityHandle || h.IsTargetReady(id, now); };
  const auto coolOff = [&](EntityHandle id, f32 seconds) { h.SetTargetCooldown(id, seconds, 0, 0); };
  // The hero's own operations: its sounds go to the owning player once, and its figures count the gain.
  const auto charge = [&](f32 v) { h.AddEnergy(v); };
  const auto setActive = [&](bool b) { h.SetActive(b); };
  const auto canActivate = [&] { return !h.active && h.energy >= d.activation_threshold && !d.manual_trigger; };
  const EntityHandle own = car->Handle();
  switch (d.mechanics) {
    case CarHeroMechanics::Agressor:
      if (!e || !t) return;
      // n caps the counter as well as being the goal, so once it is reached, later hits keep
      // qualifying for the charge below.
      h.hitCount = std::min(h.hitCount + 1, n);
      // Tested before this hit's charge, so it is energy gained earlier that activates the hero
      // here.
      if (canActivate() && ready(own)) setActive(true);
      if (x >= d.range && h.hitCount >= n && ready(t->Handle())) {
        charge(d.progress_unit);
        coolOff(t->Handle(), d.delay);
        // When this charge brings the energy to the threshold, the car's own cooldown starts, so
        // activation waits for a later hit after it has ended.
        if (canActivate() && ready(own)) coolOff(own, d.param);
      }
      return;
    case CarHeroMechanics::Sniper:
      if (e) {
        if (!t) return;
        if (x < d.range) {
          // A hit from too near sets the energy to the penalty value instead of subtracting it,
          // and switches the hero off if that is below the activation threshold.
          h.energy = d.penalty;
          if (d.penalty < d.activation_threshold) setActive(false);
          return;
        }
        // The car's own handle limits the charging: after a charge, long hits give no energy for
        // "delay" seconds, though they still refresh the weapon's cooldown below.
        if (ready(own)) {
          charge(d.progress_unit);
          coolOff(own, d.delay);
          if (canActivate()) setActive(true);
        }
        h.remembered = Handle();
        coolOff(Handle(), d.param);
        h.missedMark = 0;
      } else if (!h.missedMark && ready(h.remembered)) {
        // The first miss marks the weapon as a hit would, but sets missedMark, so further misses
        // don't restart the cooldown.
        h.remembered = Handle();
        coolOff(Handle(), d.param);
        h.missedMark = 1;
      }
      return;
    default: return;
  }
}

// [SECTION] deployed entities

EngineEntity* Weapon::DeployedAt(u32 i) const {
  // Null has two meanings: the index is past the list, or the entity behind the reference no
  // longer exists.
  return i < m_deployedCount ? Game::ResolveEntityReference(m_deployed[i]) : nullptr;
}

// Compacts the list in place and keeps its order. AddDeployedEntity relies on this, since it takes
// the front entries as the oldest.
void Weapon::PruneDeployedEntities() {
  u32 n = 0;
  for (u32 i = 0; i < m_deployedCount; ++i) {
    EngineEntity* e = Game::ResolveEntityReference(m_deployed[i]);
    // An entity whose removal is under way (its removal callbacks run first) counts as gone.
    if (e && !(e->m_stateFlags & ENTITY_DEAD)) m_deployed[n++] = m_deployed[i];
  }
  for (u32 i = n; i < m_deployedCount; ++i) m_deployed[i] = Game::kNoEntityReference;
  m_deployedCount = n;
}

// Makes room first, then updates the reload timer, then stores the reference. Pruning comes before
// the limit test so that entities already gone don't cost a living one its place.
void Weapon::AddDeployedEntity(EngineEntity* entity, f32 reloadTime) {
  PruneDeployedEntities();
  const f64 now = Now();
  // A limit of 0 means this step never evicts; kMaxDeployed still bounds the list at the end.
  if (m_maxDeployed > 0 && m_deployedCount >= m_maxDeployed) {
    // Leaves room for the newcomer: 4 deployed with a limit of 3 drops 2, so the list ends at 3
    // with the new one.
    const u32 drop = m_deployedCount - m_maxDeployed + 1;
    // The evicted references are copied out and the list is closed up before any damage is dealt,
    // so whatever the destruction sets off finds a consistent list.
    Game::EntityReference oldest[kMaxDeployed];
    for (u32 i = 0; i < drop; ++i) oldest[i] = m_deployed[i];
    for (u32 i = drop; i < m_deployedCount; ++i) m_deployed[i - drop] = m_deployed[i];
    for (u32 i = m_deployedCount - drop; i < m_deployedCount; ++i) m_deployed[i] = Game::kNoEntityReference;
    m_deployedCount -= drop;
    for (u32 i = 0; i < drop; ++i)
      if (EngineEntity* old = Game::ResolveEntityReference(oldest[i])) {
        // The damage equals the entity's present health.
        DamageInfo request(this, OwnerCar(), HealthComponent::GetHealth(old), kDeployedOverflowDamage);
        HealthComponent::ApplyDamageToEntity(old, request);
      }
  }
  if (m_reloadOnDestruction) {
    const f32 left = static_cast<f32>(std::max(0.0, m_reloadEnd - now));
    // A new deployment never shortens a wait: with 4 seconds left, a reload of 10 gives 10 and a
    // reload of 2 keeps 4. A non-finite time counts as 0.
    m_reloadTimer = std::max(left, std::isfinite(reloadTime) ? reloadTime : 0.0f);
    m_reloadEnd = now + m_reloadTimer;
    // This deployment has arrived, so it moves from the pending count to the list;
    // RestartCooldownWhenAllGone needs both to be empty.
    m_pendingDeployReloads = std::max(m_pendingDeployReloads - 1, 0);
    if (entity && entity->IsA(BaseEntity::s_class))
      static_cast<BaseEntity*>(entity)->m_destroyCallbacks.Add(Handle(), [](EngineEntity* listener) {
        if (Weapon* w = AsWeapon(listener)) w->m_deployedGoneCheck = true;
      });
  }
  // With the list full, the entity stays in the world untracked, and the timer and pending count
  // above have already been updated.
  if (!entity || entity->IsRemoved() || m_deployedCount >= kMaxDeployed) return;
  m_deployed[m_deployedCount++] = Game::MakeEntityReference(entity);
}

void Weapon::OnDeployedEntityRemoved() {
  PruneDeployedEntities();
  RestartCooldownWhenAllGone();
}

// Settles a projectile that left nothing behind. The floor at 0 matters because every miss comes
// through here, including those with nothing pending.
void Weapon::OnDeployedProjectileGone() {
  m_pendingDeployReloads = std::max(m_pendingDeployReloads - 1, 0);
  PruneDeployedEntities();
  RestartCooldownWhenAllGone();
}

// The cooldown starts only when nothing is deployed and nothing is pending. The waiting bonus then
// becomes the active one, and a cleared m_reloadEnd makes the remaining timer read 0.
void Weapon::RestartCooldownWhenAllGone() {
  if (!m_reloadOnDestruction || m_deployedCount != 0 || m_pendingDeployReloads != 0) return;
  m_cooldown.fraction = 1.0f;
  m_cooldown.activeBonus = m_cooldown.pendingBonus;
  m_cooldown.pendingBonus = 0.0f;
  m_reloadEnd = 0.0;
}

// Friends clear the stack. Any pair that can't be proved friendly, null entities or a missing
// table included, counts as hostile and gives one stack if there is ammo.
void Weapon::OnVendettaEvent(EngineEntity* a, EngineEntity* b) {
  const RelationshipTable* rel = RelationshipTable::Get();
  const bool friends = a && b && rel && a->IsA(BaseEntity::s_class) && b->IsA(BaseEntity::s_class) &&
                       rel->AreGroupsFriends(static_cast<BaseEntity*>(a)->RelationshipGroup(),
                                             static_cast<BaseEntity*>(b)->RelationshipGroup());
  if (friends) {
    perk.stack = 0;
    return;
  }
  perk.stack = HasAmmo() ? 1 : 0;
  const f32 bonus = static_cast<f32>(perk.stack) * (perk.def ? perk.def->perk_duration : 0.0f);
  // Only raises the waiting bonus: with "perk_duration" 0.3, a stored 0.2 becomes 0.3 and a stored
  // 0.5 stays.
  if (bonus > m_cooldown.pendingBonus) m_cooldown.pendingBonus = bonus;
}

// [SECTION] per-frame perk rules

namespace {
// Carries the filter settings and the running count through the untyped context pointer of the car
// visitor.
struct CarScan {
  const Weapon* weapon;
  const Car* own;
  const RelationshipTable* rel;
  f32 rangeSq;
  bool enemiesOnly;
  bool skipVisibility;
  u32 count = 0;
  u32 limit = 0xFFFFFFFFu;
};

// Returns true to go on to the next car, so each rejected car returns true; only reaching the
// limit returns false.
bool VisitCar(EngineEntity* entity, void* context) {
  CarScan& s = *static_cast<CarScan*>(context);
  if (!entity || !entity->IsA(Car::s_class) || entity == s.own) return true;
  const Car& car = *static_cast<const Car*>(entity);
  if (car.IsRemoved() || (car.m_stateFlags & ENTITY_DEAD) || !(car.m_layerMask & s.own->m_layerMask)) return true;
  if (car.IsKilled()) return true;
  const Vec3 d = car.GetTransform().position - s.weapon->GetTransform().position;
  if (d.LengthSq() > s.rangeSq) return true;
  if (s.enemiesOnly) {
    if (!s.rel || s.rel->GetRelationship(s.weapon->RelationshipGroup(), car.RelationshipGroup()) != 2) return true;
    if (car.m_stateFlags & kEntityStateNotTargetable) return true;
    if (!s.skipVisibility) {
      // Only a result of 0 lets the car count. With no hook the result is taken as 1, so a scan
      // that needs visibility then finds nobody.
      const u32 sight = Gameplay().lineOfSight ? Gameplay().lineOfSight(s.weapon, &car) : 1u;
      if (sight != 0) return true;
    }
  }
  // With a limit of 2 the first match continues (1 < 2) and the second ends the scan.
  return ++s.count < s.limit;
}

u32 CountCars(const Weapon& weapon, const Car& own, f32 range, bool enemiesOnly, bool skipVisibility, u32 limit) {
  // Written as a negated comparison so that a NaN range gives 0 too, as zero and negative ranges
  // do.
  if (!Gameplay().forEachCar || !(range > 0.0f)) return 0;
  CarScan scan{&weapon, &own, RelationshipTable::Get(), range * range, enemiesOnly, skipVisibility};
  scan.limit = limit;
  Gameplay().forEachCar(weapon.World(), &VisitCar, &scan);
  return scan.count;
}
}  // namespace

void Weapon::UpdatePerkState(f32 dt) {
  // Handled before the owner test, so the list is also pruned for a weapon without a car. The
  // destroy callback only sets this flag, which puts the pruning off until this update.
  if (m_deployedGoneCheck) {
    m_deployedGoneCheck = false;
    if (!IsReplica()) OnDeployedEntityRemoved();
  }
  Car* car = OwnerCar();
  if (IsReplica() || !car) return;
  // Both are worked out afresh each frame: a case that wants them otherwise must set them again,
  // or the effect ends with that frame.
  m_tensionSuppressed = false;
  m_perkDamageMultiplier = 1.0f;
  const PerkDef* def = perk.def;
  if (!def) return;
  const PerkDef& d = *def;
  const f64 now = Now();
  i32& st = perk.stack;
  switch (d.mechanics) {
    case PM::OVERCHARGE: {
      f32 rate = 1.0f;
      if (!m_trigger) {
        // "-1 / perk_param": a zero parameter drains nothing and is reported once.
        if (d.perk_param != 0.0f) {
          rate = -1.0f / d.perk_param;
        } else {
          rate = 0.0f;
          WarnPerkOnce("perk_param");
        }
      }
      // Gains one unit per second while the trigger is held, up to "perk_time". Released, a
      // "perk_param" of 0.5 drains two units per second.
      m_perkProgress = std::clamp(m_perkProgress + rate * dt, 0.0f, std::max(d.perk_time, 0.0f));
      break;
    }
    case PM::ACCURATE_SHOOTER:
    case PM::RESIST_SHOOTER:
    case PM::RESIST_EVERY_SHOT:
      // A "perk_time" of 0 or less means the stacks don't expire.
      if (d.perk_time > 0.0f && now >= m_perkTimer) st = 0;
      break;
    case PM::BLAST_RADIUS:
      if (now >= m_perkTimer) perk.value = 0.0f;
      break;
    case PM::ENEMIES_NEAR_BONUS: {
      const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
      // With this car perk at exactly 2 stacks, enemies count without the line-of-sight test.
      const bool wallHack = car->perk.def && car->perk.def->mechanics == PM::WALL_HACK && car->perk.stack == 2;
      // One stack when at least two enemies are in range, otherwise none. The limit of 2 ends the
      // scan as soon as the answer is known.
      st = power && !power->on ? 0 : CountCars(*this, *car, d.perk_param, true, wallHack, 2) >= 2 ? 1 : 0;
      break;
    }
    case PM::CRUISE_CONTROL:
      if (now < m_perkTimer) m_perkDamageMultiplier = std::max(m_perkDamageMultiplier, d.perk_damage_mul);
      break;
    case PM::STEPWISE_PRECISION:
      if (GetWeaponServices().shotBoostWindow && GetWeaponServices().shotBoostWindow(*car)) {
        if (m_perkTimer != 0.0 && now >= m_perkTimer) st = std::min(Saturated(st), d.max_stack);
        if (st < d.max_stack) m_perkTimer = now + d.perk_time;
      } else {
        st = 0;
        m_perkTimer = 0.0;
      }
      break;
    case PM::SHOOT_FROM_ALL_BARRELS_PER_STACK: {
      // Counts cars of either side, without testing targetability or sight.
      perk.value = static_cast<f32>(CountCars(*this, *car, d.perk_range, false, true, 0xFFFFFFFFu));
      if (st >= d.max_stack) {
        st = d.max_stack;
        m_perkProgress = 0.0f;
      } else if (perk.value > 0.0f) {
        // The first car counts in full and each further one adds "perk_damage_mul". Three cars
        // with 0.5 and a "perk_param" of 0.2 give (2 * 0.5 + 1) * 0.2 = 0.4 per second, a stack
        // about every 2.5 seconds.
        m_perkProgress += ((perk.value - 1.0f) * d.perk_damage_mul + 1.0f) * d.perk_param * dt;
        if (m_perkProgress > 1.0f) {
          // The remainder is carried over, so the pace doesn't depend on the frame length as long
          // as a frame earns no more than one stack.
          m_perkProgress -= 1.0f;
          st = Saturated(st);
          if (GetWeaponServices().playStackEffect) GetWeaponServices().playStackEffect(*this);
        }
      }
      break;
    }
    case PM::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE:
      // A revolver must have its clip full; other weapons need only a stack.
      if (st > 0 && (m_ammo.clip >= m_ammo.clipCapacity || !m_params.revolver)) {
        m_perkActive = GetRemainingChargeFraction() == 0.0f;
      } else {
        m_tensionSuppressed = true;
        m_perkActive = false;
      }
      break;
    case PM::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE:
      m_perkActive = st > 0 && (m_ammo.clip >= m_ammo.clipCapacity || !m_params.revolver);
      break;
    case PM::WAITING_BOOST_CHARGING:
      // m_perkActive works as a one-time signal here: it is consumed, the progress is lost and
      // charging pauses for "perk_duration" seconds.
      if (m_perkActive) {
        m_perkTimer2 = now + d.perk_duration;
        m_perkActive = false;
        m_perkProgress = 0.0f;
      }
      if (st >= d.max_stack) {
        m_perkProgress = 0.0f;
      } else if (now >= m_perkTimer2 && d.perk_time > 0.0f) {
        // A "perk_time" of 4 fills one stack in four seconds; the test above keeps the division
        // away from zero.
        m_perkProgress += dt / d.perk_time;
        if (m_perkProgress >= 1.0f) {
          m_perkProgress -= 1.0f;
          st = std::min(Saturated(st), d.max_stack);
          if (GetWeaponServices().playStackEffect) GetWeaponServices().playStackEffect(*this);
        }
      }
      break;
    default: break;
  }
}

// One flag serves the whole weapon, so only the first bad key is logged. The rules run every frame
// and would otherwise flood the log.
void Weapon::WarnPerkOnce(const char* key) {
  if (m_perkWarned) return;
  m_perkWarned = true;
  CORE_LOG(LOG_ERROR, "Weapon '%s': perk key '%s' of 0 would divide by zero; the perk rule holds still",
           DefNameOf(*this), key);
}
