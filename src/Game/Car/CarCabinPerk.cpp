// The cabin perk: its per-frame mechanics update, the activation key, the hooks that feed it from
// collisions, dealt damage and impulses, and its one-shot presentation events with their notifications.
//
// [SECTION] presentation events: activate, deactivate, reactivate, deploy (notifications 11, 12, 14, 15)
// [SECTION] the per-frame update: reset, mechanic step, part perks
// [SECTION] the activation key
// [SECTION] hooks: collision, dealt damage, impulse
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WeaponGroupComponent.h"

// Steps one car's cabin perk and turns its state into the modifiers the drive update and other
// systems read. UpdateCabinPerk clears the outputs, lets the mechanic write its share, adds the
// part perks on top and last copies three results to the drive inputs. The activation key and the
// collision, damage and impulse hooks write no outputs; they change the same perk state, and the
// next step acts on it. That state is a few general fields (stack, value, aux, two timers) whose
// meaning changes with the mechanic, so key, hooks, step and presentation of one mechanic must be
// changed together. A client copy skips the reset and the mechanic step.
extern CVar Car_WheelsPerks_CoefficientPower;

// One hook table serves all cars, built on first use. The callers in this file test an entry
// before they call it, so a system that has not filled its entry costs the perk that effect and
// nothing more.
CarCabinPerkServices& CarCabinPerkHooks() {
  static CarCabinPerkServices hooks;
  return hooks;
}

namespace carperk {
using M = PerkMechanic;
// Declared ahead because the body is written further down, outside the namespace, under its
// qualified name, which C++ accepts only for a function already declared in it.
void AddWheelPerkParts(const Car& car, CarPartPerkSums& sums);
// The bound is inclusive, and a timer of 0 counts as passed from the start, so a freshly reset
// perk waits for nothing. Mechanics that use 0 for "no timer running" must therefore test for 0
// before they call this.
bool Passed(f64 t, f64 now) { return now >= t; }
// The perk's spell cast from the car at the car; the aura it created, or null.
AuraEntity* CastPerkSpell(Car& car, u32 spell) {
  // The hook can report success and still leave the aura null, so callers must test the result
  // even after a cast that worked.
  AuraEntity* aura = nullptr;
  if (spell == 0 || !CarCabinPerkHooks().castSpell || !CarCabinPerkHooks().castSpell(car, spell, &aura)) return nullptr;
  return aura;
}
// An aura without a definition yields the largest unsigned value, which equals none of the aura
// types the callers compare with, so it fails their test instead of passing as NONE.
u32 AuraKindOf(const AuraEntity& aura) { return aura.m_auraDef ? aura.m_auraDef->kind : ~0u; }
void PerkSound(Car& car, const char* key) {
  if (CarCabinPerkHooks().playSound) CarCabinPerkHooks().playSound(car, key);
}
// A cabin perk's first action in the battle, logged once (the server's or a local game's car).
void LogAction(const Car& car, const char* what, i32 stack) {
  if (car.IsReplica() || !car.perk.def) return;
  // The tally counts every call that gets here, while the log line below is held to the first
  // action of a definition. The order matters: tested the other way round, later actions would go
  // uncounted.
  CarPartsTally::CountAct(CarPartsTally::Kind::CabinPerk);
  if (!FirstPerkAction(car.perk.def)) return;
  const char* name = NameTable::GetText(car.perk.def->name);
  CORE_LOG(LOG_INFO, "perk '%s' acted: cabin %s %s, stack %d", name ? name : "", PerkMechanicName(car.perk.def->mechanics),
           what, stack);
}
void Announce(Car& car, i32 stack) {
  if (car.IsReplica()) return;
  LogAction(car, "stack", stack);
  SendEmitCarPerkStackEffect(car, stack);
}
// A car needs a network id as well as authority before it sends anything. A purely local car still
// plays its sounds and effects, because the callers use this test for the notification alone.
bool Server(const Car& car) { return !car.IsReplica() && car.NetworkId() != kNoNetworkId; }
f32 HealthOf(Car& car) {
  const HealthComponent* h = HealthComponentType::Get(&car);
  return h ? h->Health() : 0.0f;
}
// num / den, for a den of 0 or less the share a finished (num <= 0) or unstarted phase would have.
f32 Share(f64 num, f32 den) {
  // The quotient is not clamped: 3 s left of 4 gives 0.75, but a timer that has passed gives a
  // negative share. The callers clamp it for that reason.
  if (den > 0.0f) return static_cast<f32>(num / den);
  return num > 0.0 ? 1.0f : 0.0f;
}
// Other cars that are alive, hostile to the car, not deployed by a skill and closer than the range.
struct EnemyScan {
  const Car* self = nullptr;
  const RelationshipTable* relations = nullptr;
  Vec3 at;
  f32 range2 = 0.0f;
  u32 count = 0;
  bool stopAtFirst = false;
};
bool VisitEnemy(EngineEntity* e, void* context) {
  EnemyScan& scan = *static_cast<EnemyScan*>(context);
  const Car* other = AsCar(e);
  if (!other || other == scan.self || other->IsRemoved() || other->IsKilled() || other->m_wreck || other->IsDeployedBySkill())
    return true;
  // The visitor's result steers the loop: true goes on to the next car, false ends the scan. Each
  // car that is skipped must return true, or the cars after it would never be looked at.
  if (scan.relations->GetRelationship(scan.self->RelationshipGroup(), other->RelationshipGroup()) != 2) return true;
  // Squared lengths are compared, which saves a root per car. A car exactly at the range is not
  // counted.
  if ((other->GetTransform().position - scan.at).LengthSq() >= scan.range2) return true;
  ++scan.count;
  return !scan.stopAtFirst;
}
// The overcalcination score of the hostile cars around: each scores linearly from perk_max_score at
// perk_range to perk_score at perk_max_range (a range span of 0 scores perk_max_score throughout).
struct HeatScan {
  const Car* self = nullptr;
  const RelationshipTable* relations = nullptr;
  const PerkDef* def = nullptr;
  f32 sum = 0.0f;
};
bool VisitHeat(EngineEntity* e, void* context) {
  HeatScan& scan = *static_cast<HeatScan*>(context);
  const Car* other = AsCar(e);
  const Car& self = *scan.self;
  if (!other || other == &self || other->IsRemoved() || other->IsKilled() || other->m_wreck || other->IsDeployedBySkill())
    return true;
  // Stricter than the enemy count: a car that shares no layer with this one, is hidden or
  // immobilised, or is in stealth gives no heat, even when it is hostile and close.
  if ((other->m_layerMask & self.m_layerMask) == 0 || (other->m_stateFlags & ENTITY_SCENE_HIDDEN) || other->m_immobilised ||
      other->IsInStealth())
    return true;
  if (scan.relations->GetRelationship(self.RelationshipGroup(), other->RelationshipGroup()) != 2) return true;
  const PerkDef& d = *scan.def;
  const f32 dist = (other->GetTransform().position - self.GetTransform().position).Length();
  if (!(dist < d.perk_max_range)) return true;
  const f32 span = d.perk_max_range - d.perk_range;
  // With perk_range 10, perk_max_range 30, perk_max_score 4 and perk_score 2 the slope is -0.1, so
  // a car at distance 20 scores -0.1 * 10 + 4 = 3. The scores of several cars add up, which makes
  // a crowd charge the perk faster.
  const f32 slope = span != 0.0f ? (d.perk_score - d.perk_max_score) / span : 0.0f;
  scan.sum += slope * (dist - d.perk_range) + d.perk_max_score;
  return true;
}
// A wreck (another car of the level that is wrecked) within the range, at most range × sin(90° −
// elevation) above or below, and within the cone's degrees of the car's forward axis.
bool WreckAhead(const Car& car, f32 range, f32 elevationDeg, f32 coneDeg) {
  // The visitor is handed over as a plain function pointer, so its lambda can capture nothing.
  // This local record carries the inputs in and the answer out. Height and cone are worked out
  // once here: an elevation of 60 degrees with a range of 20 allows sin(30°) * 20 = 10 up or down.
  struct Scan {
    const Car* self;
    Vec3 at, forward;
    f32 range, height, cosCone;
    bool found;
  } scan{&car, car.GetTransform().position, car.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)), range,
         range * std::sin((90.0f - elevationDeg) * 0.017453292f), std::cos(coneDeg * 0.017453292f), false};
  if (!Gameplay().forEachCar || !(range > 0.0f)) return false;
  Gameplay().forEachCar(
      car.World(),
      [](EngineEntity* e, void* context) {
        Scan& s = *static_cast<Scan*>(context);
        const Car* other = AsCar(e);
        if (!other || other == s.self || other->IsRemoved() || !other->m_wreck) return true;
        const Vec3 to = other->GetTransform().position - s.at;
        const f32 sq = to.LengthSq();
        if (!(sq <= s.range * s.range) || !(std::fabs(to.y) <= s.height)) return true;
        // A wreck at practically the same spot has no direction, and dividing by its length would
        // give values that are not finite, so the root is skipped for it.
        const Vec3 n = sq <= 1e-12f ? Vec3() : to * (1.0f / std::sqrt(sq));
        // The answer is overwritten for each candidate, which works only because the next line
        // ends the scan at the first hit; going on would let a later wreck outside the cone erase
        // it.
        s.found = Dot(n, s.forward) >= s.cosCone;
        return !s.found;
      },
      &scan);
  return scan.found;
}
// Heals the parts of the car that `take` picks by what `amount(part)` gives (none for nothing or a
// value that is not finite); the plain form takes every live part.
template <class Take, class Amount>
void HealParts(Car& car, Take&& take, Amount&& amount) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved() || !take(*part)) continue;
    HealInfo heal;
    heal.healer = &car;
    // The amount is asked for exactly once for each picked part, after the pick and before the
    // heal. The repair perk relies on this order, since its amount function also brings a
    // destroyed part back before the health is added.
    heal.amount = amount(*part);
    heal.flags = 1;
    if (std::isfinite(heal.amount) && heal.amount > 0.0f) HealthComponent::HealEntity(part, heal);
  }
}
template <class Amount>
void HealParts(Car& car, Amount&& amount) {
  // Leaves out dead parts, so the perks using this form heal damage but revive nothing. The repair
  // perk passes its own choice of parts because it has to reach the destroyed ones.
  HealParts(car, [](const CarPart& p) { return (p.m_stateFlags & ENTITY_DEAD) == 0; }, amount);
}
u32 EnemiesAround(const Car& car, f32 range, bool any) {
  EnemyScan scan;
  scan.self = &car;
  scan.relations = RelationshipTable::Get();
  scan.at = car.GetTransform().position;
  scan.range2 = range * range;
  // With `any` set the scan stops at the first enemy, so the result is 0 or 1 and not a count. A
  // range that is zero, negative or not a number gives 0 without a scan.
  scan.stopAtFirst = any;
  if (!scan.relations || !Gameplay().forEachCar || !(range > 0.0f)) return 0;
  Gameplay().forEachCar(car.World(), &VisitEnemy, &scan);
  return scan.count;
}
}  // namespace carperk

