// `TargetDummy`: a level spawner of practice targets. It keeps one dummy alive on its spot, an entity
// of its `def` definition, and spawns the next one `respawn_time` seconds after the previous one died,
// as soon as nothing stands on the spot (retrying every 0.5 s). Several spawners due at once spawn one
// per 0.2 s. It spawns only while the level's game entities are active and `ai_think` is not 0; in
// play the spawner itself is invisible.
//
// A spawner whose `design` names a car design that loads keeps cars of that design (through the car
// design services; without them only `def` counts); otherwise its dummies are entities of `def`.
// Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/WorldEntities/Services/CarDesignServices.h"

struct EntityDef;
struct DamageInfo;
struct PreservedAssetSet;

class alignas(16) TargetDummy : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f64 kBlockedRetrySeconds = 0.5;
  static constexpr f64 kSpawnSpacingSeconds = 0.2;
  static constexpr f32 kFadeInSeconds = 1.0f;
  // What stands on the spot: cars, bodies and the landscape.
  static constexpr u32 kSpawnAreaFilter = 65795u;

  TargetDummy();
  ~TargetDummy() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // The current dummy goes with the spawner.
  void Remove() override;

  // Whether the box of the spawn bounds at the spawner is free of bodies (no physics world: free).
  bool IsSpawnAreaFree() const;
  // The death listener of the current dummy.
  static void OnDummyDied(EngineEntity* listener, EngineEntity* dummy, const DamageInfo& request, f32 damage);

  // The bounds of a definition's model (loaded at once through the model manager); false when the
  // definition has no model or the model cannot be had.
  static bool DefinitionBounds(const EntityDef& def, Vec3& min, Vec3& max);
  // The bounds of a dummy: a design's box widened by `widen` on x and z and lifted to stand on 0, else
  // the `def` model's bounds. False when not valid (max below min on some axis).
  static bool DummyBounds(CarDesignAsset* design, const ScriptTable* definition, f32 widen, Vec3& min, Vec3& max);
  static constexpr f32 kSpawnWiden = 0.25f;
  static constexpr f32 kPlacementWiden = 0.75f;
  // The base precache, then the `def` definitions through their own classes' routines.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // A definition, then the definition its `def` names, and so on until a name has none; a name seen
  // before ends the chain (a cycle of definitions).
  static void PrecacheDefinitionChain(PreservedAssetSet& set, const EntityDef& def);
  // Previews (the level editor, UI previews and the garage's placement check): a plain entity showing
  // the `def` definition's model hangs on the spawner's root bone and gives the spawner its bounds.
  static void CreatePreview(EngineEntity& spawner, const ScriptTable& definition, i32 stage);
  static void PrecachePreview(PreservedAssetSet& set, const EntityDef& def);
  // The placement body of an entity standing for a spawner definition ("replaceable_spawn_def"): a
  // static box of the dummy's bounds; false when the bounds are not valid or no body was made.
  static bool CreateReplaceablePhysics(EngineEntity& entity, const EntityDef& def);
  // The shared next-spawn time back to 0 (a level's start).
  static void ResetSpawnSpacing();

  EntityHandle Dummy() const { return m_dummy; }
  CarDesignAsset* Design() const { return m_design.Get(); }
  f64 RespawnAt() const { return m_respawnAt; }
  f32 RespawnTime() const { return m_respawnTime; }
  const Vec3& SpawnBoundsMin() const { return m_boundsMin; }
  const Vec3& SpawnBoundsMax() const { return m_boundsMax; }

 private:
  bool SpawnDummy();

  f64 m_respawnAt = 0.0;   // game time; 0: at once
  f32 m_respawnTime = 0.0f;  // "respawn_time", seconds, at least 0
  EntityHandle m_dummy = kNoEntityHandle;
  u32 m_defName = 0;       // "def", name id
  CarDesignHandle m_design;  // "design", when it loaded
  Vec3 m_boundsMin;
  Vec3 m_boundsMax;
  bool m_hiddenInEditor = false;
};
