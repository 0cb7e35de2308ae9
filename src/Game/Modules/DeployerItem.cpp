// The owner part's item set-up of the deployer: the perks of the item and of its qualifier and the car's
// perk parameter list add to the unit multipliers, the item definition gives the leviathan coefficient
// and the firing delay.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SkillTimer.h"

namespace {
// A summed bonus s as a factor: s + 1 upwards, 1 / (1 - s) downwards.
f32 SumToFactor(f32 s) { return s >= 0.0f ? s + 1.0f : 1.0f / (1.0f - s); }

f32 ItemFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (!t || !t->GetFloat(key, v) || !std::isfinite(v)) return fallback;
  return v;
}

constexpr i32 kUnstableLockAimPerkType = 12;  // "TARGET_UNSTABLE_LOCK" among the aim types

bool DefFlag(const EntityDef* def, const char* key) {
  bool v = false;
  return def && def->scriptTable && def->scriptTable->IsTable() && def->scriptTable->GetBool(key, v) && v;
}
}  // namespace

void DeployerLogic::InitFromItem(const CarPart& owner) {
  const DamageItems::ItemRef& item = GetEntityKepItem(&owner);
  const ScriptTable* itemTable = PartItemTable(owner);
  if (item.Empty() || !itemTable) return;
  const CarSkillServices& s = GetCarSkillServices();
  u32 itemPerk = 0;
  if (s.itemDefinitionPerk && !s.itemDefinitionPerk(item.name, &itemPerk)) itemPerk = 0;

  f32 healthSum = 0.0f, damageSum = 0.0f, maxRange = 0.0f, optimalRange = 0.0f, delaySum = 0.0f;
  f32 poleDamage = 0.0f, poleRange = 0.0f;
  for (u32 perk : {itemPerk, item.qualifier}) {
    if (perk == 0 || !s.perkFloat) continue;
    const auto add = [&](const char* key, f32& sum) {
      f32 v = 0.0f;
      if (s.perkFloat(perk, key, &v)) sum += v;
    };
    add("deploy_health_mul", healthSum);
    add("deploy_damage_mul", damageSum);
    add("deploy_max_range_mul", maxRange);
    add("deploy_optimal_range_mul", optimalRange);
    add("electric_pole_beam_damage_mul", poleDamage);
    add("electric_pole_beam_range_mul", poleRange);
    if (perk == itemPerk) add("firing_delay_mul", delaySum);
  }
  shieldPerkRadius = shieldPerkHealth = 0.0f;
  if (item.qualifier != 0 && s.perkFloat) {
    f32 v = 0.0f;
    if (s.perkFloat(item.qualifier, "shield_radius_mul", &v) && std::isfinite(v)) shieldPerkRadius = v;
    v = 0.0f;
    if (s.perkFloat(item.qualifier, "shield_health_mul", &v) && std::isfinite(v)) shieldPerkHealth = v;
  }
  shieldListHealth = CarPerkParameter(owner, "shield_health_mul");
  healthSum += CarPerkParameter(owner, "deploy_health_mul");
  delaySum += CarPerkParameter(owner, "firing_delay_mul");
  healthMultiplier = SumToFactor(healthSum);
  damageMultiplier = SumToFactor(damageSum);
  maxRangeMultiplier = maxRange;
  optimalRangeMultiplier = optimalRange;
  poleDamageSum = poleDamage;
  poleRangeSum = poleRange;
  leviathanDamageCoef = std::max(ItemFloat(itemTable, "leviathan_damage_coef", 1.0f), 0.0f);

  // The deploy ammunition again with the item's bonuses, the car's parts and its hero: filled the first
  // time, later reads keep what is left (a parts refresh is no refill). A clip is not what a deployer
  // spends (logged and kept).
  AmmoSetupSource source;
  source.def = m_owner && m_owner->Def() && m_owner->Def()->scriptTable && m_owner->Def()->scriptTable->IsTable()
                   ? m_owner->Def()->scriptTable
                   : nullptr;
  source.defName = m_owner && m_owner->Def() ? m_owner->Def()->Name().ptr : "?";
  source.item = item;
  ammo.Setup(source, "deploy_ammo", false, FindCar(), nullptr, ammoFromItem ? 0.0f : 1.0f, 1.0f, nullptr);
  ammoFromItem = true;
  if (ammo.clipCapacity > 0) CORE_LOG(LOG_ERROR, "DeployerLogic: %s has clip_capacity > 0", source.defName);

  const f32 delay = ItemFloat(itemTable, "firing_delay", 0.0f);
  const f32 scaled = delaySum >= 0.0f ? (delaySum + 1.0f) * delay : delay / (1.0f - delaySum);
  firingDelay = std::clamp(std::isfinite(scaled) ? scaled : 0.0f, 0.0f, std::numeric_limits<f32>::max());

  const EntityDef* ownDef = m_owner ? m_owner->Def() : nullptr;
  bool ownSetting = false;
  if (ownDef && ownDef->scriptTable && ownDef->scriptTable->IsTable())
    ownSetting = ownDef->scriptTable->GetBool("manual_lock", ownSetting) && ownSetting;
  // A module that says nothing of manual lock takes the car's lock keys, and its aim shows the
  // unstable lock.
  if (!ownSetting && !DefFlag(ownDef, "ignore_manual_lock")) {
    if (const Car* car = FindCar(); car && car->Def() && car->Def()->scriptTable && car->Def()->scriptTable->IsTable())
      ReadLockConfig(car->Def()->scriptTable);
    if (CarPart* part = AsCarPart(m_owner)) part->m_uiAimPerkType = kUnstableLockAimPerkType;
  }
}
