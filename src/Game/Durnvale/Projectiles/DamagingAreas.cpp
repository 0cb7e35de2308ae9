/*
 * Keeps lists of damaging areas and of recent effects, and empties them on reset. Areas get rising
 * ids as they are added, and a reset turns their damage off through one setter shared by the whole
 * process. Effect records stay until their expiry time, and a flag lets the frame update skip the
 * work when there are none.
 */
#include "Game/Durnvale/Projectiles/DamagingAreas.h"

#include "Core/Base/Assert.h"
#include "Core/Containers/VectorCapacity.h"

namespace {
DamagingAreaManager::DamageSetter s_setDamage = nullptr;

void SwitchOff(Vector<DamagingAreaManager::Area>& areas) {
  // The setter needs the handles, so it runs before the list is cleared.
  for (const DamagingAreaManager::Area& a : areas)
    if (a.active && s_setDamage) s_setDamage(a.entity, 0.0f);
  areas.Clear();
  ShrinkCapacity(areas, DamagingAreaManager::kListRoom);
}
}  // namespace

void DamagingAreaManager::SetDamageSetter(DamageSetter setter) { s_setDamage = setter; }

u32 DamagingAreaManager::Add(EntityHandle entity) {
  const u32 id = m_nextId++;
  m_areas.PushBack(Area{id, entity, true});
  return id;
}

void DamagingAreaManager::Reset() {
  SwitchOff(m_areas);
  SwitchOff(m_spreading);
  m_nextId = 0;
}

void NearEffectThrottle::Add(u32 list, const Record& record) {
  CORE_CHECK(list < 3);
  m_lists[list].PushBack(record);
  m_active = true;
}

void NearEffectThrottle::Expire(f64 now) {
  if (!m_active) return;
  bool empty = true;
  for (Vector<Record>& records : m_lists) {
    for (u32 i = 0; i < records.Size();) {
      // The erased slot now holds another record, so `i` stays put to test it too.
      if (now >= records[i].expirySeconds)
        records.EraseSwap(i);
      else
        ++i;
    }
    empty = empty && records.Empty();
  }
  if (empty) m_active = false;
}

void NearEffectThrottle::Reset() {
  static constexpr u32 kRoom[3] = {16, 4, 16};
  for (u32 i = 0; i < 3; ++i) {
    m_lists[i].Clear();
    ShrinkCapacity(m_lists[i], kRoom[i]);
  }
  m_active = false;
}