using namespace carperk;

// ---- [SECTION] presentation events ----
void Car::CarPerkActivate() {
  LogAction(*this, "activated", perk.stack);
  if (Server(*this)) {
    CarNotificationEvent& e = CarNotificationScratch();
    // The scratch event is a reference that the notifications share, so it is cleared before it is
    // filled; values left by an earlier event would otherwise still be in it when it is written.
    e = CarNotificationEvent{};
    e.number = kCarNotePerkActivated;
    BitStream payload;
    if (WriteCarNotification(e, payload)) SendNotification(kCarNotePerkActivated, &payload);
  }
  PerkSound(*this, "activate_sound");
  if (CarCabinPerkHooks().activateEffect) CarCabinPerkHooks().activateEffect(*this);
}

// The alternate form is used when the infinite ammunition runs out by itself; ending it early by
// the key uses the plain form. A null impact is allowed, and hasRecord then tells the writer that
// there is no time or transform to send.
void Car::CarPerkDeactivate(bool alternate, const CarPerkImpact* impact) {
  if (Server(*this)) {
    CarNotificationEvent& e = CarNotificationScratch();
    e = CarNotificationEvent{};
    e.number = kCarNotePerkDeactivated;
    e.bits[0] = alternate;
    e.hasRecord = impact != nullptr;
    if (impact) {
      e.values[0] = impact->time;
      e.transform = impact->transform;
    }
    BitStream payload;
    if (WriteCarNotification(e, payload)) SendNotification(kCarNotePerkDeactivated, &payload);
  }
  PerkSound(*this, alternate ? "deactivate_alternate_sound" : "deactivate_sound");
  // The shield's deactivation effect (never for the alternate form).
  if (!alternate && CarCabinPerkHooks().deactivateEffect) CarCabinPerkHooks().deactivateEffect(*this, impact);
}

void Car::CarPerkReactivate() {
  if (Server(*this)) SendNotification(kCarNotePerkReactivated, nullptr);
  PerkSound(*this, "reactivate_sound");
}

void Car::CarPerkDeploy(const Vec3& position) {
  const char* sound = CarCabinPerkHooks().defString ? CarCabinPerkHooks().defString(*this, "deploy_sound") : nullptr;
  if (!sound || !*sound) return;  // nothing to present, nothing to send
  if (Server(*this)) {
    CarNotificationEvent& e = CarNotificationScratch();
    e = CarNotificationEvent{};
    e.number = kCarNotePerkDeployed;
    e.vector = position;
    BitStream payload;
    if (WriteCarNotification(e, payload)) SendNotification(kCarNotePerkDeployed, &payload);
  }
  if (CarCabinPerkHooks().playSoundAt) CarCabinPerkHooks().playSoundAt(*this, sound, position);
}

void Car::SetCabinPerk(const PerkDef* def) {
  // Wipes the whole state, so charge, stacks and timers of the former perk do not leak into the
  // new one, whose mechanic would read the same fields with another meaning. A null definition
  // leaves the car without a perk and with limits of 0.
  perk = CarPerkState{};
  perk.def = def;
  perk.hasDef = def != nullptr;
  perk.maxStack = def ? def->max_stack : 0;
  perk.maxValue = def ? def->perk_max_value : 0.0f;
  if (def && def->mechanics != PerkMechanic::NONE && !IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::CabinPerk);
}

namespace carcabinperk {
// The mechanics a cabin's own perk activates by the car's key when the car has no stage machine.
bool KeyActivated(PerkMechanic m) {
  // These are the same mechanics that have a case in ActivateCabinPerkMechanic. A new key perk
  // belongs in both: missing here, the car may get no key for it; missing there, the press falls
  // through to the skill.
  switch (m) {
    case M::OVERHEAT_RESET: case M::ENEMIES_AROUND_CAST_SPELL: case M::FIRE_GOD: case M::POWER_IS_POWER:
    case M::CAST_SPELL_STEALTH: case M::STEALTH_SHOOTER: case M::FROZEN_HEART: case M::SPY_CABIN:
    case M::REPAIR_CABIN: case M::IMMUNITY: case M::RATMASTER: case M::ACTIVATE_BOOST:
    case M::REFILL_REVOLVER_FOR_POWER: case M::DMG_DIST_PIERCING: case M::BLAST_RADIUS_INFINITY_AMMO:
    case M::WALL_HACK: case M::UNSHAKEN: case M::OVERCALCINATION: case M::SPEED_VS_DAMAGE:
    case M::FUNC_SPOT_WARM_HEART: case M::FUNC_SPOT_WRECK_PARASITE: return true;
    default: return false;
  }
}
f32 DefNumber(const EngineEntity& e, const char* key) {
  // A missing key and a value that is not finite both become 0, which the frozen heart's search
  // reads as "this part does not overheat" and skips.
  const f32 v = cargear::DefFloat(&e, key, 0.0f);
  return std::isfinite(v) ? v : 0.0f;
}
bool BelowMaxHealth(const EngineEntity& e) {
  const HealthComponent* h = HealthComponentType::Get(&e);
  return h && h->Health() < h->MaxHealth();
}
}  // namespace carcabinperk

void Car::InstallCabinPerks() {
  using namespace carcabinperk;
  const PerkDef* innate = nullptr;
  const ItemPerkChoice choice = FindItemPerks(*this, &innate);
  // The component is created only when the car has none, so installing twice adds no second one.
  // It has to happen before the key is decided, because a stage machine found just below takes
  // precedence over the innate perk.
  if (choice.staged && !PerkComponent::Find(this)) PerkComponent::CreateForPart(choice.staged, *this);
  // The car's own key: its stage machine's button, else its definition's own perk, else an ability.
  bool key = false;
  if (const PerkComponent* machine = PerkComponent::Find(this))
    key = machine->def && machine->def->machine && machine->def->machine->buttonActivated;
  else
    key = innate && KeyActivated(innate->mechanics);
  key = key || HasAbility();
  if (key) {
    WeaponGroupComponent* group = WeaponGroupComponentType::Get(this);
    if (!group && WeaponGroupComponentType::StorageOf(this)) group = WeaponGroupComponentType::GetOrAdd(this);
    // Only a group of 0 is replaced, so a group chosen earlier survives a new installation.
    // Without a key the branch below puts the group back to 0.
    if (group && group->group == 0) group->SetGroup(5);
  } else if (WeaponGroupComponent* group = WeaponGroupComponentType::Get(this)) {
    group->SetGroup(0);
  }
  // A perk that is already set keeps its definition and is not reset. The start values in the
  // switch below are still applied again on each installation.
  if (!perk.def && choice.mechanic) SetCabinPerk(choice.mechanic);
  if (!perk.def) return;
  // The state a fresh set of parts starts from.
  const PerkDef& d = *perk.def;
  switch (d.mechanics) {
    case M::FROZEN_HEART: {
      // The quickest of the car's overheating parts sets the cool-down length: its time to overheat
      // (60 * max / (increase * rate)) times "perk_time", within the perk's bounds.
      f32 quickest = -1.0f;
      for (u32 i = 0; i < PartCount(); ++i) {
        const CarPart* p = PartAt(i);
        if (!p || p->IsRemoved()) continue;
        const f32 max = DefNumber(*p, "heat_max"), inc = DefNumber(*p, "heat_inc"), rate = DefNumber(*p, "fire_rate");
        if (max == 0.0f || inc == 0.0f || rate == 0.0f) continue;
        // A part with heat_max 100, heat_inc 5 and fire_rate 600 overheats after 60 * 100 / (5 *
        // 600) = 2 s. With a perk_time of 3 that makes a cool-down of 6 s before the bounds are
        // applied.
        const f32 t = 60.0f * max / (inc * rate);
        if (std::isfinite(t) && (quickest < 0.0f || t < quickest)) quickest = t;
      }
      // Without an overheating part perk_time is taken as the length itself and not as a factor.
      const f32 length = quickest >= 0.0f ? quickest * d.perk_time : d.perk_time;
      const f32 lo = std::isfinite(d.min_duration) ? d.min_duration : 1.0f;
      const f32 hi = std::isfinite(d.max_duration) ? d.max_duration : 1.0f;
      // The bounds are sorted first because std::clamp is undefined when the lower one exceeds the
      // upper one, which a definition with swapped durations would cause. The length is kept in
      // aux, and the key press later uses it as the cool-down.
      perk.aux = std::clamp(std::isfinite(length) ? length : lo, std::min(lo, hi), std::max(lo, hi));
      break;
    }
    // Ready from the start: stack 1 is the state the key accepts, so the first use needs no
    // waiting.
    case M::IMMUNITY: perk.stack = 1; break;
    case M::FUNC_SPOT_WRECK_PARASITE: {
      // A car that has already lost health starts with a full charge, an undamaged one with none.
      // One damaged live part is enough, and the search ends there.
      bool hurt = BelowMaxHealth(*this);
      for (u32 i = 0; i < PartCount() && !hurt; ++i)
        if (const CarPart* p = PartAt(i); p && !p->IsRemoved()) hurt = BelowMaxHealth(*p);
      perk.value = hurt ? d.perk_max_value : 0.0f;
      perk.stack = hurt ? 1 : 0;
      break;
    }
    default: break;
  }
}

