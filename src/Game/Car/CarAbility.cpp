// The car's ability queries and the shield's switch-off.
#include "Game/Car/CarAbility.h"

#include <algorithm>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"

// Answers what the car's one special ability is, whether it can start and how far along it is,
// then starts it, advances it per frame and ends the shield. All of this reads the shared record
// m_ability, whose timer has three states: idle (workEnd 0, readyTime passed), working (workEnd
// set, readyTime passed) and cooling down (readyTime ahead). ActivateSkill moves idle to working;
// UpdateSkill and DeactivateShield bring spells and shields back through cooldown. Module-specific
// work goes through two hook tables, where each entry is tested before use.
CarAbilityHooks& CarAbilities() {
  static CarAbilityHooks hooks;
  return hooks;
}

namespace carability {
bool ShieldComponent(const Car& car) { return CarAbilities().hasShield && CarAbilities().hasShield(car); }
f64 Now() { return g_FrameTimer.gameTime; }
}  // namespace carability

using namespace carability;

// Only the first slot decides: a list of {0, 7} counts as no deployer spells, although
// ActivateSkill skips zero entries one by one.
bool Car::HasDeployerSpells() const { return !m_ability.deployerSpells.Empty() && m_ability.deployerSpells[0] != 0; }
bool Car::HasInnateStealth() const {
  return m_ability.innateStealth && EntityIdTable::Get(m_ability.innateStealthEntity) && m_ability.innateStealthAvailable;
}
bool Car::HasShield() const { return ShieldComponent(*this); }

bool Car::HasAbility() const {
  // A deployer in some other deployment mode does not count as an ability.
  const bool deployer = m_ability.deployerPresent != 0 &&
                        (m_deploymentMode == EDeploymentMode::Manual || m_deploymentMode == EDeploymentMode::AutomaticAllyNear);
  return HasDeployerSpells() || HasShield() || deployer || HasInnateStealth();
}

bool Car::IsAbilityReady() const {
  const CarAbilityState& a = m_ability;
  if (a.blocked) return false;
  const bool idle = a.timer.workEnd == 0.0 && Now() >= a.timer.readyTime;
  // The first kind present decides and later ones are not consulted, so a car with both spells and
  // a shield is judged by the spells alone. ActivateSkill tests spells and shield in the same
  // order.
  if (HasDeployerSpells()) return idle;
  if (HasShield()) return idle && a.shieldEnabled;
  if (a.deployerPresent != 0 && m_deploymentMode == EDeploymentMode::Manual)
    return CarAbilities().manualDeployerReady && CarAbilities().manualDeployerReady(*this);
  if (a.deployerPresent != 0 && m_deploymentMode == EDeploymentMode::AutomaticAllyNear) return idle;
  if (HasInnateStealth()) return CarAbilities().stealthSkillReady && CarAbilities().stealthSkillReady(*this);
  return false;
}

// workEnd is tested for being set, not for being ahead: with readyTime 10, workEnd 11 and now 12
// the ability still counts as working until something zeroes workEnd.
bool Car::IsAbilityWorking() const {
  return HasAbility() && m_ability.timer.workEnd != 0.0 && Now() >= m_ability.timer.readyTime;
}

f32 Car::GetAbilityWorkProgress() const {
  const CarAbilityTimer& t = m_ability.timer;
  if (HasDeployerSpells()) {
    f32 progress = 1.0f;
    if (CarAbilities().spellProgress && CarAbilities().spellProgress(*this, &progress)) return std::clamp(progress, 0.0f, 1.0f);
    return 1.0f;
  }
  // With work 8 and 2 seconds left this gives 1 - 2/8 = 0.75. The subtraction is done in f64 and
  // narrowed afterwards, so a long game time does not cost precision.
  if (Now() < t.workEnd && t.work > 0.0f) return std::clamp(1.0f - static_cast<f32>(t.workEnd - Now()) / t.work, 0.0f, 1.0f);
  return 1.0f;
}

f32 Car::GetAbilityCooldownProgress() const {
  const CarAbilityTimer& t = m_ability.timer;
  if (Now() < t.readyTime && t.cooldown > 0.0f)
    return std::clamp(1.0f - static_cast<f32>(t.readyTime - Now()) / t.cooldown, 0.0f, 1.0f);
  return 1.0f;
}

