#include "Game/Durnvale/Character/DvCharacterComponents.h"

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"

u32 DvCharacterShootingComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DvCharacterShootingComponent::s_kind =
    DvCharacterShootingComponentType::Describe("DvCharacterShootingComponent");
u32 CustomHudMarkerComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CustomHudMarkerComponent::s_kind = CustomHudMarkerComponentType::Describe("CustomHudMarkerComponent");

i32 FindHitCollisionIndex(const EngineEntity* entity, const CollisionObject* object) {
  const HitCollisionComponent* hits = entity && object ? entity->GetHitCollision() : nullptr;
  if (!hits) return -1;
  for (u32 i = 0; i < hits->entries.Size(); ++i)
    if (hits->entries[i].object == object) return static_cast<i32>(i);
  return -1;
}

void RegisterDvCharacterComponents() {
  DvCharacterShootingComponentType::Register();
  CustomHudMarkerComponentType::Register();
}

void DvCharacterShootingComponent::SetTarget(EntityHandle handle, f64 now) {
  if (handle == target) return;
  target = handle;
  aimEntity = handle;
  aimWeight = handle == kNoEntityHandle ? 0.0f : 1.0f;
  readyTime = now + static_cast<f64>(reactionTime > 0.0f ? reactionTime : 0.0f);
}

void DvCharacterShootingComponent::Refresh(f64 /*now*/) {
  aimEntity = EntityIdTable::Get(target) ? target : kNoEntityHandle;
  aimWeight = aimEntity == kNoEntityHandle ? 0.0f : 1.0f;
}