// ---- [SECTION] the per-frame update ----
void Car::ResetPerkOutputs() {
  // The outputs are rebuilt from nothing each time, so a mechanic that stops writing a modifier
  // loses it at once and needs no code to take it back. The timed speed boost is part of the
  // starting value and disappears in the first frame after its end.
  CarPerkOutputs& o = m_perkOutputs;
  const f64 now = g_FrameTimer.gameTime;
  o = CarPerkOutputs{};
  o.maxSpeed = m_basePerkMaxSpeed + (now < m_speedBoostEnd ? m_speedBoost : 0.0f);
  o.heat = m_basePerkHeat;
  for (f32& b : m_kindDamageBonus) b = 0.0f;
}

void Car::StepCabinPerk(f32 dt) {
  // The caller must have checked that the car has a perk definition. Most phase machines below
  // keep their phase in the stack, often 0 for charging or cooling, 1 for ready and 2 for active,
  // but the cases differ and each must be read together with its key case.
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  CarPerkOutputs& o = m_perkOutputs;
  const f64 now = g_FrameTimer.gameTime;
  // The speed used here is already 0 for a crawl, so the perks that charge by distance gain
  // nothing while the car merely rocks in place.
  const f32 distance = dt * m_speedForPerks;  // charge by distance
  const bool stealth = IsInStealth();
  switch (d.mechanics) {
    case M::DEPLOYER: {
      // The pets are counted without a limit when they spawn, and the cap is applied only here.
      // With max_stack 3 and four pets out, losing one still leaves the full bonus.
      const f32 k = static_cast<f32>(std::min(p.stack, d.max_stack));
      o.protection = k * d.perk_protection;
      o.enginePower = k * d.perk_param;
      break;
    }
    case M::ENERGY_SHIFTING:
      if (Passed(p.timer, now) && p.value < d.perk_damage_mul)
        p.value = std::clamp(p.value + dt * d.perk_param, 0.0f, d.perk_damage_mul);
      break;
    case M::ENRAGE: p.value = std::max(0.0f, p.value - dt * d.perk_param); break;
    case M::ENEMIES_AROUND_CAST_SPELL:
      if (p.stack == 0 && Passed(p.timer, now)) {
        // The charge is measured in enemy seconds: three enemies in range for 2 s add 6. At the
        // maximum it stops with stack 1 and waits for the key. The timer holds back new charge
        // while the aura of the last cast lasts.
        p.aux = static_cast<f32>(EnemiesAround(*this, d.perk_param, false));
        p.value += p.aux * dt;
        if (p.value >= d.perk_max_value) {
          p.stack += 1;
          p.value = d.perk_max_value;
        }
      }
      break;
    case M::ENEMIES_AROUND_DAMAGER: {
      // The active and the cooling phase hand over what is left of each other's time.
      const bool near = EnemiesAround(*this, d.perk_range, true) > 0;
      if (p.stack >= 1 && !near) {
        // With perk_time 10 and perk_param 20, leaving the enemies with 4 s still active gives a
        // cooling phase of 20 * (1 - 0.4) = 12 s. Enemies returning with 6 s of it left give 10 *
        // (1 - 0.3) = 7 s of activity, so dashing in and out does not refill the time.
        p.timer = now + d.perk_param * std::clamp(1.0f - Share(p.timer - now, d.perk_time), 0.0f, 1.0f);
        p.stack = 0;
      } else if (p.stack == 0 && near) {
        p.timer = now + d.perk_time * (1.0f - std::clamp(Share(p.timer - now, d.perk_param), 0.0f, 1.0f));
        p.stack = 1;
        LogAction(*this, "enemies near", p.stack);
      }
      break;
    }
    case M::UNICORN_RIDE: {
      // Riding: faster than 8 km/h over the ground (a car flying off a ramp does not ride) with no hold,
      // no steering and (a wheeled car aside) no strafing.
      const IVehiclePhysics* v = m_vehicle;
      const bool hovering = AnyMovementPartFlagged();
      // The steering that still counts as straight depends on the running gear: hovering movement
      // parts allow 0.01, differential steering 0.1, the rest practically nothing. The vehicle may
      // be null, and the riding test checks it before it reads the inputs.
      const f32 t = hovering ? 0.01f : (v && v->differentialSteering ? 0.1f : 1e-5f);
      const bool riding = MovementSpeed() > 2.2222223f && v && !v->brake && std::fabs(v->steeringInput) < t &&
                          (std::fabs(v->strafeInput) < 1e-5f || !HasMovers());
      if (riding) {
        if (p.stack < d.max_stack) {
          p.value += distance;
          if (p.value >= d.perk_param) {
            p.value = 0.0f;
            p.stack += 1;
            Announce(*this, p.stack);
          }
        }
      } else if (p.value > 0.0f || p.stack > 0) {
        // Standing drains the charge over perk_time, then a stack at a time.
        if (d.perk_time > 0.0f) {
          // A full charge drains evenly over perk_time: with perk_param 100 and perk_time 5 that
          // is 20 a second. When the charge runs out, a stack is turned back into a full charge,
          // and adding it to the slightly negative rest keeps the pace exact. With a perk_time of
          // 0 one stack is lost per frame.
          p.value -= dt * d.perk_param / d.perk_time;
          if (p.value > 0.0f) break;
        } else {
          p.value = 0.0f;
        }
        if (p.stack > 0) {
          p.stack -= 1;
          p.value += d.perk_param;
        }
        p.value = std::max(p.value, 0.0f);
      }
      break;
    }
    case M::OVERCALCINATION:
      if (p.stack == 0) {
        HeatScan scan;
        scan.self = this;
        scan.relations = RelationshipTable::Get();
        scan.def = &d;
        if (scan.relations && Gameplay().forEachCar) Gameplay().forEachCar(World(), &VisitHeat, &scan);
        // A timer of 0 means that no grace period is running. The first frame without heat sets it
        // to perk_time from now, and the second test then holds the drain back until that has
        // passed. Heat from any enemy clears the timer, so the next gap gets a full grace period
        // again.
        if (scan.sum > 0.0f) {
          p.timer = 0.0;
          p.value += scan.sum * dt;
        } else if (Passed(p.timer, now)) {
          if (p.timer == 0.0) p.timer = now + d.perk_time;
          if (Passed(p.timer, now)) p.value -= dt * d.perk_param;
        }
        p.value = std::clamp(p.value, 0.0f, d.perk_max_value);
        if (p.value >= d.perk_max_value) p.stack = 1;
      } else if (p.stack == 2) {
        o.enginePower += d.enginePowerMul;
        o.maxSpeed += d.engineSpeedMul;
        if (Passed(p.timer, now)) {
          p.stack = 0;
          if (CarCabinPerkHooks().clearCalcination) CarCabinPerkHooks().clearCalcination(*this);
        }
      }
      break;
    case M::COOLDOWN_ADDICTION: {
      const CarCabinPerkServices& h = CarCabinPerkHooks();
      const i32 weapons = h.weaponCount ? static_cast<i32>(h.weaponCount(*this)) : 0;
      const i32 cap = std::min(d.max_stack, weapons);
      const i32 cooling = h.weaponsCooling ? static_cast<i32>(h.weaponsCooling(*this)) : 0;
      const i32 before = p.stack;
      // Recomputed in each frame, so this stack is a reading and not a charge. With max_stack 4,
      // three weapons and two of them cooling the value is 2 / 3 of the protection. Without the
      // weapon hooks the counts are 0 and the perk gives nothing.
      p.stack = std::max(0, std::min(cap, cooling));
      if (before == 0 && p.stack >= 1) LogAction(*this, "weapons cooling", p.stack);
      if (p.stack >= 1) {
        p.value = static_cast<f32>(p.stack) / static_cast<f32>(cap);  // cap >= stack >= 1
        o.protection += p.value * d.perk_protection;
      } else {
        p.value = 0.0f;
      }
      break;
    }
    case M::ELECTRO_RAM:
      if (p.stack < d.max_stack) {
        p.value += distance;
        if (p.value >= d.perk_param) {
          p.value = 0.0f;
          ++p.stack;
          Announce(*this, p.stack);
        }
      }
      break;
    case M::AMBUSHER:
      // Time in stealth builds the value, and it is kept after leaving stealth because the timer
      // is still 0. The first qualifying hit sets stack 2 and starts the timer; until that passes,
      // going back into stealth adds nothing, and then the charge is lost.
      if (stealth && p.stack != 2) {
        p.timer = 0.0;
        p.stack = 1;
        p.value = std::clamp(p.value + dt, 0.0f, d.perk_max_value);
      } else if (p.timer != 0.0 && Passed(p.timer, now)) {
        p.timer = 0.0;
        p.value = 0.0f;
        p.stack = 0;
      }
      break;
    case M::OVERHEAT_RESET:
      if (p.stack == 0) {
        p.value += distance;
        if (p.value >= d.perk_param) {
          p.stack = 1;
          p.value = d.perk_param;
        }
      }
      break;
    case M::FIRE_GOD:
    case M::FROZEN_HEART:
      if (p.stack == 0 && Passed(p.timer, now)) {
        p.value += distance;
        if (p.value >= d.perk_max_value) {
          p.stack = 1;
          p.value = d.perk_max_value;
        }
      }
      break;
    case M::STEALTH_SHOOTER:
      if (p.stack == 0 && (Passed(p.timer, now) || !stealth)) {
        p.value += distance;
        if (p.value >= d.perk_max_value) {
          p.stack = 1;
          p.value = d.perk_max_value;
        }
      }
      break;
    case M::POWER_IS_POWER:
      // The key only starts the timer; the mode changes here when it has passed. Setting the timer
      // to 0 afterwards keeps the mode from flipping again in the next frame. Stack 1 favours the
      // weapons, stack 0 the engine.
      if (p.timer != 0.0 && Passed(p.timer, now)) {
        p.stack ^= 1;
        p.timer = 0.0;
      }
      if (p.stack == 1) {
        o.weaponCooldown = d.cooldownMul;
        o.heatDecrease = d.heatDecMul;
      } else {
        o.enginePower = d.enginePowerMul;
        o.maxSpeed = m_basePerkMaxSpeed + d.engineSpeedMul;
      }
      break;
    case M::CAST_SPELL_STEALTH:
      // The cool-down stands still during stealth. The last subtraction can go below zero, and the
      // frame after it stores an exact 0, which the key's comparison with 0 needs.
      if (!stealth) p.aux = p.aux > 0.0f ? p.aux - dt : 0.0f;
      break;
    case M::SCARLET_SPEEDSTER: {
      const f32 q = m_scarletCharge;
      // Dividing by 3.6 turns km/h into m/s: with a threshold multiplier of 1 and perk_param 72
      // the car must be faster than 20 m/s. The charge field is emptied right after this, so it
      // counts for one step and must be supplied again for the next.
      p.value = q > 0.0f && m_smoothedSpeed > GetThresholdSpeedMul(false) * d.perk_param / 3.6f ? std::min(q, d.perk_max_value) : 0.0f;
      m_scarletCharge = 0.0f;
      p.stack = p.value > 0.0f ? 1 : 0;
      break;
    }
    case M::WILD_DRIFT:
      // Each drifting frame moves the end forward, so the bonus lasts perk_time beyond the last
      // drift. It goes to the first three damage kinds only.
      if (m_drifting) p.timer = now + d.perk_time;
      if (p.timer > now)
        for (u32 k = 0; k < 3; ++k) m_kindDamageBonus[k] += d.perk_damage_mul;
      break;
    case M::WILDER_DRIFT:
      if (m_drifting) {
        // Drifting fills the value within perk_duration, it is then held for perk_param and
        // drained within perk_time; a duration of 0 fills or empties it in one frame. The bonus
        // moves between two ends: with perk_damage_mul 0.1, perk_max_score 0.3 and a value of 0.5
        // it is 0.2.
        p.value = std::clamp(p.value + (d.perk_duration > 0.0f ? dt / d.perk_duration : 1.0f), 0.0f, 1.0f);
        p.timer = now + d.perk_param;
        p.active = true;
      } else if (Passed(p.timer, now)) {
        p.active = false;
        p.value = std::clamp(p.value - (d.perk_time > 0.0f ? dt / d.perk_time : 1.0f), 0.0f, 1.0f);
      }
      if (p.value > 0.0f)
        for (u32 k = 0; k < 3; ++k) m_kindDamageBonus[k] += d.perk_damage_mul + (d.perk_max_score - d.perk_damage_mul) * p.value;
      break;
    case M::PROTECTION_ON_DAMAGE:
      if (Passed(p.timer, now)) p.stack = 0;
      o.protection = static_cast<f32>(p.stack) * d.perk_protection;
      break;
    case M::REPAIR_CABIN:
      // The repair ticks that are due run first, then the case shares the spy cabin's phases:
      // stack 1 while active, back to 0 with a cool-down of perk_time. Repair ticks do not look at
      // the stack, so a plan is finished even when its last tick falls due late.
      UpdateRepairCabinPerk();
      [[fallthrough]];
    case M::SPY_CABIN:
      if (p.stack != 0 && Passed(p.timer, now)) {
        p.timer = now + d.perk_time;
        p.stack = 0;
      }
      break;
    case M::IMMUNITY:
      // Stack 0 cools down, 1 is ready and 2 is active, and the aura filter looks for state 2.
      // Mind the fields: here perk_time is the active time and perk_param the cool-down, while the
      // two perks below use perk_duration and perk_time for these.
      if (p.stack == 0 && Passed(p.timer, now)) {
        p.stack = 1;
      } else if (p.stack == 2 && Passed(p.timer, now)) {
        p.stack = 0;
        p.timer = now + d.perk_param;
      }
      break;
    case M::RATMASTER:
    case M::WALL_HACK:
      if (p.stack == 0 && Passed(p.timer, now)) {
        p.stack = 1;
      } else if (p.stack == 2 && Passed(p.timer, now)) {
        p.stack = 0;
        p.timer = now + d.perk_time;
        if (d.mechanics == M::WALL_HACK) CarPerkDeactivate(false, nullptr);
      }
      break;
    case M::ANGEL_CAR:
      o.protection = d.perk_range + (p.stack > 0 ? static_cast<f32>(p.stack) * d.perk_protection : 0.0f);
      break;
    case M::STEALTH_BOOST:
      if (stealth) {
        o.enginePower += d.enginePowerMul;
        o.maxSpeed += d.engineSpeedMul;
      }
      break;
    case M::ACTIVATE_BOOST:
      if (p.stack == 1 && !Passed(p.timer, now)) {
        o.enginePower = d.enginePowerMul;
        o.maxSpeed = m_basePerkMaxSpeed + d.engineSpeedMul;
        o.protection = d.perk_protection;
      } else if (p.stack == 1) {
        p.stack = 2;
        p.timer = now + d.perk_time;
        CarPerkDeactivate(false, nullptr);
      } else if (p.stack == 2 && Passed(p.timer, now)) {
        p.stack = 0;
      }
      break;
    case M::OVERHEAT_BUFF: {
      const f32 k = static_cast<f32>(std::min(p.stack, d.max_stack));
      o.enginePower = k * d.enginePowerMul;
      o.heatDecrease = k * d.heatDecMul;
      o.maxSpeed = m_basePerkMaxSpeed + k * d.engineSpeedMul;
      break;
    }
    case M::REFILL_REVOLVER_FOR_POWER:
      if (Passed(p.timer, now)) p.stack = 1;
      break;
    case M::DMG_DIST_PIERCING:
      if (p.stack == 0 && p.value >= d.perk_max_value) {
        p.stack = 1;
        Announce(*this, 1);
      } else if (p.stack == 2 && Passed(p.timer, now)) {
        p.stack = 0;
      }
      break;
    case M::BLAST_RADIUS_INFINITY_AMMO:
      // The timer runs while the ammunition lasts. If it passes without a second press, the burst
      // happens here in its alternate form and stays active for perk_time. The key clears the
      // timer when it triggers the burst itself, which keeps this branch from doing it twice.
      if (p.timer != 0.0 && Passed(p.timer, now)) {
        p.active = true;
        p.timer = 0.0;
        p.timer2 = now + d.perk_time;
        if (CarCabinPerkHooks().infiniteAmmoBurst) CarCabinPerkHooks().infiniteAmmoBurst(*this);
        CarPerkDeactivate(true, nullptr);
      } else if (p.active && Passed(p.timer2, now)) {
        p.active = false;
      }
      break;
    case M::UNSHAKEN:
      if (p.stack == 0 && Passed(p.timer, now)) {
        // Clears the count of impulses once a second while the perk gathers charge. Together with
        // the limit in CarPerkImpulseHook this lets at most max_stack strong impulses count
        // between two clearings.
        p.aux = 0.0f;
        p.timer = now + 1.0;
      } else if (p.stack == 2 && Passed(p.timer, now)) {
        p.stack = 0;
        p.value = 0.0f;
      }
      break;
    case M::SPEED_VS_DAMAGE: StepSpeedVsDamage(dt); break;
    case M::FUNC_SPOT_WARM_HEART:
      StepWarmHeart(dt);
      if (p.stack == 2 && Passed(p.timer, now)) {
        // The charge is copied to aux before the phase changes, because the healing phase spends
        // it at a rate taken from its starting amount. The step above has already added this
        // frame's charge.
        p.aux = p.value;
        p.stack = 3;
        CarPerkDeactivate(false, nullptr);
      }
      break;
    case M::FUNC_SPOT_WRECK_PARASITE: StepWreckParasite(dt); break;
    case M::SCRIPT_PERK_VALUE_PARAM_BUFF:
      if (p.value > 0.0f) {
        o.scriptCooldown = p.value * d.cooldownMul;
        o.weaponCooldown = p.value * d.cooldownMul;
      }
      break;
    case M::SCRIPT_PERK_STACK_PARAM_BUFF:
      if (p.stack >= 1) {
        o.scriptCooldown = static_cast<f32>(p.stack) * d.cooldownMul;
        o.weaponCooldown = static_cast<f32>(p.stack) * d.cooldownMul;
      }
      break;
    default: break;  // no frame step (or one whose owner is not in yet)
  }
}