bool Car::AreDeployerSpellsReady() const {
  return HasDeployerSpells() && m_ability.timer.workEnd == 0.0 && Now() >= m_ability.timer.readyTime;
}

// True means only that space is no obstacle; a car without a shield gets true as well.
bool Car::CanDeployShield() const {
  if (!HasShield() || !m_ability.shieldNeedsSpace) return true;
  return !CarAbilities().shieldSpaceFree || CarAbilities().shieldSpaceFree(*this);
}

void Car::DeactivateShield(bool forced) {
  CarAbilityState& a = m_ability;
  // Only a working shield can be ended, so a repeated call after workEnd is zeroed cannot restart
  // the cooldown.
  if (!HasShield() || a.timer.workEnd == 0.0 || Now() < a.timer.readyTime) return;
  if (!CarAbilities().shieldUp || !CarAbilities().shieldUp(*this)) return;
  // Health and transform are collected before takeShieldDown, while the shield is still up to be
  // asked. If the entity no longer resolves, the transform keeps its default.
  CarPerkImpact impact;
  impact.time = CarAbilities().shieldHealthFraction ? CarAbilities().shieldHealthFraction(*this) : 0.0f;
  if (const EngineEntity* shield = EntityIdTable::Get(a.shieldEntity)) impact.transform = shield->GetTransform();
  if (CarAbilities().takeShieldDown) CarAbilities().takeShieldDown(*this);
  CarPerkDeactivate(forced, &impact);
  // The cooldown starts again from now.
  a.timer.workEnd = 0.0;
  const f32 length = forced ? a.forcedEndCooldown : a.timer.shieldEndCooldown;
  // The length in use is stored too, because GetAbilityCooldownProgress divides by it: 10 seconds
  // with 4 left reads 0.6.
  a.timer.cooldown = length;
  a.timer.readyTime = Now() + length;
}

void Car::OnShieldEntityGone(EntityHandle entity) {
  if (entity == m_ability.shieldEntity && m_ability.timer.workEnd != 0.0 && Now() >= m_ability.timer.readyTime)
    DeactivateShield(true);
}

void Car::MarkAbilityRenderItem(void (*setWord)(Car& car, u32 word)) {
  using M = PerkMechanic;
  const M m = perk.def ? perk.def->mechanics : M::NONE;
  const bool mark = HasDeployerSpells() || m == M::OVERHEAT_RESET || m == M::WILD_DRIFT || m == M::WILDER_DRIFT ||
                    m == M::FROZEN_HEART || m == M::IMMUNITY || m == M::FUNC_SPOT_WRECK_PARASITE;
  if (mark && setWord) setWord(*this, 0);
}

CarSkillHooks& CarSkills() {
  static CarSkillHooks hooks;
  return hooks;
}

// Returns true once a spell, shield or automatic deployer branch is taken, even if cooldown or a
// hook kept it from starting; it does not mean that the ability started.
bool Car::ActivateSkill() {
  CarAbilityState& a = m_ability;
  const CarSkillHooks& hooks = CarSkills();
  const f64 now = Now();
  // 1. Deployer spells: every spell at the car; the longest-lived entity is the skill's.
  if (HasDeployerSpells()) {
    if (a.timer.workEnd != 0.0 || now < a.timer.readyTime) return true;
    // Starting below zero lets a successful cast with life 0 still count as work. Lives of 3, 5
    // and 4 leave the second entity tracked and work at 5; on a tie the earlier one stays.
    f32 longest = -1.0f;
    for (u32 spell : a.deployerSpells) {
      EntityHandle entity = kNoEntityHandle;
      f32 life = 0.0f;
      if (spell && hooks.castDeployerSpell && hooks.castDeployerSpell(*this, spell, &entity, &life) && life > longest) {
        longest = life;
        a.deployerSpellEntity = entity;
      }
    }
    if (longest >= 0.0f) {
      a.timer.work = longest;
      a.timer.workEnd = now + longest;
    }
    return true;
  }
  // 2. A shield.
  if (HasShield()) {
    if (a.timer.workEnd != 0.0 || now < a.timer.readyTime || !IsAbilityReady()) return true;
    // A refused shield leaves the timer untouched, so a later request can try again without a
    // cooldown.
    if (hooks.shieldOn && !hooks.shieldOn(*this)) return true;
    a.timer.workEnd = now + a.timer.work;
    CarPerkActivate();
    return true;
  }
  // 3. An automatic deployer.
  if (a.deployerPresent != 0 && m_deploymentMode == EDeploymentMode::AutomaticAllyNear) {
    if (a.timer.workEnd != 0.0) return true;
    if (now >= a.timer.readyTime && hooks.deployerActivate) hooks.deployerActivate(*this);
    a.timer.workEnd = now + a.timer.work;
    return true;
  }
  // 4.-5. Innate stealth that can switch, else a physics skill.
  if (HasInnateStealth() && hooks.innateStealthSwitch && hooks.innateStealthSwitch(*this)) return true;
  // A manual deployer has no branch above, so its request can also get here.
  return hooks.physicsSkillActivate && hooks.physicsSkillActivate(*this);
}

