// The car's ability queries and the shield's switch-off.
#include "Game/Car/CarAbility.h"

#include <algorithm>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"

CarAbilityHooks& CarAbilities() {
  static CarAbilityHooks hooks;
  return hooks;
}

namespace carability {
bool ShieldComponent(const Car& car) { return CarAbilities().hasShield && CarAbilities().hasShield(car); }
f64 Now() { return g_FrameTimer.gameTime; }
}  // namespace carability

using namespace carability;

bool Car::HasDeployerSpells() const { return !m_ability.deployerSpells.Empty() && m_ability.deployerSpells[0] != 0; }
bool Car::HasInnateStealth() const {
  return m_ability.innateStealth && EntityIdTable::Get(m_ability.innateStealthEntity) && m_ability.innateStealthAvailable;
}
bool Car::HasShield() const { return ShieldComponent(*this); }

bool Car::HasAbility() const {
  const bool deployer = m_ability.deployerPresent != 0 &&
                        (m_deploymentMode == EDeploymentMode::Manual || m_deploymentMode == EDeploymentMode::AutomaticAllyNear);
  return HasDeployerSpells() || HasShield() || deployer || HasInnateStealth();
}

bool Car::IsAbilityReady() const {
  const CarAbilityState& a = m_ability;
  if (a.blocked) return false;
  const bool idle = a.timer.workEnd == 0.0 && Now() >= a.timer.readyTime;
  if (HasDeployerSpells()) return idle;
  if (HasShield()) return idle && a.shieldEnabled;
  if (a.deployerPresent != 0 && m_deploymentMode == EDeploymentMode::Manual)
    return CarAbilities().manualDeployerReady && CarAbilities().manualDeployerReady(*this);
  if (a.deployerPresent != 0 && m_deploymentMode == EDeploymentMode::AutomaticAllyNear) return idle;
  if (HasInnateStealth()) return CarAbilities().stealthSkillReady && CarAbilities().stealthSkillReady(*this);
  return false;
}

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

bool Car::CanDeployShield() const {
  if (!HasShield() || !m_ability.shieldNeedsSpace) return true;
  return !CarAbilities().shieldSpaceFree || CarAbilities().shieldSpaceFree(*this);
}

void Car::DeactivateShield(bool forced) {
  CarAbilityState& a = m_ability;
  if (!HasShield() || a.timer.workEnd == 0.0 || Now() < a.timer.readyTime) return;
  if (!CarAbilities().shieldUp || !CarAbilities().shieldUp(*this)) return;
  CarPerkImpact impact;
  impact.time = CarAbilities().shieldHealthFraction ? CarAbilities().shieldHealthFraction(*this) : 0.0f;
  if (const EngineEntity* shield = EntityIdTable::Get(a.shieldEntity)) impact.transform = shield->GetTransform();
  if (CarAbilities().takeShieldDown) CarAbilities().takeShieldDown(*this);
  CarPerkDeactivate(forced, &impact);
  // The cooldown starts again from now.
  a.timer.workEnd = 0.0;
  const f32 length = forced ? a.forcedEndCooldown : a.timer.shieldEndCooldown;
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
