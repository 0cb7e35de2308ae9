/*
 * Registers the component kind and looks up or stores an entity's item through it. The getter
 * returns a reference, into the component or to one shared static empty item, and does not add a
 * component.
 */
#include "Game/Entity/KepItemComponent.h"

u32 KepItemComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind KepItemComponent::s_kind = KepItemComponentType::Describe("KepItemComponent");

const DamageItems::ItemRef& GetEntityKepItem(const EngineEntity* entity) {
  static const DamageItems::ItemRef s_empty;
  if (!entity || !entity->HasComponent(KepItemComponent::s_typeId)) return s_empty;
  const KepItemComponent* c = KepItemComponentType::Get(entity);
  return c ? c->item : s_empty;
}

void SetEntityKepItem(EngineEntity* entity, const DamageItems::ItemRef& item) {
  CORE_CHECK(entity);
  KepItemComponentType::GetOrAdd(entity)->item = item;
}
