// Small per-entity records that projectiles, car parts and the areas they leave put on entities, each
// in its own per-world component store:
// - `ItemTagComponent`: the item tags of an entity (weapons, areas and homing missiles test their tag
//   masks against it), filled from its definition's "item_tags" when added;
// - `DelayedStopAndKillComponent`: an effect that fades out over a delay (its parameter 0 going from
//   1 to 0), then stops and goes once its particles are gone: trails that outlive their projectile;
// - `GlowAnimComponent`: the glow fade a sticky bomb drives.
// And three class tests used beside them. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

struct ItemTagComponent {
  EngineEntity* entity = nullptr;
  u64 mask = 0;

  // The entity's record, made with the mask of its definition's "item_tags" (0 without them) when it
  // has none yet.
  static ItemTagComponent* Add(EngineEntity* entity);
  static ItemTagComponent* Get(const EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ItemTagComponentType = ComponentType<ItemTagComponent, ComponentStorageKind::Inline, 1024>;

struct DelayedStopAndKillComponent {
  EngineEntity* entity = nullptr;
  f32 duration = 0.0f;   // seconds
  f32 remaining = 0.0f;  // seconds
  bool done = false;

  // The entity's record (all zero when new); the adder sets duration and remaining alike.
  static DelayedStopAndKillComponent* Add(EngineEntity* entity);
  // Once per frame from the store: counts down; a live effect owner fades, then stops at 0.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DelayedStopAndKillComponentType = ComponentType<DelayedStopAndKillComponent, ComponentStorageKind::Inline, 8, true>;

struct GlowAnimComponent {
  EngineEntity* entity = nullptr;
  f32 values[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // driven by the sticky bomb

  static GlowAnimComponent* Add(EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using GlowAnimComponentType = ComponentType<GlowAnimComponent, ComponentStorageKind::Inline, 32>;

// The three stores, registered once per process with the game's component kinds.
void RegisterProjectileComponentTypes();

// The entity itself when it is of that class (or derived from it), else null (also for null).
EngineEntity* EntityIsWeapon(EngineEntity* entity);
EngineEntity* EntityIsTurret(EngineEntity* entity);
EngineEntity* EntityIsQuadrocopter(EngineEntity* entity);
