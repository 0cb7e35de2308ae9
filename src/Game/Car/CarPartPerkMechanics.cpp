// The part perks' per-frame mechanics: the car runs `CarPart::UpdatePerk` for each perk part on each
// think and folds what they report (`CarPerkModifiers`). Authoritative side only; a replica takes the
// perk state from its net state. Main thread.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace carpartmechanics {
using M = PerkMechanic;
// This is 1 / 3.6, so 90 km/h becomes 25 m/s; multiplying by 3.6, as several cases below do, goes
// back.
constexpr f32 kPartPerkKmhToMs = 0.2777778f;
constexpr f32 kPartPerkDegToRad = 0.017453294f;
constexpr f32 kChainsawSpeedCap = 36.11111f;  // 130 km/h

bool IsMovementPart(const CarPart& p) { return p.kind != kWheelNone; }
}  // namespace carpartmechanics

// The part perks that read the field round their car: the enemies about it, the wrecks near it, its drive.
static bool IsFieldPerk(PerkMechanic m) {
  switch (m) {
    case PerkMechanic::BACKSTAB:
    case PerkMechanic::ROLLERCOASTER:
    case PerkMechanic::ENEMIES_AROUND_PROTECTION:
    case PerkMechanic::ENEMIES_AROUND_PROTECTION_SELF:
    case PerkMechanic::CALCINATION_DEFENDER:
    case PerkMechanic::HEALTH_RESTORE_FROM_WRECK:
    case PerkMechanic::CAST_SPELL_WHEN_MOVE: return true;
    default: return false;
  }
}

namespace carpartmechanics {

// A movement part of the car works in its alternate mode.
bool SwitchedCar(const Car& car) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (const CarPart* p = car.PartAt(i); p && !p->IsRemoved() && IsMovementPart(*p) && p->IsModeSwitched()) return true;
  return false;
}
// The match is by network id, compared as unsigned on both sides. Several perks treat a listed
// part as they treat a switched car and stop working for it.
bool ListedPart(const Car& car, const CarPart& part) {
  const u32 id = part.NetworkId();
  for (CarNetId n : car.m_netSetup.suspendedWheels)
    if (static_cast<u32>(n) == id) return true;
  return false;
}
// The car's nose is its local -Z axis turned into world space. PerkConeTest compares a dot product
// with a cosine, so the axis must be of unit length, which holds as long as the rotation is.
Vec3 Forward(const Car& car) { return car.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }

// Enemy cars of the level (other than the owner, alive, in play, sharing a layer) visited until the
// visitor says stop.
struct EnemyVisit {
  const Car* self = nullptr;
  const RelationshipTable* relations = nullptr;
  bool (*visit)(const Car& other, void* context) = nullptr;
  void* context = nullptr;
};
// True means "go on to the next car", so every car that is passed over returns true and the walk
// is stopped early by the visitor's false alone.
bool VisitEnemyCar(EngineEntity* e, void* context) {
  EnemyVisit& v = *static_cast<EnemyVisit*>(context);
  const Car* other = AsCar(e);
  if (!other || other == v.self || other->IsRemoved() || other->IsKilled() || other->m_wreck) return true;
  if ((other->m_layerMask & v.self->m_layerMask) == 0) return true;
  // The relationship is asked from the owner's group towards the other car's, and 2 is the one
  // answer that counts as an enemy here.
  if (v.relations->GetRelationship(v.self->RelationshipGroup(), other->RelationshipGroup()) != 2) return true;
  return v.visit(*other, v.context);
}
// The lambda travels through the plain function pointer as a context address, so it has to stay
// alive just for this call. Pass a temporary lambda: a named one would make F a reference type and
// the cast to F* would not compile. Without a relationship table or a car walk nothing is visited,
// so the callers' counts stay 0.
template <class F>
void ForEachEnemyCar(const Car& car, F&& f) {
  const RelationshipTable* relations = RelationshipTable::Get();
  if (!relations || !Gameplay().forEachCar) return;
  EnemyVisit v{&car, relations, [](const Car& other, void* c) { return (*static_cast<F*>(c))(other); }, &f};
  Gameplay().forEachCar(car.World(), &VisitEnemyCar, &v);
}
// The walk ends once stopAt enemies are found, so the result is capped: with stopAt 3 and five
// enemies in range it returns 3. The early return for 0 is needed because the visitor tests the
// limit after counting and could otherwise return 1. A car exactly at the range counts.
u32 CountEnemiesWithin(const Car& car, f32 range, u32 stopAt) {
  u32 n = 0;
  if (stopAt == 0) return 0;
  const Vec3 at = car.GetTransform().position;
  const f32 r2 = range * range;
  ForEachEnemyCar(car, [&](const Car& other) {
    if ((other.GetTransform().position - at).LengthSq() <= r2) ++n;
    return n < stopAt;
  });
  return n;
}
// A plain blend with no clamping, so callers settle t <= 0 and t >= 1 themselves.
f32 Ramp(f32 t, f32 from, f32 to) { return from + t * (to - from); }
// Wrecks of the level sharing a layer with the owner car, other than it, closer than `range` to `at`.
u32 CountWrecksWithin(const Car& car, const Vec3& at, f32 range) {
  // Relationships are not asked, so wrecks of any group count. The distance test is strict, unlike
  // the enemy count, and the callback returns true throughout because the full number is needed.
  if (!Gameplay().forEachCar) return 0;
  struct Ctx {
    const Car* self;
    Vec3 at;
    f32 r2;
    u32 n;
  } ctx{&car, at, range * range, 0};
  Gameplay().forEachCar(
      car.World(),
      [](EngineEntity* e, void* c) {
        Ctx& x = *static_cast<Ctx*>(c);
        const Car* other = AsCar(e);
        if (other && other != x.self && !other->IsRemoved() && other->m_wreck && (other->m_layerMask & x.self->m_layerMask) != 0 &&
            (other->GetTransform().position - x.at).LengthSq() < x.r2)
          ++x.n;
        return true;
      },
      &ctx);
  return ctx.n;
}
}  // namespace carpartmechanics

