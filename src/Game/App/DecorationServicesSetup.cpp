#include "Game/App/DecorationServicesSetup.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Projectile/DamagingArea.h"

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
  // The part's work-sound range is how far its "work_sound" cue carries (none without the cue); the
  // listener lives in sound space, so the part's position is scaled into it first. Without a sound
  // system nothing is beyond it (nothing plays either).
  s.beyondListener = [](const EngineEntity& part) {
    const SoundSystem* sound = SoundSystem::Get();
    const f32 k = Sound_HackDistanceScale.value.f;
    if (!sound || !(k > 0.0f)) return false;
    const f32 rangeSq = AreaTicks::WorkSoundRangeSq(part.Def() ? part.Def()->scriptTable : nullptr);
    const Vec3 d = part.GetTransform().position * k - sound->ListenerPosition();
    return d.LengthSq() / (k * k) > rangeSq;
  };
  // The local player's car hears its own decorations however far the listener is.
  s.localPlayerCar = [](const Car& car) { return GetPlayerCar(GameLogic::LocalPlayerSlot()) == &car; };
}