void Car::StepSpeedVsDamage(f32 dt) {
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  CarPerkOutputs& o = m_perkOutputs;
  const f64 now = g_FrameTimer.gameTime;
  // Stack 0 is the speed mode and 1 the damage mode. Each mode earns the charge that the other one
  // uses: driving fills aux, dealt damage fills value. On a switch the charge about to be earned
  // starts from 0, while timer2 limits how long the one brought along lasts.
  if (p.timer != 0.0 && Passed(p.timer, now)) {
    p.timer = 0.0;
    p.stack = p.stack == 1 ? 0 : 1;
    if (p.stack == 1) {
      p.value = 0.0f;
      // An empty charge or a duration of 0 stores 0, which counts as passed, so the charge brought
      // along is dropped in this same step.
      p.timer2 = p.aux > 1e-5f && d.perk_duration > 0.0f ? now + d.perk_duration : 0.0;
    } else {
      p.aux = 0.0f;
      p.timer2 = p.value > 1e-5f && d.perk_score > 0.0f ? now + d.perk_score : 0.0;
    }
  }
  if (p.stack != 1) {
    if (p.aux < 1.0f && d.perk_range > 0.0f) {
      // A full charge takes perk_range of distance: with 500 and a speed of 20 that is 25 s. It is
      // capped at 1, and the log line is written only in the step that reaches the cap.
      p.aux = std::min(1.0f, p.aux + dt * m_speedForPerks / d.perk_range);
      if (p.aux >= 1.0f) LogAction(*this, "charged by driving", p.stack);
    }
    if (p.value > 0.0f && Passed(p.timer2, now)) p.value = 0.0f;
    if (p.stack == 0) {
      o.maxSpeed += p.value * d.perk_param2 + d.engineSpeedMul;
      o.enginePower += p.value * d.perk_param3 + d.enginePowerMul;
    }
  } else if (p.aux > 0.0f && Passed(p.timer2, now)) {
    p.aux = 0.0f;
  }
}

