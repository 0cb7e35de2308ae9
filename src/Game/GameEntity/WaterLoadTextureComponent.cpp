/*
 * Walks the stored records once, gathers the waters whose textures are complete, then registers
 * each with the renderer and removes its record.
 */
#include "Game/GameEntity/WaterLoadTextureComponent.h"

#include "Game/GameEntity/WaterVolume.h"

u32 WaterLoadTextureComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind WaterLoadTextureComponent::s_kind = WaterLoadTextureComponentType::Describe("WaterLoadTextureComponent");

void WaterLoadTextureComponent::ProcessLoaded(EntityWorld& world) {
  if (s_typeId == ComponentKind::kUnregistered) return;
  auto* storage = static_cast<WaterLoadTextureComponentType::Storage*>(world.Storage(s_typeId));
  if (!storage || storage->Count() == 0) return;
  // Collected first: handing a water to the renderer and removing its record may not happen while
  // the records are walked.
  Vector<WaterVolume*> ready;
  storage->Walk([&](WaterLoadTextureComponent& record) {
    if (!record.textures.IsComplete()) return;
    // A complete record whose entity is no water volume yields a null entry, which the second loop
    // skips, so that record stays in the storage.
    ready.PushBack(record.entity && record.entity->IsA(WaterVolume::s_class) ? static_cast<WaterVolume*>(record.entity)
                                                                             : nullptr);
  });
  for (WaterVolume* water : ready) {
    if (!water || water->IsRemoved()) continue;
    // Registration comes before Remove, because dropping the record gives its texture references
    // back.
    water->UpdateRenderInstance();
    storage->Remove(water);
  }
}
