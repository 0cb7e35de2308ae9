// The car's power budget shared among its consumers: demands from the item definitions, consumers
// switched off from the lowest priority until the demand fits, and the usage counted per category.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/WeaponGroupComponent.h"

CVar Car_LeviathanPowerBonus("Car.LeviathanPowerBonus", CVAR_INT, "50");
// The leviathan energy rule: a subtype's summed requirement past the threshold costs the factor more.
CVar leviathan_subtypePowerThreshold("leviathan_subtypePowerThreshold", "10", 0, INT32_MAX);
CVar leviathan_subtypeExtraPowerMul("leviathan_subtypeExtraPowerMul", "2", 0.0f, FLT_MAX);

CarPowerPartsService& CarPowerParts() {
  static CarPowerPartsService service;
  return service;
}

using PowerComponentType = ComponentType<PowerComponent, ComponentStorageKind::Pooled, 512>;
u32 PowerComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PowerComponent::s_kind = PowerComponentType::Describe("PowerComponent");

namespace carpower {
// Aura types that switch parts off: every part, weapons and chain saws, parts of kind 32.
constexpr u32 kAuraAllPartsOff = 31;
constexpr u32 kAuraKindPartsOff = 30;
constexpr u32 kAuraWeaponsOff = 33;
constexpr u32 kKindAura30 = 32;

// Whether `cd` is the class named `name` or derives from it; false while no such class is registered
// (the classes of later modules then match nothing).
bool ClassIs(const ClassDescriptor* cd, const ClassDescriptor* named) {
  return cd && named && named->IsRegistered() && cd->IsRegistered() && cd->IsA(*named);
}
bool ClassIs(const ClassDescriptor* cd, const char* name) { return ClassIs(cd, ClassRegistry::FindByName(name)); }

// The classes a disabled check names, found by name once per state of the registry (a class
// registered or the registry reset changes its count), not at every check of every part.
enum NamedClass : u32 {
  kWeapon,
  kChainSaw,
  kCarPart,
  kBoosterSkill,
  kHoppingWheel,
  kFireworkDevice,
  kActiveDecor,
  kNamed
};
const ClassDescriptor* Named(NamedClass which) {
  static constexpr const char* kNames[kNamed] = {"Weapon",       "ChainSaw",       "CarPart",    "BoosterSkill",
                                                 "HoppingWheel", "FireworkDevice", "ActiveDecor"};
  static const ClassDescriptor* found[kNamed] = {};
  static u32 foundAt = ~0u;
  const u32 count = ClassRegistry::Count();
  if (count != foundAt) {
    for (u32 i = 0; i < kNamed; ++i) found[i] = ClassRegistry::FindByName(kNames[i]);
    foundAt = count;
  }
  return found[which];
}

// Plain parts and these kinds keep working while the car's modules are off.
bool KeepsWorkingWithModulesOff(const ClassDescriptor* cd) {
  for (NamedClass k : {kCarPart, kBoosterSkill, kHoppingWheel, kFireworkDevice, kActiveDecor}) {
    const ClassDescriptor* named = Named(k);
    if (cd && named && cd == named) return true;
  }
  return false;
}

PowerComponent* ServiceComponent(EngineEntity* part) { return FindPowerComponent(part); }
bool PartPowerOff(const CarPart& part) {
  const PowerComponent* power = FindPowerComponent(&part);
  return power && power->IsSwitchedOffByPower();
}
void SetPartPowerOff(CarPart& part, bool off) {
  if (PowerComponent* power = FindPowerComponent(&part)) {
    if (off)
      power->SwitchOff();
    else
      power->SwitchOn();
  }
}

struct Consumer {
  PowerComponent* power = nullptr;
  EngineEntity* owner = nullptr;
  const CarPowerItem* item = nullptr;
  i32 priority = 0;
  u32 netId = 0;
  bool marked = false;
};

bool Before(const Consumer& a, const Consumer& b) {
  return a.priority != b.priority ? a.priority < b.priority : a.netId < b.netId;
}

// Priority ascending, then network id; equal keys keep their list order. No allocation.
void SortConsumers(Consumer* c, u32 n) {
  for (u32 i = 1; i < n; ++i) {
    Consumer x = c[i];
    u32 j = i;
    for (; j > 0 && Before(x, c[j - 1]); --j) c[j] = c[j - 1];
    c[j] = x;
  }
}

void TurnOff(PowerComponent& p) {
  if (p.on) p.SwitchOff();
}
void TurnOn(PowerComponent& p) {
  if (!p.on) p.SwitchOn();
}
// Switches consumers off from the lowest rank until the demands fit the budget, gives back to those
// switched off what fits again, then powers the rest in rank order while the budget lasts.
void AllocateBudget(Consumer* consumers, u32 n, i32 budget) {
  SortConsumers(consumers, n);
  i32 c = 0;
  for (u32 i = 0; i < n; ++i) c += consumers[i].power->demand;
  if (budget < c) {
    for (u32 k = n; k-- > 0 && c > budget;) {
      Consumer& r = consumers[k];
      if (!r.power->switchable) continue;
      TurnOff(*r.power);
      r.marked = true;
      c -= r.power->demand;
    }
    if (c < budget)
      for (u32 k = n; k-- > 0;) {
        Consumer& r = consumers[k];
        if (!r.marked || !r.power->switchable || c + r.power->demand > budget) continue;
        r.marked = false;
        if (r.power->waitingToSwitchOff) r.power->SwitchOn();
        c += r.power->demand;
      }
  }
  i32 sum = 0;
  for (u32 i = 0; i < n; ++i) {
    Consumer& r = consumers[i];
    if (r.marked) continue;
    if (sum + r.power->demand <= budget) {
      sum += r.power->demand;
      TurnOn(*r.power);
    } else {
      TurnOff(*r.power);
    }
  }
}
}  // namespace carpower

