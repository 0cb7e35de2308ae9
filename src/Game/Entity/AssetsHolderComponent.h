// `AssetsHolderComponent`: keeps assets that an entity will need later (the effects its animations
// start, the pieces it breaks into) loaded while the entity lives, so that the first use does not wait
// for a load. Each effect and model name is held once, by a counted reference from the particles
// library or the model manager taken when it is added (models load in the background) and given back
// when the record goes with its entity. Without the library or the manager that kind is not held.
// An entity's effect cache (`EntityEffectCache`) is this same record: what it preloads by effect name
// is held here. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/ComponentStorages.h"

struct ParticleEffect;
struct RenderModel;
struct PreservedAssetSet;

struct AssetsHolderComponent {
  EngineEntity* entity = nullptr;
  struct HeldEffect {
    u32 nameId;
    ParticleEffect* effect;  // the reference taken; null when the library could not load it
  };
  Vector<HeldEffect> effects;
  struct HeldModel {
    u32 nameId;
    RenderModel* model;
  };
  Vector<HeldModel> models;

  AssetsHolderComponent() = default;
  AssetsHolderComponent(const AssetsHolderComponent&) = delete;
  AssetsHolderComponent& operator=(const AssetsHolderComponent&) = delete;
  ~AssetsHolderComponent();

  // The entity's record, made when it has none; null when the world keeps no such records.
  static AssetsHolderComponent* GetOrAdd(EngineEntity* entity);
  // Holds a reference to the effect of that name unless it is held already (the empty name is none).
  void Preload(u32 effectNameId);
  // The set's effects and models (its other kinds wait for their loaders).
  void AddAssets(const PreservedAssetSet& set);
  bool HoldsEffect(u32 nameId) const;
  // Gives back every reference held and empties both lists (the record can hold again afterwards).
  void ReleaseAll();
  bool Empty() const { return effects.Empty() && models.Empty(); }
  bool HoldsModel(u32 nameId) const;
  // Every effect that the world's records hold has finished loading (true for a world that keeps no
  // such records).
  static bool HeldEffectsLoaded(const EntityWorld& world);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using AssetsHolderComponentType = ComponentType<AssetsHolderComponent, ComponentStorageKind::Pooled, 64>;
using EntityEffectCache = AssetsHolderComponent;
