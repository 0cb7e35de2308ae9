/*
 * Keeps an entity's fire group number and passes a change on to its listeners, through a plain
 * function or a call on a live entity.
 */
#include "Game/Entity/WeaponGroupComponent.h"

#include "Game/Entity/BaseEntity.h"

u32 WeaponGroupComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind WeaponGroupComponent::s_kind = WeaponGroupComponentType::Describe("WeaponGroupComponent");

namespace {
BaseEntity* AsBaseEntity(EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
}
}  // namespace

void WeaponGroupComponent::SetGroup(u32 newGroup) {
  if (newGroup == group) return;
  // Stored before anyone is told, so a listener that calls GetGroup already reads the new number.
  group = newGroup;
  // Null when the owner is no BaseEntity; listeners are still called, with that null.
  BaseEntity* owner = AsBaseEntity(entity);
  const Vector<WeaponGroupListener> walk = listeners;
  for (const WeaponGroupListener& l : walk) {
    if (l.plain) {
      l.plain(owner, newGroup);
      continue;
    }
    EngineEntity* e = EntityIdTable::Get(l.entity);
    BaseEntity* listener = e && !e->IsRemoved() ? AsBaseEntity(e) : nullptr;
    if (listener && l.member) l.member(listener, owner, newGroup);
  }
}

u32 WeaponGroupComponent::GetGroup(const EngineEntity* entity) {
  const WeaponGroupComponent* c = WeaponGroupComponentType::Get(entity);
  return c ? c->group : 0;
}
