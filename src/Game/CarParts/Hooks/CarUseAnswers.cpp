#include "Game/CarParts/Hooks/CarUseAnswers.h"

#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/PointLightSpawn.h"

namespace CarUseAnswers {
namespace {
// Once, at the point, still and at full volume; the viewed car hears its own ("_p") form. No handle is
// kept: the event ends by itself.
void PlaySoundAt(const char* sound, bool player, const Vec3& at) {
  SoundSystem* system = SoundSystem::Get();
  if (!sound || !*sound || !system || !system->Enabled()) return;
  char name[160];
  const int n = std::snprintf(name, sizeof(name), player ? "%s_p" : "%s", sound);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(name)) return;  // a name that long names no event
  CuePlayParams params;
  params.position = at;
  system->InitInstance(NameTable::Intern(StringView(name)), params);
}

// A one-shot effect at the entity, in its layers; it goes once played.
void SpawnEffect(EngineEntity& at, const char* effect) {
  EntityWorld* world = at.World();
  const u32 id = effect && *effect ? NameTable::Intern(StringView(effect)) : 0;
  if (!world || id == 0) return;
  EffectEntity* fx = EffectEntity::Create(*world, at.m_layerMask, at.GetTransform());
  if (!fx) return;
  fx->SetEffect(id);
  fx->SetEmitterParams(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  fx->SetColor(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
  for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
  fx->Play();
  fx->SetEmitting(true, 0.0f);
}

// A light of the definition at the entity's position, switched on.
bool SpawnLight(EngineEntity& at, const char* def) {
  EntityWorld* world = at.World();
  if (!world || !def || !*def) return false;
  Transform place;
  place.position = at.GetTransform().position;
  EngineEntity* light = CreatePointLightEntity(NameTable::Intern(StringView(def)), *world, at.m_layerMask, place);
  if (!light) return false;
  if (light->IsA(LightEntity::s_class)) static_cast<LightEntity*>(light)->SetTurnedOn(true, false);
  return true;
}

using HookSlots::Put;
using HookSlots::Take;
}  // namespace

void Install() {
  CarPresentationHooks& h = CarPresentation();
  Put(h.playSoundAt, &PlaySoundAt);
  Put(h.spawnEffect, &SpawnEffect);
  Put(h.spawnLight, &SpawnLight);
}

void Remove() {
  CarPresentationHooks& h = CarPresentation();
  Take(h.playSoundAt, &PlaySoundAt);
  Take(h.spawnEffect, &SpawnEffect);
  Take(h.spawnLight, &SpawnLight);
}
}  // namespace CarUseAnswers