// The warm heart's phases (its stack): 2 charges while it heats the car, 3 spends the charge healing the
// car's parts, 4 cools down and then makes it ready (1) again.
void Car::StepWarmHeart(f32 dt) {
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  const f64 now = g_FrameTimer.gameTime;
  switch (p.stack) {
    case 4:
      if (Passed(p.timer, now)) p.stack = 1;
      break;
    case 2: {
      // perk_range is the heat of one whole charge and perk_max_value its length in seconds: 50
      // over 10 s heats the car by 5 a second. Stopping early therefore also saves heat.
      const f32 rate = d.perk_max_value > 0.0f ? d.perk_range / d.perk_max_value : d.perk_range;
      if (CalcinationComponent* c = CalcinationComponentType::Get(this)) c->Add(rate * dt, kCalcinationHoldSeconds, now);
      p.value = std::min(p.value + dt, d.perk_max_value);
      break;
    }
    case 3:
      if (p.aux > 0.0f) {
        // Any charge is spent in 5 s, a bigger one just faster. With 8 s charged and perk_param
        // 0.05 each live part regains 8 * 0.05 = 40 % of its maximum health in all. In the last
        // frame the value drops below zero, which reduces that frame's heal.
        p.value -= dt * p.aux / 5.0f;
        const f32 share = (std::min(p.value, 0.0f) + dt) * d.perk_param * (p.aux / 5.0f);
        HealParts(*this, [share](const EngineEntity& part) { return share * HealthComponent::GetMaxHealth(&part); });
      }
      if (p.value <= 0.0f || p.aux <= 0.0f) {
        p.stack = 4;
        p.timer = now + d.perk_time;
      }
      break;
    default: break;
  }
}

// The wreck parasite (phase in the stack, charge in the value, the key's lock in the auxiliary value):
// wrecks ahead of the car charge it, and draining the charge heals the car's parts, one charge a period.
// A recent hit stretches the period to max_stack periods.
void Car::StepWreckParasite(f32 dt) {
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  const f64 now = g_FrameTimer.gameTime;
  const f64 last = m_damage.lastDamageTime;
  // A damage time of 0 means that the car has not been hit yet; without the test a battle's first
  // seconds would count as "just hit". With perk_time 2 and max_stack 3 a recent hit makes each
  // period 6 s instead of 2.
  const bool hit = last != 0.0 && now - last < static_cast<f64>(d.perk_duration);
  const f64 period = hit ? static_cast<f64>(d.max_stack) * d.perk_time : static_cast<f64>(d.perk_time);
  p.aux = std::max(0.0f, p.aux - dt);
  auto feed = [&] {
    if (!WreckAhead(*this, d.perk_range, d.perk_max_score, d.perk_max_range)) return false;
    p.value = std::min(p.value + d.perk_protection, d.perk_max_value);
    LogAction(*this, "fed by a wreck", p.stack);
    return true;
  };
  if ((p.stack == 0 || p.stack == 1) && Passed(p.timer, now) && p.value < d.perk_max_value) {
    // The timer moves on only when a wreck was found. While there is none the search is repeated
    // in each frame, so a wreck that comes into view feeds the perk at once.
    if (feed()) p.timer = now + period;
  } else if (p.stack == 2 && Passed(p.timer, now)) {
    // Feeding comes before the heal, so a wreck ahead can keep an almost empty drain going. Each
    // period then heals once and costs one charge, and an empty charge ends the drain.
    feed();
    if (p.value > 0.0f) {
      HealParts(*this, [&d](const EngineEntity& part) { return HealthComponent::GetMaxHealth(&part) * d.perk_param; });
      p.value = std::max(0.0f, p.value - 1.0f);
    }
    if (p.value <= 0.0f) p.stack = 0;
    p.timer = now + period;
  }
  // A stun or disabled skills stop a running drain and lock the key for a second. The stack stays
  // 0 for as long as that lasts, and the first free frame makes it 1 again, the state from which
  // the key can start a drain.
  if (m_stunned || m_netSetup.skillsDisabled) {
    if (p.stack == 2) p.aux = 1.0f;
    p.stack = 0;
  } else if (p.stack == 0) {
    p.stack = 1;
  }
}

void Car::UpdateRepairCabinPerk() {
  CarPerkRepairPlan& r = m_perkRepair;
  const f64 now = g_FrameTimer.gameTime;
  // A loop and not a single test, so a long frame makes up for all the ticks it missed. The next
  // tick is counted from the last planned time and not from now, which keeps the schedule from
  // drifting. `ticksLeft` is the planned total and is not lowered; `done` does the counting.
  while (r.done < r.ticksLeft && now >= r.nextTick) {
    // Each tick brings the restorable parts back and heals them by the tick's share of their maximum.
    HealParts(
        *this, [](const CarPart& p) { return p.m_repairableAfterDestroy; },
        [this, &r](CarPart& p) {
          // The part has to be brought back here, before its amount is returned, because HealParts
          // adds the health right afterwards. A part that is being removed, or no longer belongs
          // to this car, is not restored.
          if (p.destroyedInPlace || p.m_disabled || (p.m_stateFlags & ENTITY_DEAD)) {
            p.m_disabled = false;
            if ((p.destroyedInPlace || (p.m_stateFlags & ENTITY_DEAD)) && !p.beingRemoved && p.FindParentCar() == this)
              p.CompleteRestore(*this);
            p.RequestNetSync(1);
          }
          return HealthComponent::GetMaxHealth(&p) * r.perTick;
        });
    ++r.done;
    r.nextTick += r.tickLength;
  }
}

// The wheel perks of the car's live perk parts: how many of each there are, and what their mechanics left
// in this think's record (escape: speed, then power; rollercoaster: power, then the car's rollercoaster
// modifier; switcharoo: its engaged value).
void carperk::AddWheelPerkParts(const Car& car, CarPartPerkSums& sums) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved() || (part->m_stateFlags & ENTITY_DEAD) || !part->perk.def) continue;
    switch (part->perk.def->mechanics) {
      case M::HIT_AND_RUN: ++sums.hitAndRunCount; break;
      case M::ESCAPE_WHEELS: ++sums.escapeCount; break;
      case M::ROLLERCOASTER: ++sums.rollercoasterCount; break;
      // Adds 1 only for a part that is switched over at the moment; the other three perks count
      // whether they are engaged or not.
      case M::SWITCHAROO: sums.switcharooCount += part->IsModeSwitchable() && part->IsModeSwitched(); break;
      default: break;
    }
  }
  const CarPerkModifiers& m = car.m_partPerkModifiers;
  sums.hitAndRunPower += m.hitAndRunBonus;
  sums.escapeSpeed += m.escapeBonus;
  sums.escapePower += m.escapeBonus2;
  sums.rollercoasterPower += m.rollercoasterBonus;
  sums.rollercoaster += m.rollercoasterBonus2;
  sums.switcharooPower += m.switcharooOn;
}

void Car::AddPartPerks() {
  CarPerkOutputs& o = m_perkOutputs;
  CarPartPerkSums sums;
  if (CarCabinPerkHooks().partPerks) CarCabinPerkHooks().partPerks(*this, sums);
  carperk::AddWheelPerkParts(*this, sums);
  // The wheel perks count by their share of the movement units: (count / N)^c; none without units.
  const u32 n = m_wheels.Size() + m_tracks.Size() + m_legs.Size() + m_hovers.Size() + m_extraMovementUnits;
  const f32 c = Car_WheelsPerks_CoefficientPower.Float();
  auto share = [n](u32 count) { return n == 0 ? 0.0f : static_cast<f32>(count) / static_cast<f32>(n); };
  auto powered = [&](u32 count) { return n == 0 ? 0.0f : std::pow(share(count), c); };
  // With 4 perk wheels among 6 movement units and an exponent of 2, the escape share is (4 / 6)^2
  // = 0.44, so a partial set gives less than its plain share. Hit-and-run alone counts in
  // proportion, 0.67 in this case.
  const f32 h = share(sums.hitAndRunCount), e = powered(sums.escapeCount), r = powered(sums.rollercoasterCount),
            w = powered(sums.switcharooCount);
  o.maxSpeed += e * sums.escapeSpeed + sums.flatSpeed;
  o.enginePower += w * sums.switcharooPower + r * sums.rollercoasterPower + e * sums.escapePower + h * sums.hitAndRunPower +
                   sums.flatPower;
  o.rollercoaster += r * sums.rollercoaster;
  o.structureProtection = n == 0 ? 0.0f : sums.structure / static_cast<f32>(n);
  o.wheelHitProtection += sums.wheelHit;
  o.heat += sums.heat;
  o.protection += sums.protection;
  o.weaponCooldown += sums.cooldown;
  for (f32& b : m_kindDamageBonus) b += sums.damage;
  // What the perk stage machines aim at the car (their percent sums, as last built: the machines run after
  // the cabin perk in the frame). A client copy keeps its outputs unreset, so it adds nothing.
  if (!IsReplica()) {
    const PerkCarModifierTable& t = m_perkComponentModifiers;
    auto percent = [&t](PerkModValueType type) { return t.values[PerkCarModifierSlot(type)].multiply; };
    o.heat += percent(PerkModValueType::heat_inc);
    o.protection += percent(PerkModValueType::protection);
    o.enginePower += percent(PerkModValueType::engine_power);
    o.maxSpeed += percent(PerkModValueType::max_speed);
    o.weaponCooldown += percent(PerkModValueType::cooldown);
  }
}

