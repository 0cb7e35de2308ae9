/*
 * Runs the entity callbacks on either side of a physics step from a list kept in the world's
 * component storage. Each pass first copies the listed entities' handles into m_owners, then
 * resolves them one at a time and calls those that are still there. m_owners is scratch space
 * shared by both passes and refilled by each, so nothing in it carries over from one pass to the
 * next.
 */
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"

#include <algorithm>

#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RecordRoom.h"

// Until the kind has an id, ListIn takes this value to mean that there is no storage to ask the
// world for.
u32 EntityPhysicsPrePostUpdateComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind EntityPhysicsPrePostUpdateComponent::s_kind =
    EntityPhysicsPrePostUpdateComponentType::Describe("EntityPhysicsPrePostUpdateComponent");

DURN_RTTI_CLASS(EntityPhysicsPrePostUpdateSystem, EntityWorldSystem);

void EntityPhysicsPrePostUpdateComponent::Add(EngineEntity* entity) {
  if (auto* storage = EntityPhysicsPrePostUpdateComponentType::StorageOf(entity)) storage->GetOrAdd(entity);
}

void EntityPhysicsPrePostUpdateComponent::Remove(EngineEntity* entity) {
  EntityPhysicsPrePostUpdateComponentType::Remove(entity);
}

bool EntityPhysicsPrePostUpdateComponent::IsListed(const EngineEntity* entity) {
  return EntityPhysicsPrePostUpdateComponentType::Get(entity) != nullptr;
}

namespace {
EntityPhysicsPrePostUpdateComponentType::Storage* ListIn(EntityWorld& world) {
  if (EntityPhysicsPrePostUpdateComponent::s_typeId == ComponentKind::kUnregistered) return nullptr;
  return static_cast<EntityPhysicsPrePostUpdateComponentType::Storage*>(
      world.Storage(EntityPhysicsPrePostUpdateComponent::s_typeId));
}
}  // namespace

void EntityPhysicsPrePostUpdateComponent::KeepRoomFor(EntityWorld& world, u32 more) {
  KeepRecordRoom(ListIn(world), more);
}

u32 EntityPhysicsPrePostUpdateComponent::Room(EntityWorld& world) {
  auto* storage = ListIn(world);
  return storage ? storage->Room() : 0;
}

EntityPhysicsPrePostUpdateSystem::EntityPhysicsPrePostUpdateSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{1, 0, 0});
  m_stages.PushBack(WorldSystemStage{2, 0, 0});
}

void EntityPhysicsPrePostUpdateSystem::Collect() {
  // Emptied before the checks, so that without a world or storage the pass walks nothing instead
  // of the previous handles.
  m_owners.Clear();
  auto* storage = m_world ? ListIn(*m_world) : nullptr;
  if (!storage) return;
  // Room for the id table's live entities: a listed entity is a live one, so neither a new high of
  // listed entities nor the table filling up with shots that came and went takes a heap block, until
  // the world itself grows by a page of live entities.
  const u32 room = EntityIdTable::LiveRoom();
  if (m_owners.Capacity() < room) m_owners.Reserve(room);
  // Reads through the record's entity pointer, so a record must not outlive its entity.
  for (const EntityPhysicsPrePostUpdateComponent& r : storage->Records()) m_owners.PushBack(r.entity->Handle());
}

void EntityPhysicsPrePostUpdateSystem::PrePhysics(f32 dt, u32 step, u32 threads) {
  Collect();
  for (EntityHandle h : m_owners) {
    // Resolved just before the call, since an earlier entity in this same pass may have removed
    // this one.
    EngineEntity* e = EntityIdTable::Get(h);
    if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->OnPrePhysicsUpdate(dt, step, threads);
  }
}

void EntityPhysicsPrePostUpdateSystem::PostPhysics(f32 dt, u32 step, u32 threads) {
  // Collected afresh, because the list may have changed since the first pass: an entity added in
  // between gets its post-step call without having had a pre-step one.
  Collect();
  for (EntityHandle h : m_owners) {
    EngineEntity* e = EntityIdTable::Get(h);
    if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->OnPostPhysicsUpdate(dt, step, threads);
  }
}
