/*
 * Registers the character's component kinds, finds a collision object's index among an entity's
 * hit shapes, and on a marker's update samples its owner's velocity and the last time it moved.
 */
#include "Game/Durnvale/Character/DvCharacterComponents.h"

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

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

void CustomHudMarkerComponent::Update(f32 /*dt*/) {
  // An owner whose handle no longer resolves to this same pointer counts as none; velocity and
  // lastMovingTime then keep their last values.
  EngineEntity* e = entity && EntityIdTable::Get(entity->Handle()) == entity ? entity : nullptr;
  if (!e || !e->IsA(BaseEntity::s_class) || e->IsRemoved()) return;
  velocity = e->GetLinearVelocity();
  // The limit is on the squared length, so it means a speed of 0.5: at 0.4 (0.16) the time stays,
  // at 0.6 (0.36) it is stamped.
  if (velocity.LengthSq() > 0.25f) lastMovingTime = g_FrameTimer.gameTime;
}