void Car::UpdateCabinPerk(f32 dt) {
  // A wreck returns before anything is reset, so its outputs and drive inputs keep the values of
  // the last live frame.
  if (m_wreck) return;
  // The speed for perks: the body's speed through the threshold-speed modifiers; a crawl counts as 0.
  const f32 speed = ApplyPerkMultiplier(GetLinearVelocity().Length(), m_thresholdSpeedPerk);
  m_speedForPerks = speed < 0.05f ? 0.0f : speed;
  if (!IsReplica()) {
    // The order matters. Several mechanics assign their outputs instead of adding to them, so the
    // step must come before anything else contributes, or it would erase those sums.
    // UpdateCarPartPerks must in turn run before AddPartPerks, which reads the record it fills.
    ResetPerkOutputs();
    if (perk.def) StepCabinPerk(dt);
    UpdateCarPartPerks(*this, m_partPerkModifiers);
    // The mechanics' sums the perk outputs carry as they are; the rest the drive reads from the record.
    const CarPerkModifiers& m = m_partPerkModifiers;
    m_perkOutputs.heatDecrease += m.heatDecrease;
    m_perkOutputs.protection += m.enemiesAroundProtection + m.calcinationDefense;
    m_perkOutputs.wheelHitProtection += m.wheelProtection;
    for (f32& bonus : m_kindDamageBonus) bonus += m.energyRiderDamage;
    // The engine boost of the spot perks welded to the car's engines, as the last refresh left it.
    m_perkOutputs.enginePower += m_spotPerks.engineBoost;
  }
  UpdatePerkPresentation(dt);
  UpdateCarPartPerkEffects(*this);
  UpdatePerkFlag();
  AddPartPerks();
  if (m_lowHealthBoost.enabled) {
    const f32 health = HealthOf(*this), initial = m_netSetup.initialHealth;
    // The share is taken of the health the car started with: with a threshold of 0.3 the boost
    // applies at 30 % or less. An initial health of 0 gives no boost and avoids the division. This
    // must stay above the copy to the drive inputs to have an effect.
    if (initial > 0.0f && health / initial <= m_lowHealthBoost.threshold) m_perkOutputs.enginePower += m_lowHealthBoost.amount;
  }
  // The drive reads the perk's two engine modifiers and its heat.
  m_driveModifierInputs.perkMaxSpeed = m_perkOutputs.maxSpeed;
  m_driveModifierInputs.perkEnginePower = m_perkOutputs.enginePower;
  m_driveModifierInputs.perkHeat = m_perkOutputs.heat;
}

// ---- [SECTION] the per-frame presentation ----
i32 PerkEffectStage(PerkMechanic m, i32 s, f64 t, f64 now) {
  // Gives an index into the definition's effects, or -1 for none. By default stack 1 shows effect
  // 0, stack 2 effect 1 and so on; the listed mechanics differ because their stack is a phase and
  // only some phases are shown. The caller limits the index to the last effect.
  switch (m) {
    case M::ELECTRO_RAM:
    case M::WILDER_DRIFT:
    case M::BLAST_RADIUS_INFINITY_AMMO: return -1;  // no stage effect
    case M::POWER_IS_POWER: return s;
    case M::FROZEN_HEART: return t > now ? 1 : 0;
    case M::PROTECTION_ON_DAMAGE: return s < 1 ? -1 : 0;
    case M::IMMUNITY:
    case M::RATMASTER:
    case M::WALL_HACK:
    case M::FUNC_SPOT_WRECK_PARASITE: return s == 2 ? 0 : -1;
    case M::ACTIVATE_BOOST: return s == 1 ? 1 : 0;
    case M::OVERCALCINATION: return s == 2 ? 1 : 0;
    case M::SPEED_VS_DAMAGE: return s == 1 && t == 0.0 ? 0 : -1;
    case M::FUNC_SPOT_WARM_HEART: return s == 3 ? 0 : -1;
    default: return s < 1 ? -1 : s - 1;
  }
}

void Car::UpdatePerkPresentation(f32 dt) {
  const CarCabinPerkServices& hooks = CarCabinPerkHooks();
  const f64 now = g_FrameTimer.gameTime;
  m_perkIndicator = 0;
  if (!perk.def) return;
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  const M m = d.mechanics;
  // a. The charge sound, once per charge.
  if (m == M::FIRE_GOD || m == M::FUNC_SPOT_WARM_HEART || m == M::ENEMIES_AROUND_CAST_SPELL || m == M::FROZEN_HEART) {
    // The flag makes the sound play once when the charge becomes ready; leaving stack 1 rearms it
    // for the next charge.
    if (p.stack == 1 && !p.chargeSoundPlayed) {
      PerkSound(*this, "charge_sound");
      p.chargeSoundPlayed = true;
    } else if (p.stack != 1) {
      p.chargeSoundPlayed = false;
    }
  }
  // b. The HUD indicator.
  if ((m == M::ACTIVATE_BOOST && p.stack == 1) || (m == M::OVERCALCINATION && p.stack == 2)) m_perkIndicator = 1;
  // c. The model's parameter 0: ramped by 2 per second, or set.
  f32 target = m_perkPartPresentation;
  bool ramped = false;
  auto share = [](f32 a, f32 b) { return b > 0.0f ? a / b : 0.0f; };
  switch (m) {
    case M::OVERHEAT_RESET:
      target = share(p.value, d.perk_param);
      ramped = true;
      break;
    case M::ENEMIES_AROUND_CAST_SPELL:
    case M::WILD_DRIFT:
    case M::WILDER_DRIFT: target = p.timer > now ? 1.0f : 0.0f; break;
    case M::FROZEN_HEART:
      ramped = true;
      // Full while ready, growing with the distance while charging, and during the cool-down the
      // share of time left, so the model empties after use before it fills again.
      target = p.stack == 1 ? 1.0f
               : p.stack == 0 && Passed(p.timer, now) ? share(p.value, d.perk_max_value)
                                                    : std::clamp(share(static_cast<f32>(p.timer - now), p.aux), 0.0f, 1.0f);
      break;
    case M::IMMUNITY:
    case M::UNSHAKEN: target = p.stack == 2 ? 1.0f : 0.0f; break;
    case M::MONSTER_CAR:
    case M::ANGEL_CAR: target = std::min(1.0f, share(p.value, static_cast<f32>(d.max_stack) * d.perk_max_value)); break;
    default: break;
  }
  // A ramped parameter moves by at most 2 a second, so going from 0 to 1 takes half a second.
  // Limiting each move by the target keeps it from overshooting and trembling around it.
  m_perkModelParam = ramped ? (target > m_perkModelParam ? std::min(target, m_perkModelParam + 2.0f * dt)
                                                         : std::max(target, m_perkModelParam - 2.0f * dt))
                            : target;
  if (hooks.setModelParam0) hooks.setModelParam0(*this, m_perkModelParam);
  // d. The work loop.
  bool loop = false;
  f32 stacks = -1.0f;
  if (m == M::FUNC_SPOT_WRECK_PARASITE && p.stack == 2) {
    loop = true;
    if (share(p.value, d.perk_max_value) > 0.0f) stacks = share(p.value, d.perk_max_value);
  } else if (m == M::PROTECTION_ON_DAMAGE && p.stack > 0) {
    loop = true;
    if (d.max_stack > 1) stacks = static_cast<f32>(p.stack - 1) / static_cast<f32>(d.max_stack - 1);
  } else if (m == M::BLAST_RADIUS_INFINITY_AMMO && p.timer > now) {
    loop = true;
  }
  // A negative handle means that no loop is playing, so the loop is started once and then only
  // adjusted. The level stays at -1 when the perk has none to report, and the sound's parameter is
  // then left alone. With max_stack 5 a stack of 3 gives (3 - 1) / (5 - 1) = 0.5.
  if (loop && p.workSound < 0 && hooks.startWorkLoop) p.workSound = hooks.startWorkLoop(*this, "perk_work_sound");
  if (loop && p.workSound >= 0 && stacks >= 0.0f && hooks.setWorkLoopParam) hooks.setWorkLoopParam(p.workSound, stacks);
  if (!loop && p.workSound >= 0) {
    if (hooks.stopWorkLoop) hooks.stopWorkLoop(*this, p.workSound);
    p.workSound = -1;
  }
  // e. The activity animation ends when the timer passes.
  if ((m == M::POWER_IS_POWER || m == M::SPEED_VS_DAMAGE) && hooks.activity) {
    const f32 left = static_cast<f32>(p.timer - now);
    hooks.activity(*this, p.stack != 0 ? 1 : 7, p.timer != 0.0 && left > 0.0f ? left : 0.0f);
  }
  // 3.-4. The stage effect, only near a camera.
  const i32 stage = d.effectCount > 0 ? PerkEffectStage(m, p.stack, p.timer, now) : -1;
  const f32 cam = hooks.cameraDistanceSq ? hooks.cameraDistanceSq(*this) : 1e30f;
  // The limit is 50 squared, since the hook returns a squared distance. Without the hook the
  // distance is huge and no effect is shown. Leaving the radius removes the effect, and coming
  // back creates it again.
  if (stage >= 0 && cam < 2500.0f) {
    const u32 id = d.effects[std::min<u32>(static_cast<u32>(stage), d.effectCount - 1)];
    // The effect is replaced only when its id changes, as creating it anew each frame would keep
    // restarting it. The old one is destroyed first, and an id of 0 stands for no effect.
    if (id != m_perkEffectId) {
      if (m_perkEffectId != 0 && hooks.destroyPerkEffect) hooks.destroyPerkEffect(*this);
      if (hooks.spawnPerkEffect) hooks.spawnPerkEffect(*this, id);
      m_perkEffectId = id;
    }
  } else if (m_perkEffectId != 0) {
    if (hooks.destroyPerkEffect) hooks.destroyPerkEffect(*this);
    m_perkEffectId = 0;
  }
}

