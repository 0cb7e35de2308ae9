#include "Game/App/WeaponHooks.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/App/WorldSystems.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace {
bool IsMetalMaterial(i32 material) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count()) return false;
  return materials->At(static_cast<u32>(material)).is_metal;
}
u32 ImpactLoopSound(i32 material, u32 impactType) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count() || !impactType) return 0;
  ScriptTable sub;
  const char* sound = nullptr;
  if (!materials->TableAt(static_cast<u32>(material)).GetTable(NameTable::GetText(impactType), sub) ||
      !sub.GetString("loop_sound", sound) || !sound || !*sound)
    return 0;
  return NameTable::Intern(sound);
}
bool MeleeContactSkip(EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) {
  CuttingBladeTraceFilter filter(&blade);
  return filter.ShouldSkip(body, hit, flags);
}
Car* LocalPlayerCar() { return GetPlayerCar(GameLogic::LocalPlayerSlot()); }
// A saw's work sounds are its car's part loops; the parameter is the cue's first one.
void SawSound(Car& car, EngineEntity& owner, const char* key, bool play, f32 param) {
  if (play)
    car.StartPartLoop(&owner, key, param > 0.5f, 0.0f, 0);
  else
    car.StopPartLoop(&owner, key);
}
}  // namespace

void InstallWeaponHooks() {
  // A slot filled earlier (a tool's, a test's) stays.
  WeaponServices& w = GetWeaponServices();
  if (!w.isMetalMaterial) w.isMetalMaterial = &IsMetalMaterial;
  if (!w.impactLoopSound) w.impactLoopSound = &ImpactLoopSound;
  if (!w.meleeContactSkip) w.meleeContactSkip = &MeleeContactSkip;
  if (!w.localPlayerCar) w.localPlayerCar = &LocalPlayerCar;
  if (!w.sawSound) w.sawSound = &SawSound;
  InstallGuidedWeaponHooks();
}