using namespace carpartmechanics;

// Passes when d is within range, not too far above or below, and at least coneDeg away from the
// axis, so the accepted region opens opposite to the axis. With coneDeg 120 that is the 60 degrees
// around straight behind. The negated comparisons make a NaN distance or height fail.
bool PerkConeTest(const Vec3& d, const Vec3& axis, f32 range, f32 elevationDeg, f32 coneDeg) {
  const f32 sq = d.LengthSq();
  if (!(sq <= range * range)) return false;
  // The height limit depends on the range and not on the actual distance: range 20 and elevation
  // 60 allow 20 * sin(30) = 10 units up or down.
  if (!(std::fabs(d.y) <= range * std::sin((90.0f - elevationDeg) * kPartPerkDegToRad))) return false;
  // Two cars at the same spot give no direction, and dividing by the length would give NaN. The
  // zero vector makes the dot product 0, so the outcome then rests on the sign of the cone's
  // cosine.
  const Vec3 n = sq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(sq));
  return Dot(n, axis) <= std::cos(coneDeg * kPartPerkDegToRad);
}

// A part without a power component counts as switched on.
bool CarPart::IsSwitchedOff() const {
  const PowerComponent* power = FindPowerComponent(this);
  return power && power->IsDisabled();
}

bool CarPart::IsFunctional() const { return !IsRemoved() && !(m_stateFlags & ENTITY_DEAD) && !IsSwitchedOff(); }

// One shared set of hooks, created on first use. Its users test a hook before calling it, so an
// unset one turns the matching behaviour off or falls back to a default.
CarPartPerkMechanicServices& CarPartPerkMechanics() {
  static CarPartPerkMechanicServices services;
  return services;
}

namespace carpartmechanics {
// The car's own answers: its top speed is its parameters' (km/h) in m/s; the hold flag is its drive's
// held brake; a landing or a freeze stops the car without the driver braking; the reference speeds are
// the ground and the flight top speeds (km/h).
f32 CarTopSpeed(const Car& car) {
  // A non-finite parameter becomes 0, which the shield perk reads as "no top speed" and so skips
  // its division.
  const f32 v = car.Params().maxSpeed * kPartPerkKmhToMs;
  return std::isfinite(v) ? v : 0.0f;
}
bool CarBrakeHeld(const Car& car) { return car.Vehicle() && car.Vehicle()->holdBrake; }
bool CarStoppedByState(const Car& car) { return car.m_airborne || car.m_frozen; }
// Stays in km/h, unlike CarTopSpeed, because BRAKE_TO_SPEED_UP compares it with a speed drop in
// km/h.
f32 CarReferenceSpeed(const Car& car, bool switched) {
  const f32 v = switched ? car.Params().flightMaxSpeed : car.Params().maxSpeed;
  return std::isfinite(v) ? v : 0.0f;
}
}  // namespace carpartmechanics

// Fills empty slots only, so a hook set earlier is kept and a second call changes nothing.
void InstallCarPartPerkAnswers() {
  CarPartPerkMechanicServices& s = CarPartPerkMechanics();
  if (!s.maxSpeed) s.maxSpeed = &CarTopSpeed;
  if (!s.holdFlag) s.holdFlag = &CarBrakeHeld;
  if (!s.stateFlags) s.stateFlags = &CarStoppedByState;
  if (!s.referenceSpeed) s.referenceSpeed = &CarReferenceSpeed;
}