// ---- [SECTION] the activation key ----
bool Car::ActivateCabinPerkMechanic() {
  // The result says whether the key belongs to the perk, not whether anything happened: a perk
  // that is still charging returns true, so the press does not set off the skill instead. False
  // comes back only without a perk or for a mechanic with no case.
  if (!perk.def) return false;
  const PerkDef& d = *perk.def;
  CarPerkState& p = perk;
  const f64 now = g_FrameTimer.gameTime;
  auto start = [&] {
    p.timer = now + d.perk_duration;
    CarPerkActivate();
  };
  switch (d.mechanics) {
    case M::OVERHEAT_RESET:
      if (p.stack == 1) {
        if (CarCabinPerkHooks().resetHeat) CarCabinPerkHooks().resetHeat(*this);
        p.stack = 0;
        p.value = 0.0f;
        CarPerkActivate();
      }
      return true;
    case M::ENEMIES_AROUND_CAST_SPELL:
      if (p.stack != 0) {
        // The charge is spent even when the cast gives no aura. In that case no timer is set, and
        // charging starts again at once.
        p.stack = 0;
        p.value = 0.0f;
        if (AuraEntity* aura = CastPerkSpell(*this, d.spell)) {
          p.timer = now + aura->m_duration;
          LogAction(*this, "spell cast", p.stack);
        }
      }
      return true;
    case M::CAST_SPELL_STEALTH:
      if (!IsInStealth() && p.aux == 0.0f) {
        AuraEntity* aura = CastPerkSpell(*this, d.spell);
        if (aura && AuraKindOf(*aura) == static_cast<u32>(SpellAuraType::STEALTH)) {
          p.aux = d.perk_param;
          // The handle and the network id of the aura are kept so that the stealth can be traced
          // to it; an aura without a network id is stored as -1. Marking the car dirty makes the
          // changed set-up go out to clients.
          m_perkStealthAura = aura->Handle();
          m_netSetup.stealthAura = aura->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(aura->NetworkId()) : -1;
          MarkNetDirty(1);
        } else if (aura) {
          CORE_LOG(LOG_ERROR, "CAST_SPELL_STEALTH need to use with spell STEALTH");
        }
      }
      return true;
    case M::BLAST_RADIUS_INFINITY_AMMO:
      if (p.timer != 0.0) {
        // A second press while the ammunition lasts cashes the seconds left in as the burst.
        p.active = true;
        // The whole seconds left become the stack: 7.8 s give 7. They have to be read before the
        // timer is cleared in the next line.
        p.stack = std::max(0, static_cast<i32>(p.timer - now));
        p.timer = 0.0;
        p.timer2 = now + d.perk_time;
        if (CarCabinPerkHooks().infiniteAmmoBurst) CarCabinPerkHooks().infiniteAmmoBurst(*this);
        CarPerkDeactivate(false, nullptr);
      } else if (p.stack >= 1 && !p.active && Passed(p.timer, now)) {
        AuraEntity* aura = CastPerkSpell(*this, d.spell);
        if (aura && AuraKindOf(*aura) == static_cast<u32>(SpellAuraType::INFINITY_WEAPON_AMMO)) {
          // Each stack buys perk_param2 seconds: three stacks at 4 s make 12. The aura's own
          // duration and end are overwritten, so that it ends together with the perk's timer. The
          // stacks are used up below even if the cast fails.
          const f32 life = static_cast<f32>(p.stack) * d.perk_param2;
          aura->m_duration = life;
          aura->m_endTime = now + life;
          m_perkAmmoAura = aura->Handle();
          p.timer = now + life;
        }
        p.stack = 0;
        p.value = 0.0f;
        CarPerkActivate();
      }
      return true;
    case M::OVERCALCINATION:
      if (p.stack == 1) {
        p.stack = 2;
        p.value = 0.0f;
        p.timer = now + d.perk_duration;
        CarPerkActivate();
        if (d.perk_param3 != 0.0f && CarCabinPerkHooks().heatParts)
          CarCabinPerkHooks().heatParts(*this, d.perk_param3, d.perk_duration);
      }
      return true;
    case M::FIRE_GOD:
      if (p.stack == 1) {
        p.stack = 0;
        p.value = 0.0f;
        p.timer = now + d.perk_time;
        CarPerkActivate();
      }
      return true;
    case M::POWER_IS_POWER:
    case M::SPEED_VS_DAMAGE:
      if (Passed(p.timer, now)) {
        p.timer = now + d.perk_time;
        // The stack still holds the mode being left, because the step switches it only when the
        // timer set here has passed. Presses during that time do nothing.
        if (p.stack != 0)
          CarPerkDeactivate(false, nullptr);
        else
          CarPerkActivate();
      }
      return true;
    case M::STEALTH_SHOOTER:
      if (p.stack == 1 && IsInStealth()) {
        p.stack = 0;
        p.value = 0.0f;
        p.timer = now + d.perk_time;
      }
      return true;
    case M::FROZEN_HEART:
      if (p.stack >= 1) {
        p.timer = now + p.aux;
        p.stack = 0;
        p.value = 0.0f;
        CarPerkActivate();
      }
      return true;
    case M::SPY_CABIN:
      if (p.stack != 0) {
        // A second press ends the perk early by making its timer count as passed. The next step
        // then closes it and starts the usual cool-down, so there is one place that does so.
        p.timer = 0.0;
      } else if (Passed(p.timer, now)) {
        p.timer = now + d.perk_duration;
        p.stack = 1;
      }
      return true;
    case M::REPAIR_CABIN:
      if (p.stack == 0 && Passed(p.timer, now)) {
        if (d.perk_param > 0.0f) PlanPerkRepair(d.perk_param, d.perk_duration, m_perkRepairTickLength);
        p.timer = now + d.perk_duration;
        p.stack = 1;
        LogAction(*this, "repair planned", p.stack);
      }
      return true;
    case M::IMMUNITY:
      if (p.stack == 1) {
        p.stack = 2;
        p.timer = now + d.perk_time;
        if (CarCabinPerkHooks().cleanse) CarCabinPerkHooks().cleanse(*this);
        CarPerkActivate();
      }
      return true;
    case M::RATMASTER:
    case M::WALL_HACK:
      if (p.stack == 1) {
        p.stack = 2;
        start();
      }
      return true;
    case M::ACTIVATE_BOOST:
      if (p.stack == 0) {
        p.stack = 1;
        start();
      }
      return true;
    case M::REFILL_REVOLVER_FOR_POWER:
      // The key stays with the perk even when no revolver could refill.
      if (Passed(p.timer, now) && CarCabinPerkHooks().refillRevolvers && CarCabinPerkHooks().refillRevolvers(*this) > 0) {
        p.timer = now + d.perk_time;
        p.stack = 0;
        CarPerkActivate();
      }
      return true;
    case M::DMG_DIST_PIERCING:
      if (p.stack == 1 && Passed(p.timer, now)) {
        p.stack = 2;
        p.value = 0.0f;
        p.timer = now + d.perk_duration;
        CarPerkActivate();
      }
      return true;
    case M::UNSHAKEN:
      if (p.stack == 1) {
        p.stack = 2;
        p.value = 0.0f;
        start();
      }
      return true;
    case M::FUNC_SPOT_WRECK_PARASITE:
      // At least a second lies between two presses that count, enforced through aux, which the
      // step counts down. The press toggles between gathering and draining; it is locked even when
      // there was no charge to drain.
      if (p.aux <= 0.0f) {
        if (p.stack == 1 && p.value > 0.0f)
          p.stack = 2;
        else if (p.stack == 2)
          p.stack = 1;
        p.aux = 1.0f;
      }
      return true;
    case M::FUNC_SPOT_WARM_HEART:
      if ((p.stack == 0 || p.stack == 1) && Passed(p.timer, now)) {
        p.aux = 0.0f;
        p.stack = 2;
        p.value = 0.0f;
        start();
      } else if (p.stack == 2 && p.value >= 2.0f) {
        p.aux = p.value;
        p.stack = 3;
        CarPerkDeactivate(false, nullptr);
      }
      return true;
    default: return false;  // no activation rule: the key goes to the skill
  }
}

void Car::PlanPerkRepair(f32 amount, f32 duration, f32 tickLength) {
  const f64 now = g_FrameTimer.gameTime;
  CarPerkRepairPlan& r = m_perkRepair;
  // An amount of 0.5 over 5.5 s with ticks of 1 s makes 5 ticks of 0.1 each, the first after 1 s.
  // Without a tick length, or with one that is not shorter than the duration, there is a single
  // heal of the full amount at the end of the duration.
  const u32 n = tickLength > 0.0f && duration > tickLength ? static_cast<u32>(std::floor(duration / tickLength)) : 1;
  r.ticksLeft = n;
  r.perTick = amount / static_cast<f32>(n);
  r.tickLength = tickLength > 0.0f ? tickLength : duration;
  r.nextTick = now + std::min(duration, tickLength > 0.0f ? tickLength : duration);
  r.done = 0;
}

void Car::ActivateCabinPerk() {
  CORE_CHECK(!IsRemoved());
  if (m_netSetup.skillsDisabled) return;
  // Noted before the perk is tried, so the request is recorded whether the perk, the car's own
  // skill or the skill hook takes the press. Disabled skills return earlier and leave no trace.
  m_activationRequested = true;
  if (ActivateCabinPerkMechanic()) return;
  if (!ActivateSkill() && CarCabinPerkHooks().activateSkill) CarCabinPerkHooks().activateSkill(*this);
}

// ---- [SECTION] hooks ----
void CarPerkCollisionHook(Car& car, Car* other) {
  if (!car.perk.def) return;
  const PerkDef& d = *car.perk.def;
  const f64 now = g_FrameTimer.gameTime;
  if (d.mechanics == M::ROLLERCOASTER) {
    const RelationshipTable* rel = RelationshipTable::Get();
    // Any car outside relationship 0, the friendly one, starts the time, so ramming a neutral car
    // counts as well as ramming an enemy.
    if (other && rel && rel->GetRelationship(car.RelationshipGroup(), other->RelationshipGroup()) != 0)
      car.perk.timer = now + d.perk_time;
  } else if (d.mechanics == M::BRAKE_TO_SPEED_UP && !Passed(car.perk.timer, now)) {
    car.perk.timer2 = now + d.perk_duration;
  }
}

void CarPerkDamageHook(Car& car, Car* target, f32 amount) {
  if (car.IsRemoved() || car.IsDeployedBySkill()) return;
  if (car.perk.def && car.perk.def->mechanics == M::ELECTRO_RAM && target == &car && car.perk.stack > 0) {
    LogAction(car, "discharged", car.perk.stack);
    car.perk.stack = 0;
  }
  if (CarCabinPerkHooks().perkComponentDamage) CarCabinPerkHooks().perkComponentDamage(car, target, amount);
}

