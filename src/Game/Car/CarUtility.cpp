// Small car operations: the kill record, the leviathan weapon-group masks, the concealment zones a
// car spawned, and the death record that travels with a car's death.
#include <algorithm>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"

extern CVar car_leviathanWeaponGroups;

namespace carutility {
void AppendKill(Car& car, u8 kind) {
  if (car.m_recentKillCount < Car::kMaxRecentKills) car.m_recentKills[car.m_recentKillCount++] = kind;
}
}  // namespace carutility

void Car::RecordKill(EngineEntity* victim) {
  m_lastKillTime = g_FrameTimer.gameTime;
  const Car* v = victim ? AsCar(victim) : nullptr;
  if (!v) return;
  const u8 kind = static_cast<u8>(1 + 2 * (v->m_nestedCar ? 1 : 0) + 4 * (v->m_deployedBySkill ? 1 : 0));
  carutility::AppendKill(*this, kind);
  if (m_deployedBySkill)
    if (Car* owner = AsCar(EntityIdTable::Get(m_ownerCar))) carutility::AppendKill(*owner, kind);
}

bool Car::IsLeviathanGroupAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_autonomousMask & (1u << group)) != 0;
}
bool Car::IsLeviathanGroupSemiAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_semiAutonomousMask & (1u << group)) != 0;
}
void Car::SetLeviathanGroupAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_autonomousMask = static_cast<u8>(on ? m_autonomousMask | (1u << group) : m_autonomousMask & ~(1u << group));
  MarkNetDirty();
}
void Car::SetLeviathanGroupSemiAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_semiAutonomousMask = static_cast<u8>(on ? m_semiAutonomousMask | (1u << group) : m_semiAutonomousMask & ~(1u << group));
  MarkNetDirty();
}

void Car::AddConcealmentZone(EngineEntity* zone) {
  if (m_concealmentZones.Size() >= 2) {
    // Dead handles go first; with two still standing the oldest is removed.
    for (u32 i = 0; i < m_concealmentZones.Size();) {
      EngineEntity* e = EntityIdTable::Get(m_concealmentZones[i]);
      if (!e || e->IsRemoved()) {
        m_concealmentZones.EraseAt(i);
      } else {
        ++i;
      }
    }
    if (m_concealmentZones.Size() >= 2) {
      if (EngineEntity* oldest = EntityIdTable::Get(m_concealmentZones[0])) oldest->Remove();
      m_concealmentZones.EraseAt(0);
    }
  }
  m_concealmentZones.PushBack(zone ? zone->Handle() : kNoEntityHandle);
}

void WriteCarDeathRecord(BitStream& out, const CarDeathRecord& record) {
  out.WriteBool(record.present);
  if (!record.present) return;
  out.WriteCompactIndex(record.killerSlot);
  for (bool f : record.flags) out.WriteBool(f);
}

bool ReadCarDeathRecord(BitStream& in, CarDeathRecord& out) {
  in.m_allReadOk = true;
  CarDeathRecord r;
  r.present = in.ReadBool();
  if (r.present) {
    r.killerSlot = in.ReadCompactIndex();
    for (bool& f : r.flags) f = in.ReadBool();
  }
  if (!in.m_allReadOk) {
    out = CarDeathRecord{};
    return false;
  }
  out = r;
  return true;
}