void CarPart::RemovePerkSpell() {
  if (IsReplica() || m_perkSpellEntity == 0) return;
  const CarPartPerkMechanicServices& s = CarPartPerkMechanics();
  const u32 handle = m_perkSpellEntity;
  // Cleared before calling out, so a nested call finds no spell and returns, and the handle is
  // forgotten even when the spell has already ended by itself.
  m_perkSpellEntity = 0;
  if (s.spellAlive && !s.spellAlive(handle)) return;
  if (s.removeSpell) s.removeSpell(*this, handle);
}

// Starts the part's perk from nothing, so no stacks, charge or timers carry over from the previous
// one; null leaves the part without a perk. The definition is kept by pointer and read on each
// update, so it must outlive its use here.
void CarPart::SetPerk(const PerkDef* def) {
  perk = CarPerkState{};
  perk.def = def;
  perk.hasDef = def != nullptr;
  perk.maxStack = def ? def->max_stack : 0;
  perk.maxValue = def ? def->perk_max_value : 0.0f;
  m_perkDefIndex = def ? PerkDefTable::Get().IndexOf(def) : -1;
  m_perkMechanics = def ? static_cast<u32>(def->mechanics) : 0u;
  m_perkActive = false;
  m_perkProgress = 0.0f;
  m_perkTimer = 0.0;
  m_perkTimer2 = 0.0;
}

