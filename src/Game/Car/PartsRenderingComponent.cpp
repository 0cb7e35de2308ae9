/*
 * Turns the detail texture of a car entity's mesh on or off through a per-entity component that
 * holds the flag word, reached by the car presentation service through a function pointer.
 */
#include "Game/Car/PartsRenderingComponent.h"

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Car/Services/CarPresentation.h"

u32 PartsRenderingComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PartsRenderingComponent::s_kind = PartsRenderingComponentType::Describe("PartsRenderingComponent");

void PartsRenderingComponent::SetDetailTexture(bool on) {
  // Only this bit changes, and the word is kept even without an owner.
  flags = on ? (flags | kDetailTexture) : (flags & ~kDetailTexture);
  if (!entity) return;
  if (MeshContainer* items = MeshesOf(*entity)) items->SetItemRenderParam(entity->m_sceneItem, kRenderParamDescriptor, flags);
}

PartsRenderingComponent* CreatePartsRendering(EngineEntity& entity) {
  if (!PartsRenderingComponentType::StorageOf(&entity)) return nullptr;
  return PartsRenderingComponentType::GetOrAdd(&entity);
}

void SetEntityDetailTexture(EngineEntity& entity, bool on) {
  if (PartsRenderingComponent* c = PartsRenderingComponentType::Get(&entity)) c->SetDetailTexture(on);
}

void InstallPartsRendering() { CarPresentation().setDetailTexture = &SetEntityDetailTexture; }

void RemovePartsRendering() {
  // Cleared only while it still points here, so another handler stays installed.
  if (CarPresentation().setDetailTexture == &SetEntityDetailTexture) CarPresentation().setDetailTexture = nullptr;
}
