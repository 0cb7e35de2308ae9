/*
 * Turns a hit on an entity into the factors that scale its damage, and keeps the two pieces of
 * state this needs: a heat level that jumps back to its default after a hold time, and a link that
 * passes damage to another entity. ComputeDamageMultiplier runs numbered steps in a fixed order,
 * multiplying into result.multiplier, while the heat level and the gameplay hooks feed single
 * steps. Cold must shrink the armour before the armour factor is taken near the end. Hooks may be
 * unset, and a missing one leaves its step neutral.
 */
#include "Game/Entity/DamageMultiplier.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

u32 CalcinationComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CalcinationComponent::s_kind = CalcinationComponentType::Describe("CalcinationComponent");
u32 DamageRedirectComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageRedirectComponent::s_kind = DamageRedirectComponentType::Describe("DamageRedirectComponent");

// The stored value is not changed when the hold runs out: the level is worked out from the time on
// each call, and Add writes the outcome back. The change is a jump, not a blend. With current 0.6,
// target 0 and switchTimeDown 10, the level is 0.6 at 9.9 and 0 from 10 on.
f32 CalcinationComponent::Level(f64 now) const {
  if (target == current || frozen) return current;
  const f64 switchTime = target < current ? switchTimeDown : switchTimeUp;
  return now >= switchTime ? target : current;
}

namespace {
// NaN gives the lower end.
f32 ClampLevel(f32 v, f32 lo, f32 hi) { return v > hi ? hi : (v >= lo ? v : lo); }
}  // namespace

f32 CalcinationComponent::GetCalcination(f64 now) const {
  const f32 level = Level(now);
  return level > 0.0f ? level : 0.0f;
}

f32 CalcinationComponent::GetDecalcination(f64 now) const {
  const f32 level = Level(now);
  return level < 0.0f ? -level : 0.0f;
}

namespace {
// Moves by at most maxStep either way, so from 0 to 0.5 with a step of 0.1 takes about five calls.
// The last test also turns a NaN into 0, since a comparison with NaN is false.
f32 StepTowards(f32 from, f32 to, f32 maxStep) {
  f32 d = to - from;
  d = d > maxStep ? maxStep : (d < -maxStep ? -maxStep : d);
  const f32 r = from + d;
  return r > 0.0f ? r : 0.0f;
}
}  // namespace

void CalcinationComponent::SmoothCalcination(f32 maxStep, f64 now) {
  smoothedCalcination = StepTowards(smoothedCalcination, GetCalcination(now), maxStep);
}

void CalcinationComponent::SmoothDecalcination(f32 maxStep, f64 now) {
  smoothedDecalcination = StepTowards(smoothedDecalcination, GetDecalcination(now), maxStep);
}

// Adding starts from the level as it stands now, so an expired hold is taken into account first.
// With a level of 0.2 and bounds of -1 and 1, x = 50 gives 0.7.
void CalcinationComponent::Add(f32 x, f32 holdSeconds, f64 now) {
  if (x == 0.0f || !std::isfinite(x)) return;
  current = ClampLevel(Level(now) + x * 0.01f, minimum, maximum);
  // An increase holds back only the later fall and a decrease only the later rise; the other hold
  // keeps its time.
  if (x > 0.0f)
    switchTimeDown = now + holdSeconds;
  else
    switchTimeUp = now + holdSeconds;
  changed = true;
}

// The steps depend on each other: the minimum bounds the maximum, and both bound the default. A
// NaN minimum becomes -1 and a NaN maximum becomes the minimum.
void CalcinationComponent::SetRange(f32 defaultLevel, f32 minimumLevel, f32 maximumLevel, f64 now) {
  minimum = ClampLevel(minimumLevel, -1.0f, 1.0f);
  maximum = maximumLevel > minimum ? maximumLevel : minimum;
  if (maximum > 1.0f) maximum = 1.0f;
  target = ClampLevel(defaultLevel, minimum, maximum);
  // The old level is compared with the new default, so a running hold survives the change. With
  // current 0.6 and a new default of 0.2, the level stays 0.6 until switchTimeDown has passed; the
  // clamp below can still cut it to the new bounds.
  if (current > target) {
    if (!frozen && now >= switchTimeDown) current = target;
  } else if (current == target || (!frozen && now >= switchTimeUp)) {
    current = target;
  }
  current = ClampLevel(current, minimum, maximum);
  changed = true;
}

