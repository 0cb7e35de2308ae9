#include "Game/CarParts/Hooks/CarSoundGroupAnswers.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/Car/Car.h"

namespace CarSoundGroupAnswers {
namespace {
// Only a cabin's definition names an "idle_sound"; an empty text is none.
u32 CabinIdleSound(const EngineEntity& part) {
  const ScriptTable* table = part.Def() ? part.Def()->scriptTable : nullptr;
  const char* sound = nullptr;
  if (!table || !table->GetString("idle_sound", sound) || !sound || !*sound) return 0;
  return NameTable::Intern(StringView(sound));
}

// The cue's own maximum distance; a service that does not know the cue gives 0 (heard nowhere).
f32 CueMaxDistance(u32 sound) {
  const SoundSystem* system = SoundSystem::Get();
  return system ? system->CueMaximumDistance(sound) : 0.0f;
}

void StopCue(i32 cue) {
  SoundSystem* system = SoundSystem::Get();
  if (system && cue != -1 && system->IsLive(cue)) system->Stop(cue);
}

using HookSlots::Put;
using HookSlots::Take;
}  // namespace

void Install() {
  CarSoundGroupHooks& h = CarSoundGroups();
  Put(h.cabinIdleSound, &CabinIdleSound);
  Put(h.cueMaxDistance, &CueMaxDistance);
  Put(h.stopCue, &StopCue);
}

void Remove() {
  CarSoundGroupHooks& h = CarSoundGroups();
  Take(h.cabinIdleSound, &CabinIdleSound);
  Take(h.cueMaxDistance, &CueMaxDistance);
  Take(h.stopCue, &StopCue);
}
}  // namespace CarSoundGroupAnswers