using namespace carpower;

void PowerComponent::Init(const ScriptTable* def) {
  itemRead = false;
  i32 initial = 0;
  if (def) def->GetInt("power_exhaust_priority", initial);
  priority = configuredPriority = initial;
  exhaustClass = kExhaustOther;
  bool last = false;
  if (def && def->GetBool("exhaust_last", last) && last) {
    exhaustClass = kExhaustLast;
    return;
  }
  const char* className = nullptr;
  if (!def || !def->GetString("class", className) || !className || !*className) return;
  const ClassDescriptor* cd = ClassRegistry::FindByName(className);
  if (!cd) return;
  if (ClassIs(cd, "Weapon") || ClassIs(cd, "SonicEmitter"))
    exhaustClass = kExhaustWeapon;
  else if (ClassIs(cd, "ChainSaw"))
    exhaustClass = kExhaustChainSaw;
  else if (ClassIs(cd, "CarSkill"))
    exhaustClass = kExhaustCarSkill;
}

bool PowerComponent::IsDisabled() const {
  const CarPart* part = entity && entity->IsA(CarPart::s_class) ? static_cast<const CarPart*>(entity) : nullptr;
  if (part) {
    if (const Car* car = part->FindParentCar()) {
      const ClassDescriptor* cd = part->GetClass();
      if (car->m_modulesOff && !KeepsWorkingWithModulesOff(cd)) return true;
      const AuraHolderComponent* auras = AuraHolderComponent::Get(car);
      if (AuraHolderComponent::HasAura(auras, kAuraAllPartsOff)) return true;
      if (part->IsPartKind(kKindAura30) && AuraHolderComponent::HasAura(auras, kAuraKindPartsOff)) return true;
      if (AuraHolderComponent::HasAura(auras, kAuraWeaponsOff) &&
          (ClassIs(cd, Named(kWeapon)) || ClassIs(cd, Named(kChainSaw))))
        return true;
      // Groups 8 and above have no bit: always off.
      const u32 group = WeaponGroupComponent::GetGroup(part);
      if (group != 0 && (group >= 8 || (car->m_netSetup.enabledGroups & (1u << group)) == 0)) return true;
    }
    if (part->m_disabled) return true;
  }
  return IsSwitchedOffByPower();
}

void PowerComponent::RequestExhaustFirst() {
  if (busy) {
    exhaustFirstRequest = true;
    return;
  }
  exhaustFirstRequest = false;
  exhaustFirst = true;
  priority = kExhaustFirstPriority;
  const CarPart* part = entity && entity->IsA(CarPart::s_class) ? static_cast<const CarPart*>(entity) : nullptr;
  if (Car* car = part ? part->FindParentCar() : nullptr) car->m_powerOrderChanged = true;
}

void PowerComponent::ApplyPendingExhaustFirst() {
  if (exhaustFirstRequest && !busy) RequestExhaustFirst();
}

void RegisterPowerComponents() {
  PowerComponentType::Register();
  CarPowerPartsService& service = CarPowerParts();
  if (!service.component) service.component = &ServiceComponent;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  if (!net.powerOff) net.powerOff = &PartPowerOff;
  if (!net.setPowerOff) net.setPowerOff = &SetPartPowerOff;
}

PowerComponent* FindPowerComponent(const EngineEntity* entity) { return PowerComponentType::Get(entity); }

PowerComponent* CreatePowerComponent(EngineEntity& part, const ScriptTable* def) {
  if (!PowerComponentType::StorageOf(&part)) return nullptr;
  PowerComponent* power = PowerComponentType::GetOrAdd(&part);
  power->Init(def);
  return power;
}