void CarPerkImpulseHook(Car& car, f32 impulse) {
  if (!car.perk.def || car.perk.def->mechanics != M::UNSHAKEN || car.perk.stack != 0) return;
  if (car.IsRemoved() || car.IsDeployedBySkill()) return;
  const PerkDef& d = *car.perk.def;
  CarPerkState& p = car.perk;
  if (impulse < d.perk_param) return;
  // Only impulses that reach perk_param are counted, and those beyond max_stack are ignored until
  // the step clears the count.
  p.aux += 1.0f;
  if (p.aux > static_cast<f32>(d.max_stack)) return;
  const f32 m = car.m_incomingImpulseMultiplier - 1.0f;  // the multiplier as a modifier
  // The charge is the part of the impulse the car did not take. A multiplier of 0.5 gives m = -0.5
  // and f = 1 / 1.5 = 0.67, so an impulse of 300 adds 100. A multiplier of 1 or more adds nothing.
  const f32 f = m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m);
  p.value = std::min(d.perk_max_value, p.value + std::max(0.0f, 1.0f - f) * impulse);
  if (p.value >= d.perk_max_value) p.stack = 1;
}

bool OnPetSpawned(Car& car, EngineEntity& pet) {
  if (!car.perk.def || car.perk.def->mechanics != M::DEPLOYER) return false;
  const ScriptTable* def = cargear::DefTable(&pet);
  bool notAPet = false;
  if (def && def->GetBool("not_a_pet", notAPet) && notAPet) return false;
  car.perk.stack += 1;
  // The pet's removal gives the stack back; a car gone by then hears nothing.
  if (pet.IsA(BaseEntity::s_class))
    static_cast<BaseEntity&>(pet).m_destroyCallbacks.Add(car.Handle(), [](EngineEntity* listener) {
      if (Car* owner = AsCar(listener)) OnPetDestroyed(*owner);
    });
  return true;
}

void OnPetDestroyed(Car& car) {
  if (!car.perk.def || car.perk.def->mechanics != M::DEPLOYER) return;
  // Held at 0 because the perk may have been set anew, with its stack cleared, while older pets
  // were still alive; their removal must not push the count below zero.
  car.perk.stack = std::max(0, car.perk.stack - 1);
}

void Car::OnCarDealtDamage(EngineEntity* hit, const DamageInfo& r, f32 amount) {
  const f64 now = g_FrameTimer.gameTime;
  PerkComponentsOnDamageDealt(*this, hit, r, amount);
  const CarCabinPerkServices& hooks = CarCabinPerkHooks();
  const RelationshipTable* rel = RelationshipTable::Get();
  const bool friendSource = rel && rel->GetRelationship(RelationshipGroup(), DamageAttackerGroup(r)) == 0;
  const bool plain = !r.Has(DMG_CONTACT) && !r.Has(DMG_SUICIDE);
  u32 itemClass = 0;
  const bool known = hooks.weaponItemClass && hooks.weaponItemClass(r, &itemClass);
  if (perk.def && friendSource && plain && known) {
    const PerkDef& d = *perk.def;
    CarPerkState& p = perk;
    const f32 m = m_carClass == 1 ? d.perk_max_value_for_leviathan : d.perk_max_value;
    const f32 f = PerkClassFactor(d, itemClass, false), f1 = PerkClassFactor(d, itemClass, true);
    // A limit of 0 or less skips the whole switch, which also protects the divisions by it below.
    // Cars of class 1 use a limit of their own.
    if (m > 0.0f) switch (d.mechanics) {
        case M::SPEED_VS_DAMAGE:
          if (p.stack == 1 && p.value < 1.0f) p.value = std::min(1.0f, p.value + amount * f1 / m);
          break;
        case M::DMG_DIST_PIERCING: {
          const f32 travel = hooks.hitTravelDistance ? hooks.hitTravelDistance(r) : 0.0f;
          if (p.stack == 0 && d.perk_max_range > 0.0f && d.perk_range < d.perk_max_range && travel >= d.perk_range) {
            // With perk_range 50, perk_max_range 150 and perk_max_score 1, a shot that travelled
            // 100 gives k = 0.5, so it charges 1.5 times its damage. Shots shorter than perk_range
            // charge nothing.
            const f32 k = std::clamp((travel - d.perk_range) / (d.perk_max_range - d.perk_range), 0.0f, 1.0f) * d.perk_max_score;
            p.value = std::clamp(p.value + (k + 1.0f) * f1 * amount, 0.0f, d.perk_max_value);
          }
          break;
        }
        case M::ANGEL_CAR:
        case M::MONSTER_CAR: {
          const bool running = !Passed(p.timer, now);
          // The value is a running total and the stack is how often the limit fits into it: 2500
          // with a limit of 1000 makes 2. While the timer runs the stack does not change; damage
          // is then added only if the definition allows it and the stack has caught up with the
          // total.
          const i32 reached = std::min(static_cast<i32>(std::floor(p.value / m)), d.max_stack);
          if (!running || (p.stack == reached && d.accumulates_in_perk_cooldown)) p.value += amount * f;
          if (running) break;
          const i32 before = p.stack;
          p.stack = std::min(static_cast<i32>(std::floor(p.value / m)), d.max_stack);
          bool surplus = false;
          if (d.mechanics == M::ANGEL_CAR && d.extra_stack && p.stack == d.max_stack &&
              p.value - static_cast<f32>(p.stack) * m >= m) {
            // At the highest stack one more full limit counts as a surplus: with 3 stacks of 1000
            // it comes at 4000. The total is set back to 3000, so the next surplus has to be
            // earned in full.
            p.aux = 1.0f;
            p.value = static_cast<f32>(p.stack) * m;
            surplus = true;
          }
          if (p.stack != before || surplus) {
            p.timer = now + d.perk_time;
            CarPerkActivate();
          }
          break;
        }
        case M::AMBUSHER:
          if (hit && p.timer == 0.0 && p.stack == 1) {
            p.stack = 2;
            p.timer = now + d.perk_time;
          }
          break;
        case M::BLAST_RADIUS_INFINITY_AMMO:
          if (Passed(p.timer2, now) && Passed(p.timer, now)) {
            p.value = std::clamp(p.value + f1 * amount, 0.0f, d.perk_max_value);
            // Comparing for equality is sound here, because the clamp returns the limit itself
            // once it is reached. A new stack then pauses the charging for perk_duration through
            // timer2.
            if (p.value == d.perk_max_value && p.stack < d.max_stack) {
              p.stack += 1;
              p.value = 0.0f;
              p.timer2 = now + d.perk_duration;
              Announce(*this, p.stack);
            }
          }
          break;
        default: break;
      }
    if (hit && AsCarPart(hit) && hooks.perkComponentHit) hooks.perkComponentHit(*this, *hit, r, amount);
  }
  // An energy hit spends the charge of every charged energy rider: it starts charging again after its time.
  if (r.Has(DMG_ENERGY))
    for (u32 i = 0; i < PartCount(); ++i) {
      CarPart* part = PartAt(i);
      if (!part || part->IsRemoved() || !part->perk.def || part->perk.def->mechanics != M::ENERGY_RIDER) continue;
      // A rider that is still waiting is passed over, so further energy hits do not push its
      // waiting time out again.
      if (!Passed(part->m_perkTimer, now) || !(part->perk.value > 0.0f)) continue;
      part->perk.stack = 0;
      part->perk.value = 0.0f;
      part->m_perkProgress = 0.0f;
      part->m_perkTimer = now + part->perk.def->perk_time;
    }
  m_totalDealtDamage += amount;
  // A bot's hit on an enemy car (or one of its parts) sets off its decorations.
  if (const Car* target = hit ? (AsCar(hit) ? AsCar(hit) : AsCarPart(hit) ? AsCarPart(hit)->FindParentCar() : nullptr) : nullptr;
      target && amount > 0.0f && rel && rel->GetRelationship(RelationshipGroup(), target->RelationshipGroup()) == 2)
    ShowDecorationsOnHit(target);
  // Parts that share their progress split each hit of any of them between all of their definition.
  if (const CarPart* dealer = r.inflictor ? AsCarPart(r.inflictor) : nullptr;
      dealer && HasPart(dealer) && dealer->perk.def && dealer->perk.def->mechanics != M::NONE && dealer->perk.def->shared_progress) {
    u32 shares = 0;
    auto same = [dealer](const CarPart* p) { return p && !p->IsRemoved() && p->perk.def && p->Def() == dealer->Def(); };
    // Counted in a pass of its own, because each part must be told the number of shares, which is
    // known only after all parts have been seen.
    for (u32 i = 0; i < PartCount(); ++i) shares += same(PartAt(i));
    for (u32 i = 0; i < PartCount(); ++i)
      if (CarPart* p = PartAt(i); same(p)) p->AddPerkDamageProgress(r, amount, shares);
  }
  // A pet's hits are its owner's too.
  if (IsDeployedBySkill()) {
    Car* owner = AsCar(EntityIdTable::Get(m_ownerCar));
    // The hit is passed on one step only: an owner that was itself deployed by a skill is left
    // out, as is a car that owns itself, so the recursion ends.
    if (owner && owner != this && !owner->IsDeployedBySkill()) owner->OnCarDealtDamage(hit, r, amount);
  }
  // A ram by the car itself lengthens a fender bender's time by the damage's share of it.
  if (perk.def && perk.def->mechanics == M::FENDER_BENDER && r.inflictor == this && r.Has(DMG_CONTACT)) {
    const PerkDef& d = *perk.def;
    const f32 share = d.perk_max_value > 0.0f ? amount / d.perk_max_value : 1.0f;
    const f64 left = std::max(0.0, perk.timer - now);
    // With perk_max_value 200 and perk_time 10 a ram of 50 adds 2.5 s; with 6 s left the perk runs
    // for 8.5 s. The total never exceeds perk_time, however many rams follow each other.
    perk.timer = now + std::min(static_cast<f64>(d.perk_time), static_cast<f64>(share * d.perk_time) + left);
  }
}