// The link is a handle resolved on each call, so a target that was removed ends the redirection
// without the component being touched.
EngineEntity* GetRedirectDamageTarget(const EngineEntity* entity) {
  const DamageRedirectComponent* c = DamageRedirectComponentType::Get(entity);
  if (!c) return nullptr;
  EngineEntity* target = EntityIdTable::Get(c->target);
  return target && !target->IsRemoved() ? target : nullptr;
}

bool SetRedirectDamage(EngineEntity* entity, EngineEntity* target) {
  CORE_CHECK(entity);
  if (!target || target == entity) {
    DamageRedirectComponentType::Remove(entity);
    return true;
  }
  StaticString512_t a, b;
  if (target->World() != entity->World()) {
    CORE_LOG(LOG_ERROR, "SetRedirectDamage: %s is in another world than %s", target->Describe(a), entity->Describe(b));
    return false;
  }
  // The chain from the target must not come back; it is short, so walking it is cheap.
  u32 steps = 0;
  // With A already redirected to B, sending B to A starts at A, reaches B and is refused. The step
  // limit also ends the walk on a chain of more than 64 entities. Nothing has been written yet at
  // this point, so a refusal leaves the former link in place.
  for (const EngineEntity* e = target; e; e = GetRedirectDamageTarget(e)) {
    if (e == entity || ++steps > 64) {
      CORE_LOG(LOG_ERROR, "SetRedirectDamage: redirecting %s to %s would make a cycle", entity->Describe(a),
               target->Describe(b));
      return false;
    }
  }
  DamageRedirectComponentType::GetOrAdd(entity)->target = target->Handle();
  return true;
}

// Sends a hit of amount 1 through ComputeDamage, so the amount that comes out is itself the
// coefficient: 0.25 means a quarter gets through. An entity without usable health gives 1.
f32 BaseEntity::GetProtectionCoef(const EngineEntity* entity, u32 kind) {
  const HealthComponent* health = HealthComponentType::Get(entity);
  if (!health || !health->entity) return 1.0f;
  DamageInfo request(nullptr, nullptr, 1.0f, kind);
  DamageInfo result;
  health->ComputeDamage(request, result);
  return result.amount;
}

f32 GetEntityDamageFactor(const EngineEntity* entity, u32 flags) {
  if (!entity || (flags & DMG_IGNORE_DAMAGE_SCALE)) return 1.0f;
  f32 c = 0.0f;
  if (const CalcinationComponent* heat = CalcinationComponentType::Get(entity))
    c *= 1.0f - std::max(-heat->Level(g_FrameTimer.gameTime), 0.0f);
  return ArmorFactor(c);
}

