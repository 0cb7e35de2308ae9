// The car class's precache routine and what it asks of the modules above the car: a spell's assets
// and the assets a definition's deploy keys name. Installed by the modules at start-up; a step not
// installed adds nothing. Main thread only.
#pragma once

struct PreservedAssetSet;
class ScriptTable;
struct EntityDef;

struct CarPrecacheSteps {
  void (*spell)(PreservedAssetSet& set, const char* name) = nullptr;
  void (*deployer)(PreservedAssetSet& set, const ScriptTable& carDef) = nullptr;
  // What the battle rules read of a car definition, read with its precache rather than first mid-battle.
  void (*rulesKeys)(const EntityDef& carDef) = nullptr;
};
CarPrecacheSteps& CarPrecacheHooks();

// Registers `Car::Precache` for the car class (which must be registered).
void RegisterCarPrecache();
