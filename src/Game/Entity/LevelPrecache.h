// What every level precaches whatever it holds, and the car designs that entity definitions name.
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Game/Entity/PrecacheHandlers.h"

struct ClassDescriptor;
class EntityDefTable;
class GameMaterialManager;
struct CarDesign;  // owned by the car design assets

// Definitions (by name) precached through their class's handler before everything else; the
// program's list is `kAlwaysPrecachedDefinitions`.
struct AlwaysPrecached {
  const char* const* names = nullptr;
  u32 count = 0;
};
extern const AlwaysPrecached kAlwaysPrecachedDefinitions;

// The always-precached definitions, "dev_Wreck", the fixed models, resources and textures, and the
// decal presets the materials' skid marks and leg steps use (three textures each). Definitions and
// presets that are not known are passed over.
void PrecacheCommonGameAssets(PreservedAssetSet& set, const EntityDefTable& defs, const GameMaterialManager* materials,
                              AlwaysPrecached always = kAlwaysPrecachedDefinitions);

// The design names (NameTable ids, each once, in id order) that definitions of `Car`,
// `DeployerSkill` and `TargetDummy` (and their subclasses) name by their text keys.
void CollectDesignNames(const EntityDefTable& defs, std::vector<u32>& out);

// Where designs are requested: a counted reference per request, released through `Release`.
class CarDesignAssets {
 public:
  virtual ~CarDesignAssets() = default;
  // Null when the design cannot be had.
  virtual CarDesign* Request(u32 nameId, bool preload) = 0;
  virtual void Release(CarDesign* design) = 0;
  virtual const CarDesign* DefaultDesign() const = 0;
};

// Counted design references; they are released when the list goes.
class DesignHandleList {
 public:
  explicit DesignHandleList(CarDesignAssets& assets) : m_assets(assets) {}
  ~DesignHandleList();
  DesignHandleList(const DesignHandleList&) = delete;
  DesignHandleList& operator=(const DesignHandleList&) = delete;
  void Append(CarDesign* design) { m_designs.push_back(design); }
  const std::vector<CarDesign*>& Designs() const { return m_designs; }
  CarDesignAssets& Assets() const { return m_assets; }

 private:
  CarDesignAssets& m_assets;
  std::vector<CarDesign*> m_designs;
};

// Requests, with the preload flag, every design the definitions name.
void PreloadReferencedDesigns(const EntityDefTable& defs, DesignHandleList& list);
// True when every design of the list is the default one (an empty list is).
bool AllDesignsAreDefault(const DesignHandleList& list);

// The classes a level's loader keeps apart: `Car`, `DvCharacter` and `SpawnSpot`, those registered.
void AddLevelClasses(std::vector<const ClassDescriptor*>& out);
