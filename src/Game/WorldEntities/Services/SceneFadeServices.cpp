#include "Game/WorldEntities/Services/SceneFadeServices.h"

#include <cmath>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/RendererVariables.h"

namespace {
class EntitySceneFade final : public SceneFadeServices {
 public:
  // The scene item keeps the squared distance as its view distance; an entity without an item has
  // nothing to fade.
  void SetItemFadeDistanceSq(EngineEntity* entity, f32 distanceSq) override {
    if (entity && std::isfinite(distanceSq) && distanceSq > 0.0f) entity->SetViewDistance(distanceSq);
  }
  f32 ImportantFadeGroupPercentage() const override {
    return Engine_Scene_ImportantFadeGroupPercentage.Float();
  }
};
EntitySceneFade g_sceneFade;
}  // namespace

void InstallSceneFadeServices() {
  if (!SceneFadeServices::Get()) SceneFadeServices::Install(&g_sceneFade);
}

void RemoveSceneFadeServices() {
  if (SceneFadeServices::Get() == &g_sceneFade) SceneFadeServices::Install(nullptr);
}
