/*
 * Keeps, per entity, name-and-pointer lists of effects and models, filled by Preload and AddAssets
 * and emptied by ReleaseAll, which the destructor also runs. A name is looked up before its asset
 * is requested, so one entry stands for one reference to give back.
 */
#include "Game/Entity/AssetsHolderComponent.h"

#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/PrecacheHandlers.h"

u32 AssetsHolderComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AssetsHolderComponent::s_kind = AssetsHolderComponentType::Describe("AssetsHolderComponent");

AssetsHolderComponent::~AssetsHolderComponent() { ReleaseAll(); }

// The library and manager are looked up anew and may be absent; the lists are emptied even then,
// so a second call releases nothing.
void AssetsHolderComponent::ReleaseAll() {
  ParticlesLibrary* library = ParticlesLibrary::Get();
  for (const HeldEffect& h : effects)
    if (h.effect && library) library->Release(h.effect);
  ModelManager* manager = ModelManager::Get();
  for (const HeldModel& h : models)
    if (h.model && manager) manager->Release(h.model);
  effects.Clear();
  models.Clear();
}

bool AssetsHolderComponent::HoldsModel(u32 nameId) const {
  for (const HeldModel& h : models)
    if (h.nameId == nameId) return true;
  return false;
}

AssetsHolderComponent* AssetsHolderComponent::GetOrAdd(EngineEntity* entity) {
  if (!AssetsHolderComponentType::StorageOf(entity)) return nullptr;
  return AssetsHolderComponentType::GetOrAdd(entity);
}

// Looks at effects only, not models. Entries with a null effect are passed over, since they would
// otherwise keep the answer false for as long as the record lives.
bool AssetsHolderComponent::HeldEffectsLoaded(const EntityWorld& world) {
  if (s_typeId == ComponentKind::kUnregistered) return true;
  const auto* storage = static_cast<const AssetsHolderComponentType::Storage*>(world.Storage(s_typeId));
  if (!storage) return true;
  for (const AssetsHolderComponent* record : storage->Records())
    for (const HeldEffect& h : record->effects)
      if (h.effect && !h.effect->IsLoaded()) return false;
  return true;
}

bool AssetsHolderComponent::HoldsEffect(u32 nameId) const {
  for (const HeldEffect& h : effects)
    if (h.nameId == nameId) return true;
  return false;
}

void AssetsHolderComponent::Preload(u32 effectNameId) {
  if (!effectNameId || HoldsEffect(effectNameId)) return;
  ParticlesLibrary* library = ParticlesLibrary::Get();
  // The name is recorded even when no effect was obtained, so HoldsEffect answers true and a later
  // Preload does not ask again until ReleaseAll.
  effects.PushBack(HeldEffect{effectNameId, library ? library->GetEffect(effectNameId) : nullptr});
}

void AssetsHolderComponent::AddAssets(const PreservedAssetSet& set) {
  for (u32 id : set.effects) Preload(id);
  ModelManager* manager = ModelManager::Get();
  // Each model is listed before the next id is tested, so an id repeated within the set takes one
  // reference.
  for (u32 id : set.models) {
    if (!id || HoldsModel(id)) continue;
    models.PushBack(HeldModel{id, manager ? manager->GetModel(id, false) : nullptr});
  }
}