void Car::UpdateSkill(f32 dt) {
  CarAbilityState& a = m_ability;
  const CarSkillHooks& hooks = CarSkills();
  const f64 now = Now();
  if (HasDeployerSpells()) {
    // The spell entity is gone: the cooldown starts.
    if (a.timer.workEnd != 0.0 && now >= a.timer.readyTime && !EntityIdTable::Get(a.deployerSpellEntity) && !IsRemoved()) {
      // The work ends with the entity, not at workEnd, so an entity that outlives its reported
      // life delays the cooldown. Zeroing workEnd keeps this block from pushing readyTime on every
      // frame.
      a.deployerSpellEntity = kNoEntityHandle;
      a.timer.workEnd = 0.0;
      a.timer.readyTime = now + a.timer.cooldown;
    }
    const bool glowing = a.timer.workEnd != 0.0 && now >= a.timer.readyTime;
    // Full glow takes 0.5 seconds to build and 0.8 seconds to fade.
    a.glow = glowing ? std::min(1.0f, a.glow + 2.0f * dt) : std::max(0.0f, a.glow - 1.25f * dt);
    if (hooks.setSkillGlow) hooks.setSkillGlow(*this, a.glow);
  } else if (HasShield()) {
    const bool working = a.timer.workEnd != 0.0;
    if (!working && now >= a.timer.readyTime && hooks.refreshSkillReadyDisplay) hooks.refreshSkillReadyDisplay(*this);
    // Being blocked cuts the work short but still counts as a normal end, with shieldEndCooldown.
    if (working && (now >= a.timer.workEnd || a.blocked)) DeactivateShield(false);
  } else if (a.deployerPresent != 0 &&
             (m_deploymentMode == EDeploymentMode::Manual || m_deploymentMode == EDeploymentMode::AutomaticAllyNear)) {
    if (hooks.deployerUpdate) hooks.deployerUpdate(*this, m_deploymentMode == EDeploymentMode::Manual);
  } else if (HasInnateStealth()) {
    if (hooks.innateStealthUpdate) hooks.innateStealthUpdate(*this);
    // Runs after the update hook, so bits it sets are shown in the same frame. With both set,
    // activation comes before deactivation.
    if (a.pendingPresentation & 1u) CarPerkActivate();
    if (a.pendingPresentation & 2u) CarPerkDeactivate(false, nullptr);
    a.pendingPresentation = 0;
  }
  // The charge sound, once per charge.
  const bool charged = hooks.skillCharged && hooks.skillCharged(*this);
  if (charged && !a.chargeSoundPlayed) {
    a.chargeSoundPlayed = true;
    if (hooks.playSound) hooks.playSound(*this, "charge_sound");
  } else if (!charged) {
    // Losing the charge rearms the sound: charged, charged, not charged, charged plays it on the
    // first and fourth frames.
    a.chargeSoundPlayed = false;
  }
  // Cleared whichever branch ran, so a request does not carry over past this update.
  m_activationRequested = false;
}
