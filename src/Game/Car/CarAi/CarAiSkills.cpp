// The bot's use of its active equipment besides guns, once per think after the weapon update: skills
// (at most one activated per think, each when its condition has held for its delay), boosters while
// the car points along its way, saws when something comes into their reach, the car's perk by its
// mechanic, and the cabin ability by its condition. Every decision ends in a fire-group bit of
// `control.wantFire` or a fire-group operation of the car.
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Car/Services/CarWeapons.h"

// Nearly all knowledge of the equipment comes through the optional callbacks of one shared service
// object, and an unset callback makes its step do nothing or use a default. UpdateSkills asks for
// a description of each skill, sends it down the booster, held, working or delayed branch, then
// runs the perk and cabin steps. CheckActivationCondition is the common test behind held skills,
// delayed skills and the cabin ability, and it reads the car's EnemyMemory. What lasts between
// thinks is a timer per skill and the scheduled repair time. UpdateSaws and SwitchPropellers are
// separate entry points that UpdateSkills does not call.
CarAiSkillService& CarAiSkills() {
  static CarAiSkillService service;
  return service;
}

namespace caraiskills {
constexpr f32 kBoosterRestSeconds = 2.0f;
// Kept squared, (150 / 3.6)² in m/s, so it compares directly with LengthSq().
constexpr f32 kBoosterMaxSpeedSq = 1736.1112f;  // 150 km/h
constexpr f32 kBoosterHeadingCos = 0.8660254f;  // 30°
constexpr i32 kAuraShootingCooldown = 14;

u8 EnabledGroups(const Car& car) { return CarAiSkills().enabledGroups ? CarAiSkills().enabledGroups(car) : 0xFF; }
// Testing g < 8 first rejects groups outside the mask and keeps the shift in range. With mask 0x05
// only groups 0 and 2 pass.
bool GroupEnabled(const Car& car, u32 g) { return g < 8 && (EnabledGroups(car) & (1u << g)) != 0; }
// Vectors up to 1e-6 long become zero instead of being divided by; a dot product with that result
// is 0 and so fails the booster's heading test.
Vec3 Unit(const Vec3& v) {
  const f32 sq = v.LengthSq();
  return sq <= 1e-12f ? Vec3() : v * (1.0f / std::sqrt(sq));
}
Vec3 BoxCentre(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f);
}

// Travels through the untyped context pointer of CountFriend; rangeSq is already squared.
struct FriendCount {
  const Car* bot;
  f32 rangeSq;
  bool damagedOnly;
  i32 count = 0;
};
// Answers true on every path, whether or not the car counted; the result is only in x.count.
bool CountFriend(EngineEntity* e, void* context) {
  FriendCount& x = *static_cast<FriendCount*>(context);
  if (!e || e == x.bot || !e->IsA(Car::s_class) || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) return true;
  if ((e->m_layerMask & x.bot->m_layerMask) == 0) return true;
  // A friend hidden from the AI (in stealth) is no friend to count on.
  if (static_cast<const Car*>(e)->IsStealthed()) return true;
  if (GetEntitiesRelationship(x.bot, e) != static_cast<u8>(Game::ERelationshipKind::Friend)) return true;
  // A friend at exactly the range is already outside.
  if ((e->GetTransform().position - x.bot->GetTransform().position).LengthSq() >= x.rangeSq) return true;
  if (x.damagedOnly) {
    const HealthComponent* h = HealthComponentType::Get(e);
    // A car without health data, or missing less than 0.01 health, is not damaged: 99.995 of 100
    // is not counted.
    if (!h || h->MaxHealth() - h->Health() < 0.01f) return true;
  }
  ++x.count;
  return true;
}

// Each live part of the car bound to a fire group, in part order, until `fn` answers true.
template <typename Fn>
bool AnyGroupMember(Car& car, Fn fn) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    EngineEntity* p = car.PartAt(i);
    // The IsA test is what makes the cast below valid. Having a weapon group component is enough;
    // the group number is not compared.
    if (!p || p->IsRemoved() || !p->IsA(CarPart::s_class) || !WeaponGroupComponentType::Get(p)) continue;
    if (fn(*static_cast<CarPart*>(p))) return true;
  }
  return false;
}
bool IsWeapon(const CarPart& p) {
  // The AI's own test wins outright when set; the general weapon service is asked only without it,
  // and with neither no part is a weapon.
  if (CarAiWeapons().isWeapon) return CarAiWeapons().isWeapon(p);
  return CarWeapons().isFiringPart && CarWeapons().isFiringPart(p);
}
// Heat over maximum heat; 0 for parts without heat.
f32 HeatRatio(const CarPart& p) { return CarAiWeapons().heatRatio ? CarAiWeapons().heatRatio(p) : 0.0f; }
bool CoolingDown(const CarPart& part) {
  f32 left = 0.0f;
  return CarAiWeapons().recharging && CarAiWeapons().recharging(part, &left);
}
}  // namespace caraiskills

