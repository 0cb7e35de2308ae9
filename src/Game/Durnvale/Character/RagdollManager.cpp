#include "Game/Durnvale/Character/RagdollManager.h"

DURN_RTTI_CLASS(RagdollEntity, BaseEntity);

RagdollEntity::RagdollEntity() { SetClass(&s_class); }

void RagdollManager::Prune() {
  for (Vector<Record>& list : m_lists)
    for (u32 i = list.Size(); i-- > 0;) {
      const EngineEntity* e = EntityIdTable::Get(list[i].ragdoll);
      if (!e || e->IsRemoved()) list.EraseAt(i);
    }
}

u32 RagdollManager::Count(u32 list) {
  Prune();
  return m_lists[list].Size();
}

bool RagdollManager::HasRoom() {
  if (m_capacity[0] + m_capacity[1] == 0) return false;
  return Count(0) < m_capacity[0] || Count(1) < m_capacity[1] || TryEvict();
}

bool RagdollManager::TryEvict() {
  Prune();
  if (m_lists[0].Empty()) return false;
  const Record oldest = m_lists[0][0];
  m_lists[0].EraseAt(0);
  EngineEntity* e = EntityIdTable::Get(oldest.ragdoll);
  if (oldest.remove)
    oldest.remove(e);
  else if (e)
    e->Remove();
  return true;
}

bool RagdollManager::Register(EngineEntity* ragdoll, RemoveCallback remove) {
  Prune();
  for (u32 list = 0; list < 2; ++list)
    if (m_lists[list].Size() < m_capacity[list]) {
      m_lists[list].PushBack(Record{ragdoll->Handle(), remove});
      return true;
    }
  return false;
}

void RagdollManager::RemoveAll() {
  Prune();
  for (Vector<Record>& list : m_lists) {
    for (const Record& r : list)
      if (EngineEntity* e = EntityIdTable::Get(r.ragdoll)) e->Remove();
    list.Clear();
  }
}
