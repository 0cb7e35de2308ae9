#include "Game/App/WeaponHooks.h"

#include "Game/App/WorldSystems.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace {
bool IsMetalMaterial(i32 material) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count()) return false;
  return materials->At(static_cast<u32>(material)).is_metal;
}
}  // namespace

void InstallWeaponHooks() {
  // A slot filled earlier (a tool's, a test's) stays.
  WeaponServices& w = GetWeaponServices();
  if (!w.isMetalMaterial) w.isMetalMaterial = &IsMetalMaterial;
}
