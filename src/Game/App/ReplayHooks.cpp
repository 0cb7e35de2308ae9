#include "Game/App/ReplayHooks.h"

#include "Engine/Entity/EngineEntity.h"
#include "Game/App/ReplayManager.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/SnapshotManager.h"

namespace {

const ReplicatedComponentType* FindType(u32 id) {
  const SnapshotManager* snapshots = SnapshotManager::Get();
  u32 count = 0;
  const ReplicatedComponentType* types = snapshots ? snapshots->ComponentTypes(count) : nullptr;
  for (u32 i = 0; i < count; ++i)
    if (types[i].id == id) return &types[i];
  return nullptr;
}

// The entity's components in kind order (the order its mask lists them), each marked replicated when
// the snapshots carry its kind. The replicated kinds are listed even where the entity does not hold
// them yet: a replica made by the playback reads its first data into a component it then adds. With no
// replicated kinds at all there is no section, as in the battle's own snapshots; so the writing server
// and the reading client agree on it whatever other components each side's entity holds.
u32 EntityComponents(EngineEntity& entity, u8* ids, bool* replicated, u32 capacity) {
  const SnapshotManager* snapshots = SnapshotManager::Get();
  u32 count = 0;
  const ReplicatedComponentType* types = snapshots ? snapshots->ComponentTypes(count) : nullptr;
  if (count == 0 || !entity.IsA(BaseEntity::s_class)) return 0;
  u32 n = 0;
  u32 next = 0;  // types are in ascending id
  for (u32 kind = 0; kind < kMaxComponentKinds && n < capacity; ++kind) {
    while (next < count && types[next].id < kind) ++next;
    const bool carried = next < count && types[next].id == kind;
    const bool held = entity.HasComponent(kind);
    if (!held && !carried) continue;
    ids[n] = static_cast<u8>(kind);
    replicated[n] = held && carried;
    ++n;
  }
  return n;
}

void WriteComponent(EngineEntity& entity, u8 id, const SnapshotContext& context, BitStreamDelta& stream) {
  const ReplicatedComponentType* type = FindType(id);
  if (type && type->write && entity.IsA(BaseEntity::s_class))
    type->write(static_cast<BaseEntity&>(entity), context, stream);
}

void ReadComponent(EngineEntity& entity, u8 id, const SnapshotContext& context, BitStreamDelta& stream,
                   bool hasData) {
  const ReplicatedComponentType* type = FindType(id);
  if (!type || !entity.IsA(BaseEntity::s_class)) return;
  BaseEntity& base = static_cast<BaseEntity&>(entity);
  if (hasData) {
    if (type->read) type->read(base, context, stream);
  } else if (type->absent) {
    type->absent(base);
  }
}

// A slot's entity as the keyframe names it: its network id (an entity kept by handle has none to give).
u32 SlotNetworkId(u32 slot) {
  const Game::EntityReference& held = PlayerControl::ControlledReference(slot);
  if (held.index == -1) return kNoNetworkId;
  if (held.kind == 0) return static_cast<u32>(held.index);
  const EngineEntity* entity = PlayerControl::GetPlayerEntity(slot);
  return entity ? entity->NetworkId() : kNoNetworkId;
}

}  // namespace

void InstallReplayHooks() {
  ReplayComponentHooks components;
  components.components = &EntityComponents;
  components.write = &WriteComponent;
  components.read = &ReadComponent;
  ReplayManager::SetComponentHooks(components);
  ReplayPlayerSlotHooks slots;
  slots.networkId = &SlotNetworkId;
  slots.set = &PlayerControl::RestoreSlotEntity;
  ReplayManager::SetPlayerSlotHooks(slots);
}

void RemoveReplayHooks() {
  ReplayManager::SetComponentHooks(ReplayComponentHooks());
  ReplayManager::SetPlayerSlotHooks(ReplayPlayerSlotHooks());
}
