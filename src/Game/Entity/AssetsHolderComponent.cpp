#include "Game/Entity/AssetsHolderComponent.h"

#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/PrecacheHandlers.h"

u32 AssetsHolderComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AssetsHolderComponent::s_kind = AssetsHolderComponentType::Describe("AssetsHolderComponent");

AssetsHolderComponent::~AssetsHolderComponent() {
  ParticlesLibrary* library = ParticlesLibrary::Get();
  for (const HeldEffect& h : effects)
    if (h.effect && library) library->Release(h.effect);
  ModelManager* manager = ModelManager::Get();
  for (const HeldModel& h : models)
    if (h.model && manager) manager->Release(h.model);
}

bool AssetsHolderComponent::HoldsModel(u32 nameId) const {
  for (const HeldModel& h : models)
    if (h.nameId == nameId) return true;
  return false;
}

AssetsHolderComponent* AssetsHolderComponent::GetOrCreate(EngineEntity* entity) {
  if (!AssetsHolderComponentType::StorageOf(entity)) return nullptr;
  return AssetsHolderComponentType::GetOrAdd(entity);
}

bool AssetsHolderComponent::HoldsEffect(u32 nameId) const {
  for (const HeldEffect& h : effects)
    if (h.nameId == nameId) return true;
  return false;
}

void AssetsHolderComponent::AddAssets(const PreservedAssetSet& set) {
  ParticlesLibrary* library = ParticlesLibrary::Get();
  for (u32 id : set.effects) {
    if (!id || HoldsEffect(id)) continue;
    effects.PushBack(HeldEffect{id, library ? library->GetEffect(id) : nullptr});
  }
  ModelManager* manager = ModelManager::Get();
  for (u32 id : set.models) {
    if (!id || HoldsModel(id)) continue;
    models.PushBack(HeldModel{id, manager ? manager->GetModel(id, false) : nullptr});
  }
}
