#include "Game/App/DecorationServicesSetup.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/Scene.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/Durnvale/Projectiles/HitPresentation.h"

void InstallDecorationServices() {
  DecorationServices& s = GetDecorationServices();
  s.viewNear = [](const EngineEntity& entity, f32 distanceSq) {
    Scene* scene = entity.GetScene();
    return scene && scene->GetMinDistanceSqToActiveViews(entity.GetTransform().position) < distanceSq;
  };
  s.blastSounds = [](EngineEntity& entity, const Vec3& point) {
    const ScriptTable* def = entity.Def() ? entity.Def()->scriptTable : nullptr;
    if (def && def->IsValid()) PlayBlastSound(entity.m_layerMask, point, *def, false, false);
  };
}