using namespace caraiskills;

// Tests the present moment only and keeps no state; the delay is added by ShouldActivate. Without
// an enemy memory, the conditions built on its entries fail.
bool CarAi::CheckActivationCondition(const EngineEntity& skill, i32 kind, f32 range, i32 count) {
  if (!car) return false;
  const f64 now = g_FrameTimer.gameTime;
  EnemyMemory* memory = EnemyMemory::Get(car);
  auto anyEntry = [&](auto test) {
    if (memory)
      for (const EnemyMemory::Entry& e : memory->entries)
        if (test(e)) return true;
    return false;
  };
  // An enemy stays in sight for 0.1 s after it was last spotted.
  auto inSight = [&](const EnemyMemory::Entry& e) { return now - e.lastSpotted < 0.1; };
  auto hurt = [&](const EnemyMemory::Entry& e) { return now - e.lastHurt < 1.0; };
  switch (kind) {
    case AI_ACTIVATION_ENEMY_IN_SIGHT: return anyEntry(inSight);
    case AI_ACTIVATION_ENEMY_IN_RANGE:
      return anyEntry([&](const EnemyMemory::Entry& e) {
        // The id is resolved only for enemies in sight, and one that no longer resolves gives null
        // and does not match.
        EngineEntity* t = inSight(e) ? EntityIdTable::Get(e.enemy) : nullptr;
        return t && (t->GetTransform().position - car->GetTransform().position).LengthSq() < range * range;
      });
    case AI_ACTIVATION_HURT: return anyEntry(hurt);
    case AI_ACTIVATION_PRIORITY_TARGET: {
      CarAiSkillInfo info;
      // UpdateCabinAbility passes the car itself as the skill; it has no skill description, so
      // this condition is false for cabins.
      const bool described = &skill == car ? false
                                           : (CarAiSkills().describe && CarAiSkills().describe(skill, &info));
      if (!described || !info.hasPriorityTargets) return false;
      // Only priority kinds count, and only those the bot's radar shows.
      TargetQuery q;
      q.owner = targetOwner ? static_cast<EngineEntity*>(targetOwner) : car;
      q.layerMask = info.layerMask;
      q.range = range;
      q.priorities = info.priorities;
      q.priorityOnly = true;
      q.radarObserver = car;
      q.needLineOfSight = true;
      return ::FindTarget(q) != nullptr;
    }
    case AI_ACTIVATION_FRIENDS_AROUND:
    case AI_ACTIVATION_DAMAGED_FRIENDS_AROUND: {
      // Being hurt within the last second is enough alone, whatever the count asks for.
      if (anyEntry(hurt)) return true;
      if (!anyEntry(inSight) || count < 0) return false;
      FriendCount x{car, range * range, kind == AI_ACTIVATION_DAMAGED_FRIENDS_AROUND};
      // With a count of 0 the walk is skipped and 0 >= 0 holds, so an enemy in sight suffices.
      if (count > 0 && Gameplay().forEachCar) Gameplay().forEachCar(car->World(), &CountFriend, &x);
      return x.count >= count;
    }
    case AI_ACTIVATION_WEAPONS_FLAGGED: {
      i32 n = 0;
      for (u32 i = 0; i < car->PartCount(); ++i) {
        CarPart* p = car->PartAt(i);
        if (p && !p->IsRemoved() && IsWeapon(*p) && CarAiSkills().weaponInFlaggedState && CarAiSkills().weaponInFlaggedState(*p))
          ++n;
      }
      // A count of 0 or less holds even when no weapon is flagged.
      return n >= count;
    }
    default: return false;
  }
}

// A timer of 0 means not armed. With a delay of 0.5 and the condition first met at 10.0, the timer
// becomes 10.5 and the first think at or after that answers true. A think where the condition
// fails disarms it, so the wait starts over. A delay of 0 answers true at once.
bool CarAi::ShouldActivate(const EngineEntity& skill, const CarAiSkillInfo& info, f64& timer) {
  if (info.condition == AI_ACTIVATION_NONE) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (!CheckActivationCondition(skill, info.condition, info.range, info.count)) {
    timer = 0.0;
    return false;
  }
  if (timer == 0.0) timer = now + static_cast<f64>(info.delay);
  if (timer <= now) {
    timer = 0.0;
    return true;
  }
  return false;
}

