#include "Game/Durnvale/Character/RagdollManager.h"

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"

DURN_RTTI_CLASS(RagdollEntity, BaseEntity);

RagdollEntity::RagdollEntity() { SetClass(&s_class); }

RagdollEntity::~RagdollEntity() { m_bodies.Destroy(); }

void RagdollEntity::ReleasePhysics() {
  m_bodies.Destroy();
  BaseEntity::ReleasePhysics();
}

void RagdollEntity::SetCollisionGroup(i32 group) {
  if (group == m_bodies.collisionGroup) return;
  // The live bodies change group in place: a rebuild would make the same bodies again.
  for (u32 i = 0; i < m_bodies.count; ++i)
    if (RigidObject* body = m_bodies.bodies[i].body) body->SetCollisionGroup(static_cast<u32>(group));
  if (m_rigidObject && m_rigidObject->mainBody) m_rigidObject->mainBody->SetCollisionGroup(static_cast<u32>(group));
  m_bodies.collisionGroup = group;
}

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
