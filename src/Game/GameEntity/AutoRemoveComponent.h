// Timed removal of entities: one `AutoRemoveComponent` record per entity holds when (application time,
// the frame timer's current time) the entity is to go. Each frame the storage walks its records: a due
// plain record has its entity removed once the walk is over (the record stays until that removal takes
// it); a due effect record asks its `EffectEntity` to stop emitting and go once its particles have died
// out, and is done. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

// The kind of burning or freezing effect on an entity; a reflected enumeration of one byte.
namespace Durnvale {
enum EFlameEffectType : u8 { none = 0, flame = 1, frost = 2 };
}  // namespace Durnvale

struct AutoRemoveComponent {
  EngineEntity* entity = nullptr;
  bool active = true;
  bool effect = false;
  f64 removalTime = 0.0;  // seconds of application time

  // True when the entity is due for removal now.
  bool Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
// The map starts with room for 32 records (64 buckets at most 80 % full).
using AutoRemoveComponentType = ComponentType<AutoRemoveComponent, ComponentStorageKind::Inline, 32, true>;

namespace AutoRemove {
// The entity goes `delaySeconds` of application time from now (a record already there is re-armed);
// an effect entity is stopped and left to finish instead when `effect` is set.
void Schedule(EngineEntity& entity, f64 delaySeconds, bool effect);
}  // namespace AutoRemove

void RegisterAutoRemoveComponent();