void Car::DistributePower(const CarPowerPartRecord* parts, u32 count) {
  const CarPowerPartsService& service = CarPowerParts();
  const bool leviathan = m_carClass == 1;
  i32 budget = m_cabinPowerOutput + (leviathan ? Car_LeviathanPowerBonus.Int() : 0);
  Consumer consumers[kMaxPowerParts];
  CarPowerItem items[kMaxPowerParts];
  const CarPowerItem* demandList[kMaxPowerParts];
  u32 n = 0;
  for (u32 i = 0; i < count && i < kMaxPowerParts; ++i) {
    EngineEntity* owner = parts[i].entity;
    PowerComponent* power = owner && service.component ? service.component(owner) : nullptr;
    if (!power) continue;
    const bool read =
        service.readItem ? service.readItem(owner, power, &items[n]) : service.item && service.item(owner, &items[n]);
    if (!read) continue;
    const CarPowerItem& item = items[n];
    if (item.hasCabin) budget += item.cabinPower;
    if (item.powerRequire < 1) continue;
    consumers[n] = Consumer{power, owner, &items[n], power->priority,
                            owner->NetworkId() != kNoNetworkId ? owner->NetworkId() : 0xFFFFFFFFu, false};
    ++n;
  }
  // Demands, in the order of the sorted demand list (sorted by definition, as the service keys them).
  u32 order[kMaxPowerParts];
  for (u32 i = 0; i < n; ++i) order[i] = i;
  std::sort(order, order + n, [&](u32 a, u32 b) { return items[a].definition < items[b].definition; });
  for (u32 i = 0; i < n; ++i) demandList[i] = &items[order[i]];
  i32 demands[kMaxPowerParts] = {};
  if (n && service.computeDemands) service.computeDemands(demandList, n, leviathan, demands);
  for (u32 i = 0; i < n; ++i) consumers[order[i]].power->demand = demands[i];
  if (m_mobIndex < 0 || leviathan) AllocateBudget(consumers, n, budget);
  // What the powered parts use, by category.
  m_nonWeaponPowerUsage = 0;
  for (i32& u : m_powerUsageByCategory) u = 0;
  m_powerUsageExtra[0] = m_powerUsageExtra[1] = 0;
  for (u32 i = 0; i < n; ++i) {
    const Consumer& r = consumers[i];
    if (!r.power->on || r.item->weaponLike || r.item->deployActive) continue;
    m_nonWeaponPowerUsage += r.power->demand;
    if (r.item->category >= 0 && r.item->category < 7) m_powerUsageByCategory[r.item->category] += r.power->demand;
  }
}

void ApplySubtypePowerPenalty(SubtypePowerNeed* needs, u32 count, f32 threshold, f32 factor) {
  for (u32 i = 0; i < count; ++i) {
    SubtypePowerNeed& n = needs[i];
    if (n.requirement <= 0) continue;
    // The subtype's sum so far: the needs before this one, as the rule left them.
    f64 sum = 0.0;
    for (u32 j = 0; j < i; ++j)
      if (needs[j].subtype == n.subtype && needs[j].requirement > 0) sum += needs[j].requirement;
    f64 need = n.requirement;
    if (sum + need > static_cast<f64>(threshold) && std::isfinite(factor)) need = std::ceil(need * factor);
    n.requirement = static_cast<i32>(std::clamp(need, 0.0, static_cast<f64>(INT32_MAX)));
  }
}

void AllocatePowerBudget(PowerComponent* const* consumers, u32 count, i32 budget) {
  Consumer records[Car::kMaxPowerParts];
  u32 n = 0;
  for (u32 i = 0; i < count && n < Car::kMaxPowerParts; ++i) {
    PowerComponent* power = consumers[i];
    if (!power) continue;
    EngineEntity* owner = power->entity;
    const u32 netId = owner && owner->NetworkId() != kNoNetworkId ? owner->NetworkId() : 0xFFFFFFFFu;
    records[n++] = Consumer{power, owner, nullptr, power->priority, netId, false};
  }
  AllocateBudget(records, n, budget);
}

void Car::DistributePowerNow() {
  CORE_CHECK(!IsReplica());
  m_powerOrderChanged = false;
  CarPowerPartRecord records[kMaxPowerParts];
  u32 n = 0;
  for (u32 i = 0; i < m_parts.Size() && n < kMaxPowerParts; ++i)
    if (EngineEntity* e = EntityIdTable::Get(m_parts[i]); e && !e->IsRemoved()) records[n++].entity = e;
  DistributePower(records, n);
}