void CarAi::UpdateSkills() {
  if (!car) return;
  const f64 now = g_FrameTimer.gameTime;
  const CarAiSkillService& skills = CarAiSkills();
  for (u32 i = 0; i < skillParts.Size() && skills.describe; ++i) {
    EngineEntity* skill = EntityIdTable::Get(skillParts[i]);
    if (!skill || skill->IsRemoved()) continue;
    CarAiSkillInfo info;
    // Skipping here leaves the skill's timer as it was.
    if (!skills.describe(*skill, &info) || info.blocked || now < info.readyTime) continue;
    const u32 g = WeaponGroupComponent::GetGroup(skill);
    // A disabled group ends the whole pass: no later skill, no perk, no cabin ability this think.
    if (!GroupEnabled(*car, g)) return;
    if (info.booster) {
      UpdateBooster(*skill, info);
      continue;
    }
    // Held skills ignore the delay: the bit is set in each think that finds the condition met.
    // GroupEnabled has already kept g below 8 for the shift.
    if (info.held) {
      if (info.condition != AI_ACTIVATION_NONE && CheckActivationCondition(*skill, info.condition, info.range, info.count))
        control.wantFire = static_cast<u8>(control.wantFire | (1u << g));
      continue;
    }
    if (info.working) {
      if (skills.workingStep) skills.workingStep(*skill, *car);
      continue;
    }
    // skillTimers runs parallel to skillParts, so both must keep the same order and length.
    if (info.condition != AI_ACTIVATION_NONE && ShouldActivate(*skill, info, skillTimers[i])) {
      car->FireGroupParts(static_cast<i32>(g), false);
      // Leaves only the loop: the perk and the cabin ability still get their turn, while the
      // timers of later skills are not touched in this think.
      break;
    }
  }
  UpdatePerk();
  UpdateCabinAbility();
}

void CarAi::UpdateBooster(EngineEntity& skill, const CarAiSkillInfo& info) {
  EngineEntity* pursued = goal.kind == GOAL_PURSUIT_ENTITY ? EntityIdTable::Get(goal.entity) : nullptr;
  if (route.Empty() && !pursued) return;
  // The rest applies only to starting; a booster already working may go on. The speed limit below
  // holds for both.
  if (!info.working && info.idleTime < kBoosterRestSeconds) return;
  if (car->GetLinearVelocity().LengthSq() > kBoosterMaxSpeedSq) return;
  // On the ground height is masked out, so slopes between the points do not count; in flight all
  // three axes do.
  const Vec3 M = canFly && !IsFlightGrounded() ? Vec3(1, 1, 1) : Vec3(1, 0, 1);
  // On the ground a pitched car therefore gets a lower cosine: at 40° of pitch F is only 0.766
  // long and fails even when aimed exactly along the way.
  const Vec3 F = Forward().Xyz() * M;  // not renormalised
  const Vec3 P = car->GetTransform().position * M;
  f32 c = -1.0f;
  bool fire = false;
  if (!route.Empty()) {
    // The route is read from its back: the last element is the point to head for, the one before
    // it follows.
    const Vec3 p1 = route[route.Size() - 1].position.Xyz() * M;
    const Vec3 d1 = Unit(p1 - P);
    c = Dot(F, d1);
    if (route.Size() >= 2) {
      Vec3 q = route[route.Size() - 2].position.Xyz();
      q.y = 0.0f;
      const Vec3 v = q - p1;
      // The worse of heading and coming bend decides: 10° off course (0.985) before a 45° bend
      // (0.707) gives 0.707, and no boost. Points that nearly coincide have no direction, so the
      // bend is left out.
      if (std::fabs(v.x) >= 0.001f || std::fabs(v.y) >= 0.001f || std::fabs(v.z) >= 0.001f) c = std::fmin(c, Dot(d1, Unit(v)));
    }
  } else {
    // The route is empty here, so the check at the top guarantees that pursued is not null.
    if (!pursued->IsA(Car::s_class)) return;
    const Vec3 T = caraiskills::BoxCentre(*pursued) * M;
    const Vec3 d = P - T;
    // Practically on top of the target there is no direction to compare, so the heading test is
    // bypassed.
    if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f)
      fire = true;
    else
      c = Dot(F, Unit(T - P));
  }
  if (fire || c > kBoosterHeadingCos) {
    const u32 g = WeaponGroupComponent::GetGroup(&skill);
    if (g < 8) control.wantFire = static_cast<u8>(control.wantFire | (1u << g));
  }
}