// The factors are multiplied into what result already holds, so the caller must pass a multiplier
// with a starting value.
void HealthComponent::ComputeDamageMultiplier(const DamageInfo& request, DamageInfo& result) const {
  EngineEntity* owner = entity && entity->IsA(BaseEntity::s_class) ? entity : nullptr;
  const GameplayHooks& hooks = Gameplay();
  const f64 now = g_FrameTimer.gameTime;
  DamageTargetState state;
  state.armor = resists.armor;
  state.holder = AuraHolderComponent::Get(owner);

  // 1. Target classes.
  if (owner) {
    // The hook runs before the redirect and absorb rules, which can therefore still zero the
    // amounts it left.
    if (hooks.damageTargetClass) hooks.damageTargetClass(owner, request, result, state);
    EngineEntity* target = GetRedirectDamageTarget(owner);
    if (const DvBaseEntity* dv =
            owner->IsA(DvBaseEntity::s_class) ? static_cast<const DvBaseEntity*>(owner) : nullptr) {
      // A dead or removed object swallows the damage; a redirected one passes it on whole; an
      // absorbing one lets only generic damage through.
      if (dv->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) {
        result.amount = result.restDamage = 0.0f;
        target = nullptr;
      } else if (!target && dv->m_absorbDamage && result.Kind() != DMG_GENERIC) {
        result.amount = result.restDamage = 0.0f;
      }
    }
    if (target) result.redirectTarget = target;
  }
  // 2.
  if (result.Has(DMG_IGNORE_DAMAGE_SCALE)) return;

  // 3. The dealing item's perk.
  if (hooks.itemPerkFactor) result.multiplier *= hooks.itemPerkFactor(owner, request);
  // 4. Heat of the owner.
  f32 heatUp = 0.0f, heatDown = 0.0f;
  const CalcinationComponent* heat = CalcinationComponentType::Get(owner);
  if (heat) {
    // At most one of the two parts is above 0: a level of -0.4 gives heatUp 0 and heatDown 0.4.
    const f32 level = heat->Level(now);
    heatUp = std::max(level, 0.0f);
    heatDown = std::max(-level, 0.0f);
  }
  EngineEntity* dealer = DamageDealer(request);
  f32 weaponBonus = 0.0f, weaponDirect = 1.0f;
  const bool dealerIsWeapon =
      dealer && hooks.weaponCalcination && hooks.weaponCalcination(dealer, &weaponBonus, &weaponDirect);
  if (heat) {
    if (heatUp > 0.0f) {
      // With heatUp 0.5 and a weapon bonus of 0.2 the factors are 1.5 and 1.1, together 1.65.
      result.multiplier *= 1.0f + heatUp;
      if (dealerIsWeapon) result.multiplier *= 1.0f + heatUp * weaponBonus;
    }
    result.resistReduction = heatDown;
    // Cold of 0.25 turns armour 0.8 into 0.6, which raises the factor of step 11 from about 0.56
    // to 0.625.
    state.armor *= 1.0f - heatDown;
  }

  // 5. The attacker car: its heat factor and the marks on the target.
  EngineEntity* attacker = DamageAttacker(request);
  if (attacker && hooks.isCar && hooks.isCar(attacker)) {
    if (heat && heat->Level(now) > 0.0f && hooks.carCalcinationFactor)
      result.multiplier *= hooks.carCalcinationFactor(attacker);
    if (state.holder && !request.Has(DMG_NO_AURA_BONUS)) {
      const EntityHandle carOwner = hooks.carOwner ? hooks.carOwner(attacker) : kNoEntityHandle;
      // Marks do not add up: the strongest one that counts wins, and starting at 1 keeps them from
      // lowering the damage. Three stacks at 0.1 each give 1.3.
      f32 g = 1.0f;
      for (EntityHandle h : state.holder->attachedAuras) {
        const AuraEntity* aura = ResolveAura(h);
        if (!aura || !aura->m_auraDef) continue;
        BaseEntity* auraOwner = EntityIdTable::GetAs<BaseEntity>(aura->m_auraOwner);
        if (!auraOwner) continue;
        // A mark is the attacker's own when the car itself or the car's owner placed it. Own marks
        // need this to be true; ally marks need it to be false and a friendly relationship as
        // well.
        const bool own = auraOwner == attacker || (carOwner != kNoEntityHandle && auraOwner->Handle() == carOwner);
        bool counts = false;
        if (aura->m_auraDef->kind == kAuraOwnMark) {
          counts = own;
        } else if (aura->m_auraDef->kind == kAuraAllyMark && !own && attacker->IsA(BaseEntity::s_class)) {
          CORE_CHECK(RelationshipTable::Get());
          counts = GetEntitiesRelationship(auraOwner, attacker) == static_cast<u8>(Game::ERelationshipKind::Friend);
        }
        if (counts) g = std::max(g, 1.0f + static_cast<f32>(aura->m_stacks) * aura->m_perStackBonus);
      }
      result.multiplier *= g;
    }
  }
  // 6. The dealing weapon against a cooled target.
  if (dealerIsWeapon && request.Kind() == DMG_DIRECT && heat)
    result.multiplier *= 1.0f + heatDown * (weaponDirect - 1.0f);
  // 7.
  if (state.holder) result.multiplier *= state.holder->incomingDamageFactor;
  // 8, 9. A boosted weapon as the target; the hit car's perk.
  if (owner && hooks.weaponTargetFactor) result.multiplier *= hooks.weaponTargetFactor(owner);
  if (state.car && hooks.carPerkFactor) result.multiplier *= hooks.carPerkFactor(state.car, &result.carState);
  // 10.
  if (request.Has(DMG_WEAK_POINT)) result.multiplier *= resists.weakPointCoef;
  // 11.
  result.armorFactor = ArmorFactor(state.armor);
  result.multiplier *= result.armorFactor;
  // 12.
  result.levelScale = hooks.levelScale ? hooks.levelScale(owner, request.inflictor) : 1.0f;
  result.multiplier *= result.levelScale;
}
