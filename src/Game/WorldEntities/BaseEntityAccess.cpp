#include "Game/WorldEntities/BaseEntityAccess.h"

#include "Game/Entity/BaseEntity.h"

BaseEntity* AsBaseEntityOf(const RttiBase* object) {
  if (object == nullptr) return nullptr;
  // Unregistered classes all carry the same placeholder id, which must not read as a match.
  if (!BaseEntity::s_class.IsRegistered()) return nullptr;
  const ClassDescriptor* cls = object->GetClass();
  if (cls == nullptr || !cls->IsA(BaseEntity::s_class)) return nullptr;
  return static_cast<BaseEntity*>(const_cast<RttiBase*>(object));
}