void CarAi::UpdateSaws() {
  if (!car || !CarAiSkills().saw) return;
  for (u32 i = 0; i < sawParts.Size(); ++i) {
    EngineEntity* saw = EntityIdTable::Get(sawParts[i]);
    if (!saw || saw->IsRemoved()) continue;
    CarAiSawInfo info;
    if (!CarAiSkills().saw(*saw, &info) || info.active || info.activationMode == 0 || info.coolingDown) continue;
    Car* owner = nullptr;
    // The nearest car up the parent chain supplies the group mask and starts the group; a saw
    // without one is passed over.
    for (EngineEntity* e = saw->Parent(); e; e = e->Parent())
      if (e->IsA(Car::s_class)) {
        owner = static_cast<Car*>(e);
        break;
      }
    if (!owner) continue;
    const u32 g = WeaponGroupComponent::GetGroup(saw);
    if (info.inReach && GroupEnabled(*owner, g)) {
      control.wantFire = static_cast<u8>(control.wantFire | (1u << g));
      owner->StartFireGroup(static_cast<i32>(g));
    }
  }
}

void CarAi::UpdatePerk() {
  if (!car) return;
  const u32 g = WeaponGroupComponent::GetGroup(car);
  const PerkDef* def = car->perk.def;
  if (!GroupEnabled(*car, g) || !def) return;
  const i32 state = CarAiSkills().perkState ? CarAiSkills().perkState(*car) : (car->perk.active ? 1 : 0);
  const f64 now = g_FrameTimer.gameTime;
  auto activate = [&]() { car->FireGroupParts(static_cast<i32>(g), false); };
  switch (def->mechanics) {
    case PerkMechanic::OVERHEAT_RESET:
      if (state == 0) return;
      // The walk serves for its early stop: the first matching part activates the perk, so it
      // fires at most once per call.
      AnyGroupMember(*car, [&](CarPart& p) {
        // Past 75 % of its maximum heat; a part without heat never.
        if (!(HeatRatio(p) > 0.75f)) return false;
        activate();
        return true;
      });
      return;
    case PerkMechanic::ENEMIES_AROUND_CAST_SPELL: {
      if (state == 0) return;
      i32 aura = -1;
      if (!CarAiSkills().spellAuraType || !CarAiSkills().spellAuraType(def->spell, &aura) || aura != kAuraShootingCooldown) return;
      AnyGroupMember(*car, [&](CarPart& p) {
        if (!IsWeapon(p) || !CoolingDown(p)) return false;
        activate();
        return true;
      });
      return;
    }
    case PerkMechanic::REPAIR_CABIN:
      // A time of 0 means no repair is scheduled. It is cleared before activating, so each
      // scheduled time fires once.
      if (repairActivationTime != 0.0 && now >= repairActivationTime) {
        repairActivationTime = 0.0;
        activate();
      }
      return;
    case PerkMechanic::OVERCALCINATION:
      if (state != 1) return;
      AnyGroupMember(*car, [&](CarPart& p) {
        const i32 kind = CarAiSkills().partKind ? CarAiSkills().partKind(p) : 0;
        // Parts of kind 10 count only if they are weapons; the first grouped part of another kind
        // is enough. Without the partKind callback every kind is 0, so any grouped part activates.
        if (kind == 10 && !IsWeapon(p)) return false;
        activate();
        return true;
      });
      return;
    default: return;
  }
}

void CarAi::UpdateCabinAbility() {
  if (!car || !CarAiSkills().cabinAbility) return;
  CarAiCabinAbility a;
  if (!CarAiSkills().cabinAbility(*car, &a) || !a.present) return;
  if (g_FrameTimer.gameTime < a.readyTime || a.hint == AI_ACTIVATION_NONE) return;
  // With a range of 0 no distance passes the strict comparisons, so the enemy-in-range condition
  // cannot hold.
  const f32 range = a.hasDeploySettings ? a.optimalDistance : 0.0f;
  if (CheckActivationCondition(*car, a.hint, range, a.requiredTargets))
    car->FireGroupParts(static_cast<i32>(WeaponGroupComponent::GetGroup(car)), false);
}

void CarAi::SwitchPropellers() {
  if (!car) return;
  // Read once before the loop, so every part is judged by the same state even while others are
  // being switched.
  const bool grounded = IsFlightGrounded();
  bool switched = false;
  for (EntityHandle h : propellerParts) {
    CarPart* p = AsCarPart(EntityIdTable::Get(h));
    if (!p || p->IsRemoved()) continue;
    // Grounded: only the running lift parts switch (off); otherwise none runs and each switches on.
    const HelicoptersPropeller* rotor = AsHelicoptersPropeller(p);
    if (grounded && !(rotor && rotor->IsToggledOn())) continue;
    if (!GroupEnabled(*car, WeaponGroupComponent::GetGroup(p))) continue;
    // Through the part's own activation: the fire-group path would also let go of the triggers of
    // guns sharing its group.
    car->OnPartActivated(*p, 0, 1);
    switched = true;
  }
  // The way was planned for the other kind of travel.
  if (switched) route.Clear();
}
