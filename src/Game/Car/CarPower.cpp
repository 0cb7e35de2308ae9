// The car's power budget shared among its consumers: demands from the item definitions, consumers
// switched off from the lowest priority until the demand fits, and the usage counted per category.
#include <algorithm>

#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"

CVar Car_LeviathanPowerBonus("Car.LeviathanPowerBonus", CVAR_INT, "50");

CarPowerPartsService& CarPowerParts() {
  static CarPowerPartsService service;
  return service;
}

namespace carpower {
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
}  // namespace carpower

using namespace carpower;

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
    if (!power || !service.item || !service.item(owner, &items[n])) continue;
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
  if (m_mobIndex < 0 || leviathan) {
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

void Car::DistributePowerNow() {
  CORE_CHECK(!IsReplica());
  CarPowerPartRecord records[kMaxPowerParts];
  u32 n = 0;
  for (u32 i = 0; i < m_parts.Size() && n < kMaxPowerParts; ++i)
    if (EngineEntity* e = EntityIdTable::Get(m_parts[i]); e && !e->IsRemoved()) records[n++].entity = e;
  DistributePower(records, n);
}
