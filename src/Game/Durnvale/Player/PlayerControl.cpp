#include "Game/Durnvale/Player/PlayerControl.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {
// Index -1: none.
Game::EntityReference g_controlled[PlayerControl::kSlots];

// Every entity of the world that carries the slot's index gives it up, and its group with it.
void ReleaseSlot(EntityWorld* world, i32 slot) {
  auto* storage =
      world ? static_cast<PlayerIndexComponentType::Storage*>(world->Storage(PlayerIndexComponent::s_typeId)) : nullptr;
  if (!storage) return;
  Vector<EngineEntity*> released;
  storage->Walk([&](PlayerIndexComponent& record) {
    if (record.playerIndex != slot) return;
    record.playerIndex = -1;
    released.PushBack(record.entity);
  });
  for (EngineEntity* e : released)
    if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(0);
}
}  // namespace

namespace PlayerControl {
void SV_SetPlayerControlledEntity(u32 slot, EngineEntity* entity) {
  CORE_CHECK(slot < kSlots);
  SetPlayerControlledEntity(slot, Game::MakeEntityReference(entity));
}

void SetPlayerControlledEntity(u32 slot, const Game::EntityReference& reference) {
  CORE_CHECK(slot < kSlots);
  EngineEntity* e = Game::ResolveEntityReference(reference);
  if (e && GetEntityPlayerIndex(e) != -1) {
    CORE_LOG(LOG_ERROR, "SetPlayerControlledEntity: Can't set control for entity that is used by another player.");
    return;
  }
  EngineEntity* previous = GetPlayerEntity(slot);
  const i32 group =
      previous && previous->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(previous)->RelationshipGroup() : 0;
  const i32 index = static_cast<i32>(slot);
  ReleaseSlot(previous ? previous->World() : nullptr, index);
  if (e && (!previous || e->World() != previous->World())) ReleaseSlot(e->World(), index);
  g_controlled[slot] = Game::MakeEntityReference(e);
  if (!e) return;
  PlayerIndexComponent::SetPlayerIndex(e, index);
  if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
}

EngineEntity* GetPlayerEntity(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return Game::ResolveEntityReference(g_controlled[slot]);
}

void Reset() {
  for (Game::EntityReference& r : g_controlled) r = Game::kNoEntityReference;
}
}  // namespace PlayerControl