// Runs one tick of this part's perk. Stack, value, progress and the timers mean something
// different in each case, while the timers are game times to reach, not remaining seconds. Results
// go into a record shared by all the car's parts, some added, some set, some as a maximum, so it
// must be cleared before the first part runs.
void CarPart::UpdatePerk(CarPerkModifiers& mods) {
  Car* car = FindParentCar();
  const PerkDef* d = perk.def;
  if (IsReplica() || !car || !d) return;
  const bool switchedCar = SwitchedCar(*car);
  const bool listed = ListedPart(*car, *this);
  const f64 now = g_FrameTimer.gameTime;
  const f32 dt = g_FrameTimer.gameDelta;
  const i32 maxStack = d->max_stack;
  // These are references into the part, so each assignment below is already the stored state.
  i32& stacks = perk.stack;
  f32& value = perk.value;
  f32& progress = m_perkProgress;
  if (IsFieldPerk(d->mechanics) && CarPartsTally::FirstOf(CarPartsTally::Kind::FieldPerk, Handle(), 0))
    CarPartsTally::MarkCarried(CarPartsTally::Kind::FieldPerk);
  switch (d->mechanics) {
    case M::ELECTRO:
    case M::SPELL_CASTER:
      // Charge grows with speed times time, so standing still adds nothing. With m_speedForPerks
      // 20 and a 0.05 s tick each update adds 1, and a perk_param of 100 takes 100 ticks. Any
      // surplus is dropped when a stack is gained.
      if (stacks < maxStack && !IsSwitchedOff()) {
        progress += dt * car->m_speedForPerks;
        if (progress >= d->perk_param) ++stacks, progress = 0.0f;
      }
      break;
    case M::BLOODTHIRSTY:
      // This case handles expiry alone: all the stacks go together once the timer is reached.
      if (now >= m_perkTimer) stacks = 0;
      break;
    case M::STATIONARY_SHOOTER: {
      // The leg speed and the lock flag are the car's (a seam until the car keeps them); its movement
      // speed decides here.
      const f32 limit = d->perk_max_value * kPartPerkKmhToMs;
      // perk_max_value is a speed limit in km/h for this perk. Driving faster pauses the charge
      // without losing it.
      const bool still = car->GetSpeedKmh() * kPartPerkKmhToMs <= limit;
      if (still && now >= m_perkTimer && !IsSwitchedOff() && stacks < maxStack) {
        progress += dt;
        if (progress >= d->perk_param) {
          ++stacks;
          // The surplus counts towards the next stack: 1.02 against a perk_param of 1 leaves 0.02.
          // On the last stack it is dropped, so a full perk shows no partial charge.
          progress = stacks >= maxStack ? 0.0f : progress - d->perk_param;
        }
      }
      break;
    }
    case M::PATIENT_SHOOTER:
      // Working or a shot in progress keeps pushing the timer forward, and so does a timer of 0,
      // which means it was not armed yet. After perk_time of quiet each further perk_time adds
      // perk_param, up to perk_max_value.
      if (!IsWorking() && !IsShotInProgress() && m_perkTimer != 0.0) {
        if (m_perkTimer <= now && progress < d->perk_max_value) {
          progress = std::min(progress + d->perk_param, d->perk_max_value);
          m_perkTimer = now + d->perk_time;
        }
      } else {
        m_perkTimer = now + d->perk_time;
      }
      break;
    case M::BURST_SPECIAL_PROJECTILE_TYPE:
      // Progress serves as a state here: 0 ready, 1 armed, 2 used up. Full stacks arm it; when
      // progress is found back at 0 while active, the stacks are cleared and it goes to 2, and it
      // returns to 0 once the burst is uncharged and there is ammo. Nothing in this case takes 1
      // back to 0. The exact float comparisons rely on these whole values.
      if (!IsBurstCharged() && HasBurstAmmo()) {
        if (progress == 2.0f) progress = 0.0f;
      } else if (stacks == maxStack && !m_perkActive && progress == 0.0f) {
        m_perkActive = true, progress = 1.0f;
      } else if (m_perkActive && progress == 0.0f) {
        m_perkActive = false, stacks = 0, progress = 2.0f;
      }
      break;
    case M::BACKSTAB:
      if (!IsSwitchedOff()) {
        const i32 old = stacks;
        stacks = 0;
        const Vec3 at = car->GetTransform().position;
        ForEachEnemyCar(*car, [&](const Car& enemy) {
          // The offset runs from the enemy to this car and is tested against the enemy's forward
          // axis, so it asks whether this car is behind that enemy. One match is enough and ends
          // the walk.
          if (PerkConeTest(at - enemy.GetTransform().position, Forward(enemy), d->perk_range, d->perk_max_score,
                           d->perk_max_range))
            stacks = 1;
          return stacks == 0;
        });
        // The timer starts on the tick the position is lost, not while it is held or absent.
        if (old == 1 && stacks == 0) m_perkTimer = now + d->perk_time;
      }
      break;
    case M::ENERGY_RIDER:
      if (now >= m_perkTimer && progress != d->perk_max_value) {
        stacks = 0;
        if (!switchedCar && !listed) progress += dt * car->m_speedForPerks;
        // Clamping to exactly perk_max_value is what lets the inequality test above recognise a
        // full charge and leave it, and its stack, alone.
        if (progress >= d->perk_max_value) progress = d->perk_max_value, stacks = 1, value = 1.0f;
      }
      // The count is shared by the car's parts, so the first maxStack of them in part order take
      // the places, and one that is not charged still uses its place up. A part also adds its
      // damage while its timer is running.
      if (mods.energyRiderCount < maxStack) {
        ++mods.energyRiderCount;
        if (now < m_perkTimer || stacks > 0) mods.energyRiderDamage += d->perk_damage_mul;
      }
      break;
    case M::ESCAPE_WHEELS:
      // Value is the phase: 1 holds the stacks, 2 sheds them. With 3 stacks, perk_time 1 and
      // perk_duration 4, a hold ending at 10 loses stacks at 11, 16 and 21, and the phase then
      // returns to 0.
      if (value == 1.0f && m_perkTimer <= now) {
        value = 2.0f, m_perkTimer = now + d->perk_time;
      } else if (value == 2.0f && m_perkTimer <= now) {
        stacks = std::max(stacks - 1, 0);
        if (stacks == 0)
          value = 0.0f;
        else
          m_perkTimer = now + d->perk_duration + d->perk_time;
      }
      mods.escapeBonus = static_cast<f32>(stacks) * d->perk_param;
      mods.escapeBonus2 = static_cast<f32>(stacks) * d->perk_max_value;
      break;
    case M::ENEMIES_AROUND_PROTECTION: {
      if (switchedCar || listed) {
        stacks = 0;
        break;
      }
      const u32 cap = maxStack > 0 ? static_cast<u32>(maxStack) : 0;
      // All or nothing: the protection needs maxStack enemies in range. A cap of 0 is excluded
      // first, since a count of 0 would satisfy it.
      if (cap != 0 && CountEnemiesWithin(*car, d->perk_range, cap) >= cap) {
        mods.enemiesAroundProtection += d->perk_protection;
        stacks = maxStack;
      } else {
        stacks = 0;
      }
      break;
    }
    case M::ENEMIES_AROUND_PROTECTION_SELF: {
      if (switchedCar || listed) {
        progress = value = 0.0f;
        break;
      }
      const f32 lo = d->perk_param2, hi = d->perk_param;
      // Both limits are bounded before the cast because converting an out-of-range float to an
      // integer is undefined. A limit that is not positive stops the count at 0.
      const i32 hiCount = std::isfinite(hi) && hi > 0.0f ? static_cast<i32>(std::min(hi, 1e6f)) : 0;
      const i32 loCount = std::isfinite(lo) ? static_cast<i32>(std::clamp(lo, -1e6f, 1e6f)) : 0;
      const f32 n = static_cast<f32>(CountEnemiesWithin(*car, d->perk_range, static_cast<u32>(hiCount)));
      f32 t = 0.0f;
      if (static_cast<i32>(n) >= loCount) {
        // Example: lo 2, hi 5 and 3 enemies give t = 1/3, so scores of 10 and 40 give 20. Equal
        // limits skip the division and leave t at 0, which selects perk_score.
        if (lo != hi) t = n <= lo ? 0.0f : n >= hi ? 1.0f : (n - lo) / (hi - lo);
        value = t > 0.0f && t < 1.0f ? Ramp(t, d->perk_score, d->perk_max_score) : t >= 1.0f ? d->perk_max_score : d->perk_score;
      } else {
        value = 0.0f;
      }
      progress = t;
      stacks = static_cast<i32>(n);
      break;
    }
    case M::ROLLERCOASTER: {
      if (switchedCar || listed || now < m_perkTimer) {
        stacks = 0;
        break;
      }
      i32 count = 0;
      const Vec3 at = car->GetTransform().position, axis = Forward(*car);
      if (maxStack > 0)
        ForEachEnemyCar(*car, [&](const Car& enemy) {
          // Here the offset runs from this car to the enemy and is tested against this car's own
          // forward axis, so the enemies that count are those turned away from its nose by at
          // least the cone angle.
          if (PerkConeTest(enemy.GetTransform().position - at, axis, d->perk_range, d->perk_max_score, d->perk_max_range))
            ++count;
          return count < maxStack;
        });
      mods.rollercoasterBonus = std::max(0.0f, static_cast<f32>(count) * d->perk_param);
      mods.rollercoasterBonus2 = std::max(0.0f, static_cast<f32>(count) * d->perk_param2);
      stacks = count;
      break;
    }
    case M::CALCINATION_DEFENDER: {
      i32 c1 = 0, c2 = 0;
      const Vec3 at = car->GetTransform().position, axis = Forward(*car);
      ForEachEnemyCar(*car, [&](const Car& enemy) {
        const Vec3 off = enemy.GetTransform().position - at;
        if (PerkConeTest(off, axis, d->perk_range, d->perk_max_score, d->perk_max_range)) ++c1;
        if (PerkConeTest(off, axis, d->perk_param2, d->perk_max_score, d->perk_max_range)) ++c2;
        // Two ranges are counted in one walk with the same angles, so it ends only when both
        // limits are met; one count may pass its own limit while the other catches up.
        return !(c1 >= maxStack && c2 >= d->max_stack2);
      });
      if (c2 >= d->max_stack2) mods.calcinationDefenseFull = 1;
      mods.calcinationDefense += static_cast<f32>(c1) * d->perk_param;
      stacks = std::min(c1, maxStack);
      m_perkActive = mods.calcinationDefenseFull != 0;
      break;
    }
    case M::SWITCHAROO:
      if (switchedCar || listed) {
        stacks = 0;
      } else if (IsMovementPart(*this)) {
        if (IsModeSwitchable() && IsModeSwitched()) {
          mods.switcharooOn = d->perk_param, stacks = 1;
        } else {
          mods.switcharooOff = d->perk_param2, stacks = 0;
        }
      }
      break;
    case M::CHAINSAW_WHEELS: {
      if (switchedCar || listed) {
        m_perkTimer = 0.0, progress = value = 0.0f;
        break;
      }
      const f32 v = std::min(car->GetSpeedKmh() * kPartPerkKmhToMs, kChainsawSpeedCap);
      const f32 old = value;
      // Value follows a rising speed at once but falls by at most perk_param2 km/h per second.
      // From 20 m/s with the car at 10, perk_param2 36 and a 0.1 s tick, it drops to 19.
      f32 next = old + std::max(v - old, -d->perk_param2 * kPartPerkKmhToMs * dt);
      if (next > old) m_perkTimer = now + d->perk_time;
      // For perk_time after the last rise the value is held, so a short slowdown costs nothing.
      if (now < m_perkTimer && next < old) next = old;
      value = std::isfinite(next) ? next : 0.0f;
      const f32 k = value * 3.6f, m = PartPerkSpeedMultiplier(*car, *this);
      const f32 lo = m * d->perk_param, hi = m * d->perk_max_value;
      // The two end cases come first, so equal limits do not reach the division.
      progress = k <= lo ? 0.0f : k >= hi ? 1.0f : (k - lo) / (hi - lo);
      break;
    }
    case M::FUNC_SPOT_DAMAGE_ABSORPTION: {
      const f32 cap = d->perk_max_value;
      progress = cap > 0.0f ? value / cap : 0.0f;
      // With a maxStack of 2 the refill waits for stack 1; with other values it runs whenever the
      // value is below the cap.
      const bool refill = (value < cap && maxStack != 2) || (stacks == 1 && maxStack == 2);
      if (d->perk_time != 0.0f && m_perkTimer <= now && refill) {
        // Each step restores a share of the cap: cap 100 and perk_protection 0.25 refill from 0 in
        // four steps. The inner maximum keeps the upper bound from falling below the lower one,
        // which std::clamp requires.
        value = std::clamp(value + cap * d->perk_protection, 0.0f, std::max(cap, 0.0f));
        if (value >= cap)
          stacks = 0;
        else
          m_perkTimer = (m_perkTimer != 0.0 ? m_perkTimer : now) + d->perk_time;
      }
      break;
    }
    case M::HEAT_DEC_PER_STACK: {
      if (!IsSwitchedOff() && mods.heatCondition) {
        // A zero or broken charge time gains nothing (never a division by 0 into the progress).
        const f32 denom = d->perk_param2 * car->m_heatTimeFactor;
        if (stacks < maxStack && denom > 0.0f && std::isfinite(denom)) {
          progress += dt / denom;
          // Subtracting 1 keeps the surplus for the next stack. With perk_param2 2 and a heat time
          // factor of 1.5, a stack takes 3 seconds.
          if (progress >= 1.0f) stacks = std::min(stacks + 1, maxStack), progress -= 1.0f;
        }
        if (stacks >= maxStack) progress = 0.0f;
        // Moved on each tick the heat condition holds, so decay starts perk_duration after the
        // last such tick.
        m_perkTimer = now + d->perk_duration;
      }
      if (m_perkTimer <= now) {
        // With no perk_time the whole progress goes in one tick, which also avoids dividing by 0.
        if (progress > 0.0f) progress -= d->perk_time > 0.0f ? dt / d->perk_time : progress;
        // Decay borrows from the stack below: 2 stacks at -0.02 become 1 stack at 0.98. With no
        // stack left, the remaining progress is cleared.
        if (progress <= 0.0f && stacks >= 1)
          --stacks, progress += 1.0f;
        else if (stacks == 0 && progress != 0.0f)
          progress = 0.0f;
      }
      if (stacks > 0) mods.heatDecrease += static_cast<f32>(stacks) * d->perk_param;
      break;
    }
    case M::WHEEL_PROTECTION: {
      if (IsSwitchedOff()) {
        m_perkTimer = 0.0;
        break;
      }
      i32 n = 0;
      for (u32 i = 0; i < car->PartCount(); ++i)
        if (const CarPart* p = car->PartAt(i); p && !p->IsRemoved() && IsMovementPart(*p)) ++n;
      const f32 lo = d->perk_param, hi = d->perk_param2;
      f32 t = 0.0f, out = 0.0f;
      // Fewer movement parts protect more. With limits 4 and 8, six parts give t = 0.5, so scores
      // of 0.4 (perk_max_score) and 0.2 (perk_score) give 0.3. No movement parts, or more than the
      // upper limit, give 0.
      if (n != 0 && static_cast<f32>(n) <= std::floor(hi)) {
        t = lo == hi ? 0.0f : (static_cast<f32>(n) - lo) / (hi - lo);
        out = t <= 0.0f ? d->perk_max_score : t >= 1.0f ? d->perk_score : Ramp(t, d->perk_max_score, d->perk_score);
      }
      value = out;
      progress = 1.0f - std::clamp(t, 0.0f, 1.0f);
      mods.wheelProtection = value;
      break;
    }
    case M::DYNAMO_COOLER:
      if (IsSwitchedOff()) {
        progress = 0.0f;
        break;
      }
      progress += dt * car->m_speedForPerks;
      if (progress >= d->perk_max_value) {
        progress = 0.0f;
        if (CarPartPerkMechanics().shortenSkillCooldowns) CarPartPerkMechanics().shortenSkillCooldowns(*car, d->perk_param);
      }
      break;
    case M::HIT_AND_RUN: {
      const f64 h = car->m_damage.lastHitTime;  // the car's weapons' last enemy hit (0: never)
      // Value 0 waits out the timer, value 1 is the window for the next hit. With perk_duration 5
      // and perk_time 3, a hit at 10 sets the timer to 15, where a window lasting to 18 opens. A
      // hit at 16 counts, since 18 - 16 is within 3; one at 14 came before the window and does
      // not.
      const bool newHit = h != 0.0 && ((value == 0.0f && h >= m_perkTimer) || (value == 1.0f && m_perkTimer - h <= d->perk_time));
      if (newHit) {
        stacks = std::min(stacks + 1, maxStack);
        m_perkTimer = now + d->perk_duration;
        value = 0.0f;
      }
      if (value == 0.0f) {
        if (m_perkTimer <= now && stacks >= 1) value = 1.0f, m_perkTimer = now + d->perk_time;
      } else if (m_perkTimer <= now) {
        // A missed window loses all the stacks, and hits made during the next perk_max_value
        // seconds do not count.
        stacks = 0, value = 0.0f, m_perkTimer = now + d->perk_max_value;
      }
      mods.hitAndRunBonus = std::max(mods.hitAndRunBonus, static_cast<f32>(stacks) * d->perk_param);
      break;
    }
    case M::WHEELS_CHARGE_SHIELD: {
      const CarPartPerkMechanicServices& s = CarPartPerkMechanics();
      bool alive = false, canDeploy = false;
      // The hook fills both flags. Nothing charges while the shield is out or the hook gives no
      // answer.
      if (switchedCar || listed || !s.shield || !s.shield(*this, &alive, &canDeploy) || alive) break;
      if (stacks == 1) {  // the shield was out and is gone
        EmitPerkEffect(false);
        stacks = 0;
        break;
      }
      const f32 m = PartPerkSpeedMultiplier(*car, *this);
      const f32 speed = car->GetSpeedKmh() * kPartPerkKmhToMs, top = s.maxSpeed ? s.maxSpeed(*car) : 0.0f;
      const f32 ratio = top > 0.0f ? speed / top : 0.0f;
      if (progress < m) {
        // Charging scales with the share of top speed: at half speed with perk_param 0.2 it gains
        // 0.1 per second. A full charge is kept until deployment is possible.
        progress = std::min(progress + dt * d->perk_param * std::clamp(ratio, 0.0f, 1.0f), 1.0f);
        value = ratio;
      }
      if (progress >= m && canDeploy && s.deployShield) {
        s.deployShield(*this);
        stacks = 1, progress = 0.0f;
        EmitPerkEffect(true);
      }
      break;
    }
    case M::HEALTH_RESTORE_FROM_WRECK: {
      value = 0.0f, stacks = 0;
      if (!switchedCar && !listed) value = static_cast<f32>(CountWrecksWithin(*car, GetTransform().position, d->perk_range));
      if (value <= 0.0f || now < m_perkTimer) {
        if (progress > 0.0f && d->perk_duration > 0.0f) progress = std::max(progress - dt / d->perk_duration, 0.0f);
      } else {
        // Each wreck beyond the first adds perk_param3 to the rate: 3 wrecks with 0.5 and
        // perk_param2 0.1 give 0.2 per second, a full charge in 5 seconds.
        progress += ((value - 1.0f) * d->perk_param3 + 1.0f) * d->perk_param2 * dt;
        stacks = 1;
      }
      if (progress >= 1.0f && d->perk_param > 0.0f) {
        progress = 0.0f;
        m_perkTimer = now + d->perk_time;
        HealInfo heal;
        heal.healer = car;
        heal.amount = HealthComponent::GetMaxHealth(this) * d->perk_param;
        heal.flags = 1;
        if (std::isfinite(heal.amount) && heal.amount > 0.0f) HealthComponent::HealEntity(this, heal);
        EmitPerkEffect(true);
        // Stack 2 marks the tick of the heal; the next update starts again from 0.
        m_perkActive = true, stacks = 2;
      } else if (m_perkActive && d->perk_time > 0.0f && m_perkTimer <= now) {
        EmitPerkEffect(false);
        m_perkActive = false;
      }
      break;
    }
    case M::LEGENDARY_AMMUNITION: {
      const CarPartPerkMechanicServices& s = CarPartPerkMechanics();
      if (!s.limitedAmmo || !s.limitedAmmo(*car)) break;
      // A part qualifies when this perk part's own definition has a value for its ammunition's "_mul" key.
      const ScriptTable* own = Def() && Def()->scriptTable && Def()->scriptTable->IsValid() ? Def()->scriptTable : nullptr;
      bool qualifies = false;
      for (u32 i = 0; own && i < car->PartCount() && !qualifies; ++i) {
        const CarPart* p = car->PartAt(i);
        // Parts with full ammunition are passed over, so a car with nothing to refill does not
        // charge.
        if (!p || p->IsRemoved() || p->IsAmmoFull()) continue;
        const char* key = p->GetAmmoKeyName();
        if (!key || !*key) continue;
        char mulKey[64];
        std::snprintf(mulKey, sizeof(mulKey), "%s_mul", key);
        qualifies = own->HasKey(mulKey);
      }
      const u32 n = CountWrecksWithin(*car, GetTransform().position, d->perk_range);
      if (n > 0 && qualifies && m_perkTimer <= now) {
        if (!m_perkActive) EmitPerkEffect(true), m_perkActive = true;
        progress += ((static_cast<f32>(n) - 1.0f) * d->perk_param2 + 1.0f) * d->perk_param * dt;
      }
      if (progress >= 1.0f) {
        // One qualifying part is enough to charge, but the refill goes to each part still on the
        // car.
        for (u32 i = 0; i < car->PartCount(); ++i)
          if (CarPart* p = car->PartAt(i); p && !p->IsRemoved()) p->RefillAmmo(d->perk_param3, this);
        progress = 0.0f;
        EmitPerkEffect(false);
        m_perkTimer = now + d->perk_time;
        m_perkActive = false;
      } else if (n == 0 && progress > 0.0f && d->perk_duration > 0.0f) {
        // The charge drains when no wreck is near. With wrecks near but nothing qualifying, it
        // stays where it is.
        progress = std::max(progress - dt / d->perk_duration, 0.0f);
      }
      break;
    }
    case M::BRAKE_TO_SPEED_UP: {
      if (IsSwitchedOff()) {
        m_perkTimer = 0.0;
        break;
      }
      const CarPartPerkMechanicServices& s = CarPartPerkMechanics();
      const f32 k = car->GetLinearVelocity().Length() * 3.6f;
      const bool skill = s.physicsSkillRunning && s.physicsSkillRunning(*car);
      const bool hold = s.holdFlag && s.holdFlag(*car);
      // The skill turns this on and a held brake keeps it on after the skill ends; the brake by
      // itself does not start it.
      m_perkActive = skill || (m_perkActive && hold && !switchedCar);
      bool boost = now < m_perkTimer;
      if (!boost) {
        // Stack 0 watches for a sudden stop, 1 means a boost was started, and 2 waits perk_score
        // seconds after it before watching again.
        if (stacks == 1) {
          m_perkTimer2 = now + d->perk_score, stacks = 2;
        } else if (stacks == 2) {
          if (m_perkTimer2 <= now) stacks = 0;
        } else if (stacks == 0) {
          const bool flags = s.stateFlags && s.stateFlags(*car);
          if (!flags && !m_perkActive) {
            const f32 reference = s.referenceSpeed ? s.referenceSpeed(*car, switchedCar) : 0.0f;
            // Value still holds the previous tick's speed, so this is the drop within one tick.
            // With perk_param 0.1 and a reference of 200 it takes more than 20 km/h.
            if (m_perkTimer2 <= now && value - k > d->perk_param * reference) stacks = 1, m_perkTimer = now + d->perk_time;
          } else {
            // Braking, the skill, a landing or a freeze postpones detection by perk_duration, so
            // the slowdown they cause is not taken for a trigger.
            m_perkTimer2 = now + d->perk_duration;
          }
        }
        // Asked again so that a boost triggered just above takes effect in this tick.
        boost = now < m_perkTimer;
      }
      if (boost) {
        mods.brakeBoost += d->perk_param2;
        mods.brakeBoost2 = std::max(mods.brakeBoost2, d->perk_param3);
        if (m_perkTimer2 <= now) mods.brakeBoost3 = std::max(mods.brakeBoost3, d->perk_max_score);
      }
      // Must come after the drop test, which needs the older speed.
      value = std::isfinite(k) ? k : 0.0f;
      break;
    }
    case M::CAST_SPELL_WHEN_MOVE: {
      const CarPartPerkMechanicServices& s = CarPartPerkMechanics();
      if (IsSwitchedOff()) {
        RemovePerkSpell();
        m_perkActive = false;
        break;
      }
      const f32 k = car->GetLinearVelocity().Length() * 3.6f;
      // Here maxStack selects the threshold: 1 scales it by the part's speed multiplier, 0 uses it
      // as it is, and other values count as not moving.
      const bool moving = maxStack == 1 ? k > PartPerkSpeedMultiplier(*car, *this) * d->perk_param : maxStack == 0 ? k > d->perk_param : false;
      // Without the hook a stored handle is taken as alive. A cast that returned 0 is tried again
      // on the next tick.
      const bool alive = m_perkSpellEntity != 0 && (!s.spellAlive || s.spellAlive(m_perkSpellEntity));
      if (!alive) m_perkSpellEntity = 0;
      if (!alive && moving && d->spell != 0 && s.castSpell)
        m_perkSpellEntity = s.castSpell(*this, *car, d->spell);
      else if (alive && !moving)
        RemovePerkSpell();
      m_perkActive = m_perkSpellEntity != 0;
      break;
    }
    default: break;
  }
  if (IsFieldPerk(d->mechanics) && (stacks > 0 || m_perkActive) && CarPartsTally::FirstOf(CarPartsTally::Kind::FieldPerk, Handle(), 1)) {
    CarPartsTally::CountAct(CarPartsTally::Kind::FieldPerk);
    const char* name = d->name ? NameTable::GetText(d->name) : "";
    CORE_LOG(LOG_INFO, "car %u: field perk '%s' (%s) acted, stacks %d", car->NetworkId(), name ? name : "",
             PerkMechanicName(d->mechanics), stacks);
  }
}

// The car's think: zero the record (keeping the car's heat condition), run each perk part, fold what they report into the perk sums.
void UpdateCarPartPerks(Car& car, CarPerkModifiers& mods) {
  // Saved across the reset because HEAT_DEC_PER_STACK reads it while the parts run.
  const u8 heatCondition = mods.heatCondition;  // the car's, set before the parts run
  mods = CarPerkModifiers{};
  mods.heatCondition = heatCondition;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i); p && !p->IsRemoved() && p->perk.def) p->UpdatePerk(mods);
}

void UpdateCarPartPerkEffects(Car& car) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i); p && !p->IsRemoved() && p->perk.def) p->UpdatePerkEffects();
}
