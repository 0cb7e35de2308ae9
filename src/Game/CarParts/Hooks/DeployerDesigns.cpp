/*
 * Answers a deployer's questions about a named car design and builds the car from it. Each answer
 * starts from ReadLayout, which acquires the design asset and parses it into a layout owned by the
 * caller; no layout is kept between calls. The three functions reach the deployer through the
 * shared services table, where installing fills empty slots and removing clears a slot that still
 * holds the function from here.
 */
#include "Game/CarParts/Hooks/DeployerDesigns.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Modules/DeployerLogic.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace deployer_designs {
namespace {
// The layout of the named design file; false when the name is empty or the design does not load.
bool ReadLayout(const char* name, CarDesignLayout& layout) {
  if (!name || !*name) return false;
  // The reference is held in a local because the layout is read out of the asset's own data.
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(StringView(name)), false);
  return asset && asset->Loaded() && ReadCarDesignLayout(asset->Design().data, layout, name);
}

bool DesignHasParts(const char* name) {
  CarDesignLayout layout;
  return ReadLayout(name, layout) && layout.parts.Size() > 0;
}

// Parts without a definition, a script table or the key are skipped. Values of 40 and 65 beside a
// part with none give 65; a design with no usable value gives 0, as does one that fails to load.
f32 DesignOptimalDistance(const char* name) {
  CarDesignLayout layout;
  EntityDefTable* defs = EntityDefTable::Get();
  if (!defs || !ReadLayout(name, layout)) return 0.0f;
  f32 best = 0.0f;
  for (const CarDesignPartEntry& part : layout.parts) {
    const EntityDef* def = defs->Find(part.defName);
    f32 v = 0.0f;
    // The finite test matters because an infinite value would win the maximum over every real
    // distance.
    if (def && def->scriptTable && def->scriptTable->IsTable() && def->scriptTable->GetFloat("ai_optimal_dist", v) &&
        std::isfinite(v))
      best = std::max(best, v);
  }
  return best;
}

EngineEntity* SpawnDesign(EngineEntity& owner, const DeployerLogic& logic, const Transform& at) {
  const char* name = logic.designName ? NameTable::GetText(logic.designName) : nullptr;
  EntityWorld* world = owner.World();
  CarDesignLayout layout;
  if (!world || !world->HasContainer() || !ReadLayout(name, layout)) return nullptr;
  // The same design can be placed more than once in a world, so the design name serves as the base
  // of a unique entity name.
  const String carName = world->Container().MakeUniqueName(StringView(name));
  Car* car = SpawnCarDesign(world->Container(), false, layout, at, carName.View(), true, -1, 0);
  if (car) car->SetLayerMask(owner.m_layerMask);
  return car;
}
}  // namespace
}  // namespace deployer_designs

void InstallDeployerDesigns() {
  DeployerServices& s = GetDeployerServices();
  if (!s.designHasParts) s.designHasParts = &deployer_designs::DesignHasParts;
  if (!s.designOptimalDistance) s.designOptimalDistance = &deployer_designs::DesignOptimalDistance;
  if (!s.spawnDesign) s.spawnDesign = &deployer_designs::SpawnDesign;
}

void RemoveDeployerDesigns() {
  DeployerServices& s = GetDeployerServices();
  if (s.designHasParts == &deployer_designs::DesignHasParts) s.designHasParts = nullptr;
  if (s.designOptimalDistance == &deployer_designs::DesignOptimalDistance) s.designOptimalDistance = nullptr;
  if (s.spawnDesign == &deployer_designs::SpawnDesign) s.spawnDesign = nullptr;
}
